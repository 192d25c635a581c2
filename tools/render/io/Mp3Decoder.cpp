#include "Mp3Decoder.h"

#include <cerrno>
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

    // As libsndfile sets it up, and quiet: its warnings would break our one-line messages.
    Handle openHandle (Mp3Decoder::Source& source, juce::String& error)
    {
        int status = MPG123_OK;
        Handle h;
        h.handle = mpg123_new (nullptr, &status);

        if (h.handle == nullptr)
        {
            error = mpg123_plain_strerror (status);
            return h;
        }

        mpg123_param (h.handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_param (h.handle, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN | MPG123_QUIET, 0.0);

        if (mpg123_replace_reader_handle (h.handle, readSource, seekSource, nullptr) != MPG123_OK
            || mpg123_open_handle (h.handle, &source) != MPG123_OK
            || mpg123_getformat (h.handle, &h.rate, &h.channels, &h.encoding) != MPG123_OK)
        {
            error = mpg123_strerror (h.handle);
            mpg123_delete (h.handle);
            h.handle = nullptr;
        }

        return h;
    }

    // Where the first frame starts: after an ID3v2 tag ("ID3", version, flags (0x10: a footer
    // follows, in version 4), then the size in 7-bit bytes), if there is one; -1 when the file is
    // too short. The size alone is trusted: a tag whose flags are damaged still ends there.
    off_t firstFrameAt (int descriptor)
    {
        unsigned char start[10] = {};

        if (::pread (descriptor, start, sizeof (start), 0) != (ssize_t) sizeof (start))
            return -1;

        if (start[0] != 'I' || start[1] != 'D' || start[2] != '3')
            return 0;

        return 10 + ((off_t) (start[6] & 0x7f) << 21 | (off_t) (start[7] & 0x7f) << 14 | (off_t) (start[8] & 0x7f) << 7 | (off_t) (start[9] & 0x7f))
             + (start[3] == 4 && (start[5] & 0x10) != 0 ? 10 : 0);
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
    unsigned char header[2] = {};

    if (frame < 0 || ::pread (descriptor, header, sizeof (header), frame) != (ssize_t) sizeof (header))
        return false;

    // Eleven set bits of frame sync, then a layer other than the reserved 00.
    return header[0] == 0xff && (header[1] & 0xe0) == 0xe0 && (header[1] & 0x06) != 0;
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

    decoder->promisedLength = hasLengthFrame (descriptor) ? stated : counted;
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
