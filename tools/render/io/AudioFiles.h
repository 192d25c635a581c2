#pragma once

#include "BufferedFileAccess.h"
#include "Mp3Decoder.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumora::render
{

/** A file container the renderer reads and writes (what libsndfile calls a major format). */
struct Container
{
    int format;                 // libsndfile's SF_FORMAT_* major format
    const char* name;           // as --format takes it
    const char* extension;      // of outputs written in it
    const char* otherExtension; // that inputs may have too, or nullptr
    const char* title;          // as help texts name it
    int defaultSampleFormat;    // for an input whose own sample format the container cannot store
};

/** The container named by a file's extension (wav, rf64, w64, aif, aiff, flac, ogg, oga, opus,
    mp3), or nullptr. */
const Container* containerForFile (const juce::File& file);

/** The container --format names, or nullptr. */
const Container* containerNamed (const juce::String& name);

/** Every container, as help texts and file choosers list them. */
juce::StringArray containerNames();             // wav, rf64, …
juce::String containerNamesText();              // "wav, rf64, …, opus or mp3"
juce::String containerTitlesText();             // "WAV, RF64, …, Opus and MP3"
juce::String readableFilesWildcard();           // "*.wav;*.rf64;…;*.mp3"
juce::String containerExtensionsText();         // ".wav, .rf64, …, .opus or .mp3": what outputs may be named

/** How a container's samples are stored: libsndfile's SF_FORMAT_* subtype (16-bit integers,
    32-bit float, Vorbis …). */
using SampleFormat = int;

/** "16-bit", "32-bit float", "Vorbis" … */
juce::String describeSampleFormat (SampleFormat format);

/** The sample format --bits names (8, 16, 24, 32, 32f, 64f) in a container, or 0. */
SampleFormat sampleFormatForBits (const juce::String& bits, const Container& container);

/** What --bits takes, as help texts and the export dialog list it. */
juce::StringArray bitsNames();                  // 8, 16, 24, 32, 32f, 64f
juce::String bitsNamesText();                   // "8, 16, 24, 32, 32f or 64f"

/** True when the container can hold samples of that format. */
bool canStore (const Container& container, SampleFormat format);

/** A sound file opened for reading, whatever its container. Integer samples are read without
    rounding (a 16- or 24-bit file at unity gain comes back bit for bit). */
class AudioFileReader
{
public:
    /** nullptr and a reason naming the file when it cannot be read, when its header promises
        more samples than the file holds, or when an Ogg stream stops without its end. */
    static std::unique_ptr<AudioFileReader> open (const juce::File& file, juce::String& error);
    ~AudioFileReader();

    const juce::File file;
    const Container* container = nullptr;
    SampleFormat sampleFormat = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 length = 0;     // in samples per channel, as the header says

    /** Reads up to n samples per channel into the buffer's first numChannels channels from
        start; returns how many it read. Fewer than asked before the end means the file is
        damaged: failure() says where and why. */
    int read (juce::AudioBuffer<float>& buffer, int start, int n);

    /** Moves reading to a sample position from 0 to length, for a player; false when the file
        cannot go there (then reading goes on where it stood). */
    bool seek (juce::int64 newPosition);

    /** What went wrong in read(), naming the file, the sample where reading stopped and how many
        the header promised; empty while nothing has. */
    juce::String failure() const    { return failureText; }

private:
    AudioFileReader (const juce::File& f, SNDFILE* handle) : file (f), sndfile (handle) {}

    static std::unique_ptr<AudioFileReader> openMpeg (const juce::File& file, int fileDescriptor, juce::String& error);

    /** The length from the header, checked against what the file holds (an Ogg stream's
        counted where its header cannot tell it); false and why when it cannot be trusted. */
    bool settleLength (SF_INFO& info, bool regular, juce::String& error);

    /** Decodes from where the reader stands to where decoding stops, for an error message. */
    juce::int64 countReadableFrames();

    SNDFILE* sndfile;
    int descriptor = -1;
    std::unique_ptr<BufferedFileAccess> access;
    std::unique_ptr<Mp3Decoder> mp3;   // MP3s are read through it (see Mp3Decoder)
    juce::int64 position = 0;
    juce::String failureText;
    std::vector<float> floats;
};

/** A sound file written through an open descriptor (which stays the caller's). Integer formats
    are rounded to their bits and clipped at full scale, and the clipping is counted. */
class AudioFileWriter
{
public:
    /** expectedLength (samples per channel) decides whether a WAV needs RF64's 64-bit sizes. */
    static std::unique_ptr<AudioFileWriter> create (int descriptor, const juce::File& target, const Container& container,
                                                    SampleFormat format, double sampleRate, int numChannels,
                                                    juce::int64 expectedLength, juce::String& error);
    ~AudioFileWriter();

    /** Writes n samples from each channel (one pointer per channel of the file); false when the
        system refused (failure() says why). Only reads the samples. */
    bool write (const float* const* samples, int n);

    /** Completes the file (its header); false when that failed. */
    bool close();

    juce::String failure() const                { return failureText; }
    juce::int64 clippedSamples() const noexcept { return clipped; }

private:
    AudioFileWriter (const juce::File& t, SNDFILE* handle, SampleFormat f, int channels)
        : target (t), sndfile (handle), format (f), numChannels (channels) {}

    void fail (const char* what);

    const juce::File target;
    SNDFILE* sndfile;
    std::unique_ptr<BufferedFileAccess> access;
    const SampleFormat format;
    const int numChannels;
    juce::int64 clipped = 0;
    juce::String failureText;
    std::vector<int> ints;
    std::vector<float> floats;
};

} // namespace lumora::render
