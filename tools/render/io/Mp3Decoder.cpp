#include "Mp3Decoder.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <mpg123.h>
#include <unistd.h>

namespace lumora::render
{

namespace
{
    struct Handle
    {
        mpg123_handle* handle = nullptr;
        long rate = 0;
        int channels = 0, encoding = 0;
    };

    ssize_t readSource (void* context, void* buffer, size_t bytes)
    {
        auto& source = *static_cast<Mp3Decoder::Source*> (context);
        const auto got = ::pread (source.descriptor, buffer, bytes, source.start + source.position);

        if (got > 0)
            source.position += got;

        return got;
    }

    off_t seekSource (void* context, off_t offset, int whence)
    {
        auto& source = *static_cast<Mp3Decoder::Source*> (context);
        off_t base = 0;

        if (whence == SEEK_CUR)
            base = source.position;
        else if (whence == SEEK_END)
            base = ::lseek (source.descriptor, 0, SEEK_END) - source.start;

        if (base < 0 || base + offset < 0)
            return -1;

        return source.position = base + offset;
    }

    bool isFrameHeader (const unsigned char* header)
    {
        // Eleven set bits of frame sync, then a layer other than the reserved 00.
        return header[0] == 0xff && (header[1] & 0xe0) == 0xe0 && (header[1] & 0x06) != 0;
    }

    bool frameHeaderAt (int descriptor, off_t at)
    {
        unsigned char header[2] = {};
        return ::pread (descriptor, header, sizeof (header), at) == (ssize_t) sizeof (header) && isFrameHeader (header);
    }

    /** A handle on the source, set up as libsndfile sets one up, and quiet: its warnings would
        break our one-line messages. It looks for the next frame as far as it takes, where
        libmpg123 would give up after 1 KB of garbage and end the stream there, seconds early. */
    mpg123_handle* openSource (Mp3Decoder::Source& source, juce::String& error, bool stopAtFormatChange = true)
    {
        int status = MPG123_OK;
        auto* handle = mpg123_new (nullptr, &status);

        if (handle == nullptr)
        {
            error = mpg123_plain_strerror (status);
            return nullptr;
        }

        mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET
                                                    | (stopAtFormatChange ? MPG123_NO_FRANKENSTEIN : 0), 0.0);
        mpg123_param (handle, MPG123_RESYNC_LIMIT, -1, 0.0);

        if (mpg123_replace_reader_handle (handle, readSource, seekSource, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, &source) != MPG123_OK)
        {
            error = mpg123_strerror (handle);
            mpg123_delete (handle);
            return nullptr;
        }

        return handle;
    }

    Handle openHandle (Mp3Decoder::Source& source, juce::String& error)
    {
        Handle h;
        h.handle = openSource (source, error);

        if (h.handle != nullptr && mpg123_getformat (h.handle, &h.rate, &h.channels, &h.encoding) != MPG123_OK)
        {
            error = mpg123_strerror (h.handle);
            mpg123_close (h.handle);
            mpg123_delete (h.handle);
            h.handle = nullptr;
        }

        return h;
    }

    bool startsWithTag (int descriptor, off_t at)
    {
        char bytes[8] = {};
        const auto got = ::pread (descriptor, bytes, sizeof (bytes), at);
        return (got >= 3 && (std::memcmp (bytes, "ID3", 3) == 0 || std::memcmp (bytes, "TAG", 3) == 0))
            || (got == 8 && std::memcmp (bytes, "APETAGEX", 8) == 0);
    }

    /** What walking the frames' headers finds. Where one frame does not begin where the one
        before it ends, libmpg123 has skipped bytes to find the next: a damaged header (its frame
        read at the wrong length), garbage, part of a frame gone. Where a frame's header states
        another rate, layer or channel count than the first's, the decoder ends the stream there,
        seconds early. A tag between frames (two files joined) is no damage. */
    struct FrameWalk
    {
        juce::int64 breaks = 0, bytesSkipped = 0;
        off_t firstBreakAt = -1;                // from the first frame on
        off_t unreadLastFrameAt = -1;           // a frame header after the last frame read: cut short or damaged
        juce::int64 framesBeforeFirstBreak = 0;
        juce::int64 frames = 0;                 // an Info frame among them
        int samplesPerFrame = 0;

        void add (off_t at, const mpg123_frameinfo& frame, int descriptor, off_t start)
        {
            // Bytes before the first frame, other than padding: the first frames are damaged.
            if (frames == 0)
            {
                first = frame;
                expected = onlyZeros (descriptor, start, at) ? at : 0;
            }

            const bool skippedBytes = at != expected && ! startsWithTag (descriptor, start + expected);
            const bool formatChanged = frame.rate != first.rate || frame.layer != first.layer
                                    || (frame.mode == MPG123_M_MONO) != (first.mode == MPG123_M_MONO);

            if (skippedBytes || formatChanged)
            {
                if (breaks++ == 0)
                {
                    firstBreakAt = skippedBytes ? expected : at;
                    framesBeforeFirstBreak = frames;
                }

                bytesSkipped += skippedBytes && at > expected ? at - expected : 0;
            }

            expected = at + frame.framesize;
            ++frames;
        }

        /** Once the decoder has read its last frame: whether another frame's header follows it,
            one the decoder could not read whole. */
        void finish (int descriptor, off_t start)
        {
            if (expected >= 0 && frameHeaderAt (descriptor, start + expected))
                unreadLastFrameAt = expected;
        }

        juce::String describe (off_t start, double rate) const
        {
            const auto seconds = rate > 0.0 ? (double) (framesBeforeFirstBreak * samplesPerFrame) / rate : 0.0;
            const auto where = "byte " + juce::String ((juce::int64) (start + firstBreakAt)) + " (about " + juce::String ((int) seconds / 60) + ":"
                             + juce::String (std::fmod (seconds, 60.0), 1).paddedLeft ('0', 4) + " in)";

            if (breaks == 1 && bytesSkipped > 0)
                return "its frames break off at " + where + " and go on " + juce::String (bytesSkipped) + " bytes later";

            return "its frames are damaged in " + juce::String (breaks) + (breaks == 1 ? " place" : " places") + ", the first at " + where
                 + ", " + juce::String (bytesSkipped) + " bytes skipped in all";
        }

    private:
        static bool onlyZeros (int descriptor, off_t from, off_t length)
        {
            std::vector<char> bytes ((size_t) std::min<off_t> (length, 1 << 16));
            return (off_t) bytes.size() == length && ::pread (descriptor, bytes.data(), bytes.size(), from) == (ssize_t) length
                && std::all_of (bytes.begin(), bytes.end(), [] (char b) { return b == 0; });
        }

        mpg123_frameinfo first {};
        off_t expected = -1;
    };

    /** Walks the frames of the file from start with a handle of its own, which reads on through
        changes of format and counts an Info frame as a frame. */
    FrameWalk walkFrames (int descriptor, off_t start, juce::String& error)
    {
        FrameWalk walk;
        Mp3Decoder::Source source;
        source.start = start;
        source.descriptor = ::dup (descriptor);

        if (source.descriptor < 0)
        {
            error = std::strerror (errno);
            return walk;
        }

        if (auto* handle = openSource (source, error, false))
        {
            mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0.0);

            for (int status; (status = mpg123_framebyframe_next (handle)) != MPG123_DONE;)
            {
                mpg123_frameinfo frame {};

                if ((status != MPG123_OK && status != MPG123_NEW_FORMAT) || mpg123_info (handle, &frame) != MPG123_OK)
                {
                    error = mpg123_strerror (handle);
                    break;
                }

                walk.add (mpg123_framepos (handle), frame, descriptor, start);

                if (walk.samplesPerFrame == 0)
                    walk.samplesPerFrame = mpg123_spf (handle);
            }

            walk.finish (descriptor, start);

            mpg123_close (handle);
            mpg123_delete (handle);
        }

        ::close (source.descriptor);
        return walk;
    }

    // Where the first frame starts: after an ID3v2 tag ("ID3", version, flags (0x10: a footer
    // follows, in version 4), then the size in 7-bit bytes), if there is one; -1 when the file is
    // too short. The size is trusted; the footer flag only where a frame follows the footer, as a
    // damaged flags byte can claim one that is not there.
    off_t firstFrameAt (int descriptor)
    {
        unsigned char start[10] = {};

        if (::pread (descriptor, start, sizeof (start), 0) != (ssize_t) sizeof (start))
            return -1;

        if (start[0] != 'I' || start[1] != 'D' || start[2] != '3')
            return 0;

        const off_t afterTag = 10 + ((off_t) (start[6] & 0x7f) << 21 | (off_t) (start[7] & 0x7f) << 14 | (off_t) (start[8] & 0x7f) << 7 | (off_t) (start[9] & 0x7f));
        const bool footerFlagged = start[3] == 4 && (start[5] & 0x10) != 0;

        if (footerFlagged && (frameHeaderAt (descriptor, afterTag + 10) || ! frameHeaderAt (descriptor, afterTag)))
            return afterTag + 10;

        return afterTag;
    }

    /** Whether the first frame is a Xing, Info or VBRI frame, which states the stream's length
        (an ID3 tag's TLEN may state one too, but taggers often get it wrong). The Xing and Info
        tags follow the frame's side information, whose size depends on the MPEG version and
        whether the frame is mono; VBRI sits 32 bytes after the header. */
    bool hasLengthFrame (int descriptor)
    {
        const off_t frame = firstFrameAt (descriptor);
        unsigned char bytes[40] = {};

        if (frame < 0 || ::pread (descriptor, bytes, sizeof (bytes), frame) != (ssize_t) sizeof (bytes))
            return false;

        const bool mpeg1 = ((bytes[1] >> 3) & 3) == 3;
        const bool mono = (bytes[3] >> 6) == 3;
        const size_t tagAt = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));

        return std::memcmp (bytes + tagAt, "Xing", 4) == 0 || std::memcmp (bytes + tagAt, "Info", 4) == 0
            || std::memcmp (bytes + 36, "VBRI", 4) == 0;
    }

    /** When the frames do not add up to what the Info frame says (one cut short, one missing),
        libmpg123 drops its gapless trimming altogether and counts the encoder's delay as audio:
        the length the intact file's time line has, where its frames stop. */
    juce::int64 lengthWithoutGaplessTrim (mpg123_handle* handle, juce::int64 counted)
    {
        constexpr long decoderDelay = 529;   // layer III's synthesis delay, which gapless decoding adds
        long encoderDelay = -1;
        double unused = 0.0;
        const auto frames = (juce::int64) mpg123_framelength (handle);
        const int samplesPerFrame = mpg123_spf (handle);

        if (frames <= 0 || samplesPerFrame <= 0 || mpg123_getstate (handle, MPG123_ENC_DELAY, &encoderDelay, &unused) != MPG123_OK || encoderDelay < 0)
            return counted;

        return std::max<juce::int64> (0, frames * samplesPerFrame - encoderDelay - decoderDelay);
    }
}

bool Mp3Decoder::looksLikeMpeg (int descriptor)
{
    const off_t frame = firstFrameAt (descriptor);
    return frame >= 0 && frameHeaderAt (descriptor, frame);
}

std::unique_ptr<Mp3Decoder> Mp3Decoder::open (const juce::File& file, int descriptor, juce::String& error)
{
    auto source = std::make_unique<Source>();
    source->start = firstFrameAt (descriptor);
    source->descriptor = source->start >= 0 ? ::dup (descriptor) : -1;

    if (source->descriptor < 0)
    {
        error = source->start < 0 ? "the file ends before its first frame" : std::strerror (errno);
        return {};
    }

    const auto h = openHandle (*source, error);

    if (h.handle == nullptr)
    {
        ::close (source->descriptor);
        return {};
    }

    juce::ignoreUnused (file);
    std::unique_ptr<Mp3Decoder> decoder (new Mp3Decoder (h.handle, std::move (source)));

    // The length a Xing, Info or VBRI frame gives is a promise; without one, the length before
    // scanning is only a guess.
    const auto stated = (juce::int64) mpg123_length (h.handle);

    if (mpg123_scan (h.handle) != MPG123_OK)
    {
        error = mpg123_strerror (h.handle);
        return {};
    }

    const auto counted = (juce::int64) mpg123_length (h.handle);

    if (counted < 0)
    {
        error = mpg123_strerror (h.handle);
        return {};
    }

    // MPG123_FORCE_FLOAT decides the output encoding when the first frame is read.
    if (h.encoding != MPG123_ENC_FLOAT_32)
    {
        error = "the decoder does not give 32-bit float samples";
        return {};
    }

    const auto walk = walkFrames (descriptor, decoder->source->start, error);

    if (error.isNotEmpty())
        return {};

    // An Info frame libmpg123 does not recognise (its contents damaged) is played as a frame of
    // audio, and the encoder's delay with it.
    const bool statesLength = hasLengthFrame (descriptor);

    if (walk.breaks > 0)
        decoder->breaks = walk.describe (decoder->source->start, (double) h.rate);
    else if (walk.unreadLastFrameAt >= 0)
        decoder->breaks = "its last frame, at byte " + juce::String ((juce::int64) (decoder->source->start + walk.unreadLastFrameAt))
                        + ", is cut short or damaged";
    else if (statesLength && walk.frames == (juce::int64) mpg123_framelength (h.handle))
        decoder->breaks = "its Info frame (the stream's length and the encoder's delay) cannot be read";

    decoder->promisedLength = statesLength ? stated : counted;
    decoder->length = counted == decoder->promisedLength ? counted : lengthWithoutGaplessTrim (h.handle, counted);
    decoder->numChannels = h.channels;
    decoder->sampleRate = (double) h.rate;

    if (mpg123_frameinfo frame {}; mpg123_info (h.handle, &frame) == MPG123_OK)
        decoder->layer = frame.layer;

    return decoder;
}

Mp3Decoder::~Mp3Decoder()
{
    mpg123_close (handle);
    mpg123_delete (handle);
    ::close (source->descriptor);
}

bool Mp3Decoder::seek (juce::int64 position)
{
    // The frame index made when the file was opened (mpg123_scan) makes this exact.
    return mpg123_seek (handle, (off_t) position, SEEK_SET) == (off_t) position;
}

juce::int64 Mp3Decoder::read (float* interleaved, juce::int64 n, juce::String& error)
{
    const size_t frameBytes = sizeof (float) * (size_t) numChannels;
    auto* bytes = reinterpret_cast<unsigned char*> (interleaved);
    const size_t wanted = (size_t) n * frameBytes;
    size_t got = 0;

    while (got < wanted)
    {
        size_t done = 0;
        const int status = mpg123_read (handle, bytes + got, wanted - got, &done);
        got += done;

        if (status == MPG123_DONE)
            break;

        if (status != MPG123_OK)
        {
            error = status == MPG123_NEW_FORMAT ? juce::String ("its format changes midway") : juce::String (mpg123_strerror (handle));
            break;
        }

        if (done == 0)
            break;
    }

    return (juce::int64) (got / frameBytes);
}

} // namespace lumora::render
