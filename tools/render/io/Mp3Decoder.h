#pragma once

#include <juce_core/juce_core.h>

#include <memory>

struct mpg123_handle_struct;

namespace lumora::render
{

/** An MP3 file decoded by libmpg123 directly, with the flags libsndfile gives it (gapless, 32-bit
    float), so its samples are the ones libsndfile would give.

    libsndfile takes the length of an MP3 without a Xing or Info frame from the file's size and
    its first frame's bit rate, and never reads past it: such a file at a variable bit rate comes
    out cut short, and one at a constant bit rate can end before its estimate. Here the length is
    counted frame by frame, and what a Xing or Info frame promises is kept beside it, so a file
    cut off still shows as cut off. */
class Mp3Decoder
{
public:
    /** Whether the file starts as MPEG audio does: a frame, or an ID3v2 tag and then a frame.
        Reads through the descriptor without moving it. */
    static bool looksLikeMpeg (int descriptor);

    /** nullptr and a reason when libmpg123 cannot open the file or read its first frame. The
        descriptor (the same file, open for reading) is only read from, without moving it. */
    static std::unique_ptr<Mp3Decoder> open (const juce::File& file, int descriptor, juce::String& error);
    ~Mp3Decoder();

    juce::int64 length = 0;            // samples per channel, counted frame by frame
    juce::int64 promisedLength = 0;    // what a Xing, Info or VBRI frame says, else the same
    juce::String breaks;               // where the frames break off and how much was skipped, if they do
    double sampleRate = 0.0;
    int numChannels = 0;
    int layer = 3;

    /** Decodes up to n frames, interleaved; fewer only at the end or on an error, whose text
        then goes into error. */
    juce::int64 read (float* interleaved, juce::int64 n, juce::String& error);

    /** Moves decoding to sample position (counted as read() counts them); false when it cannot. */
    bool seek (juce::int64 position);

    /** The file as the decoder reads it: from its first frame on, past any ID3v2 tag, whose
        contents libmpg123 would otherwise parse, and, when it cannot, take the frame after it
        for audio (a damaged tag once cost a file its gapless trimming). */
    struct Source
    {
        int descriptor = -1;        // the decoder's own, closed with it
        off_t start = 0;
        off_t position = 0;         // from start
    };

private:
    Mp3Decoder (mpg123_handle_struct* h, std::unique_ptr<Source> s) : handle (h), source (std::move (s)) {}

    mpg123_handle_struct* handle;
    std::unique_ptr<Source> source;
};

} // namespace lumora::render
