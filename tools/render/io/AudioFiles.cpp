/*
 * Maps file extensions, container names and --bits names onto libsndfile's major and sample
 * formats, and wraps libsndfile, or an MP3 decoder for MPEG data, behind a reader and a writer.
 * AudioFileReader::open opens a descriptor, sends MPEG files to openMpeg, checks Ogg headers, then
 * opens regular files through BufferedFileAccess and pipes through sf_open_fd. settleLength and
 * refuseUnplayable then refuse files whose length cannot be told, that hold less than their header
 * promises, or that hold nothing. Once a read falls short, failureText is set and every later read
 * and seek refuses. AudioFileWriter::create checks the format first, write interleaves or rounds
 * each block, and close flushes and keeps the first failure.
 */
#include "AudioFiles.h"

#include "BufferedFileAccess.h"
#include "IntegerSamples.h"
#include "OggEnding.h"

#include <sndfile.h>

#include <cerrno>
#include <map>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::render
{

namespace
{
    // Every lookup below walks this table in order, so the first matching row wins. The two
    // SF_FORMAT_OGG rows share a major format and are told apart by the last column, each
    // container's default sample format, which canStore also treats as the only codec that
    // container may hold.
    const Container containers[] = {
        { SF_FORMAT_WAV,  "wav",  "wav",  nullptr, "WAV",        SF_FORMAT_FLOAT },
        { SF_FORMAT_RF64, "rf64", "rf64", nullptr, "RF64",       SF_FORMAT_FLOAT },
        { SF_FORMAT_W64,  "w64",  "w64",  nullptr, "W64",        SF_FORMAT_FLOAT },
        { SF_FORMAT_AIFF, "aiff", "aiff", "aif",   "AIFF",       SF_FORMAT_FLOAT },
        { SF_FORMAT_FLAC, "flac", "flac", nullptr, "FLAC",       SF_FORMAT_PCM_24 },
        { SF_FORMAT_OGG,  "ogg",  "ogg",  "oga",   "Ogg Vorbis", SF_FORMAT_VORBIS },
        { SF_FORMAT_OGG,  "opus", "opus", nullptr, "Opus",       SF_FORMAT_OPUS },
        { SF_FORMAT_MPEG, "mp3",  "mp3",  nullptr, "MP3",        SF_FORMAT_MPEG_LAYER_III },
    };

    /** "a, b, c and d" */
    juce::String listed (const juce::StringArray& items, const char* lastJoin)
    {
        // With "or", {"a", "b", "c"} gives "a, b or c". A single item comes back alone, because
        // joining one item ignores the separator.
        return items.size() < 2 ? items.joinIntoString ("")
                                : items.joinIntoString (", ", 0, items.size() - 1) + " " + lastJoin + " " + items[items.size() - 1];
    }

    // In table order, so Ogg Vorbis and Opus come out as separate titles although they share a
    // major format.
    juce::StringArray titles()
    {
        juce::StringArray result;

        for (const auto& c : containers)
            result.add (c.title);

        return result;
    }

    // Maps what libsndfile reports for an opened file back to a table row, or null if no row
    // matches. For Ogg, both rows match the major format, so the Opus test picks one: Opus data
    // gets the opus row, and anything else gets the ogg row.
    const Container* containerFor (int majorFormat, SampleFormat sampleFormat)
    {
        // WAVE_FORMAT_EXTENSIBLE is WAV too: it is what RF64 steps down to below 4 GB.
        if (majorFormat == SF_FORMAT_WAVEX)
            majorFormat = SF_FORMAT_WAV;

        for (const auto& c : containers)
            if (c.format == majorFormat && (majorFormat != SF_FORMAT_OGG || (sampleFormat == SF_FORMAT_OPUS) == (c.defaultSampleFormat == SF_FORMAT_OPUS)))
                return &c;

        return nullptr;
    }

    // Zero for every non-integer format (float, double, codecs, u-law, A-law), and callers read
    // zero as "not integer".
    int integerBits (SampleFormat format)
    {
        switch (format)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:  return 8;
            case SF_FORMAT_PCM_16:  return 16;
            case SF_FORMAT_PCM_24:  return 24;
            case SF_FORMAT_PCM_32:  return 32;
            default:                return 0;
        }
    }

    // As stored uncompressed (compressed formats count as float, what they decode to).
    int bytesPerSample (SampleFormat format)
    {
        // PCM_24 gives 24 / 8 = 3 bytes, DOUBLE gives 8, and FLOAT, Vorbis or u-law fall through
        // to 4.
        return integerBits (format) > 0 ? integerBits (format) / 8 : format == SF_FORMAT_DOUBLE ? 8 : 4;
    }

    // The system's own words for the last failure ("No space left on device"), else libsndfile's.
    juce::String reasonFor (SNDFILE* file, int systemError)
    {
        // An errno from the file access takes precedence over libsndfile's own text.
        if (systemError != 0)
            return std::strerror (systemError);

        // With a null handle, sf_strerror reports why the last sf_open failed, which is how a
        // failed open gets its reason.
        auto text = juce::String (sf_strerror (file)).trim();

        // Drops libsndfile's prefix so the text reads like strerror's, since it is spliced into a
        // longer message.
        for (const char* prefix : { "System error : ", "Error : " })
            if (text.startsWith (prefix))
                text = text.substring ((int) std::strlen (prefix));

        // A trailing full stop is dropped because the caller keeps writing after it.
        return text.trimCharactersAtEnd (".");
    }

    /** Refuses what opened but holds nothing to render: a rate of no samples per second, or no
        samples at all (a stream that decodes to nothing). */
    std::unique_ptr<AudioFileReader> refuseUnplayable (std::unique_ptr<AudioFileReader> reader, juce::String& error)
    {
        const auto path = reader->file.getFullPathName();

        // Written as a negated comparison so that a NaN rate is refused as well as zero or
        // negative ones.
        if (! (reader->sampleRate >= 1.0))
            error = path + ": its header states a sample rate of " + juce::String (reader->sampleRate) + " Hz (the file is damaged)";
        else if (reader->length <= 0)
            error = path + ": holds no audio (the file is empty or damaged)";
        else
            return reader;

        // Returning empty destroys the reader, and its destructor closes the libsndfile handle and
        // the descriptor.
        return {};
    }

    juce::String cutOffMessage (const juce::String& path, juce::int64 length, juce::int64 promised)
    {
        return path + ": ends at sample " + juce::String (length) + " of the " + juce::String (promised)
             + " its header promises (the file is cut off or its header is damaged)";
    }

    /** libsndfile trims a data chunk that claims more than the file holds down to what is there,
        and keeps the header's own figures in its log: "data : 4000000000 (should be 576000)" for
        WAV, "SSND : …" for AIFF (8 bytes more than its samples), "data : …" for W64 (24 more),
        "Frames : 384000" for AIFF and RF64, "Data size : …" for RF64. The samples promised are the most
        any of them says. */
    juce::int64 promisedLength (SNDFILE* file, const SF_INFO& info)
    {
        const int major = info.format & SF_FORMAT_TYPEMASK;

        // Other containers keep libsndfile's own count, so they are never refused here.
        if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64 && major != SF_FORMAT_W64 && major != SF_FORMAT_AIFF)
            return info.frames;   // the others are checked as they decode

        // The log is copied into a zeroed 16 KB buffer, so it stays terminated and any text past
        // that size is dropped.
        char log[16384] = {};
        sf_command (file, SFC_GET_LOG_INFO, log, (int) sizeof (log));
        // Keyed by the text before the first colon. emplace keeps the first line with a given key,
        // so later lines with the same key are ignored.
        std::map<juce::String, juce::int64> figures;

        for (const auto& line : juce::StringArray::fromLines (log))
            if (line.containsChar (':'))
                figures.emplace (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                 line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue());

        // Bytes per frame, taken from the header's Block Align if the log has one. Otherwise it is
        // computed: 24-bit stereo gives 3 × 2 = 6. The floor of 1 keeps the divisions below away
        // from zero.
        const auto blockAlign = std::max<juce::int64> (1, figures.count ("Block Align") > 0
                                                            ? figures["Block Align"]
                                                            : bytesPerSample (info.format & SF_FORMAT_SUBMASK) * info.channels);
        // Starting from libsndfile's count means the result is never below it, so only a larger
        // claim leads to a refusal.
        juce::int64 promised = info.frames;

        if (figures.count ("Frames") > 0)
            promised = std::max (promised, figures["Frames"]);

        // WAV with "data : 4000000000" and 6-byte frames promises 666666666 frames. W64 with "data
        // : 600024" and 4-byte frames promises (600024 − 24) / 4 = 150000.
        if (figures.count ("data") > 0)
            promised = std::max (promised, (figures["data"] - (major == SF_FORMAT_W64 ? 24 : 0)) / blockAlign);

        // RF64 keeps its real data size in the ds64 chunk ("data : 0xFFFFFFFF" is a placeholder).
        if (figures.count ("Data size") > 0)
            promised = std::max (promised, figures["Data size"] / blockAlign);

        // "SSND : 576008" with 4-byte frames gives (576008 − 8) / 4 = 144000.
        if (figures.count ("SSND") > 0)
            promised = std::max (promised, (figures["SSND"] - 8) / blockAlign);

        // The largest figure any source gave, so one honest figure cannot hide another's claim.
        return promised;
    }
}

const Container* containerForFile (const juce::File& file)
{
    // getFileExtension includes the dot, so substring (1) drops it. Matching ignores case, so
    // "x.AIF" finds the aiff row through its other extension.
    const auto extension = file.getFileExtension().substring (1);

    for (const auto& c : containers)
        if (extension.equalsIgnoreCase (c.extension) || (c.otherExtension != nullptr && extension.equalsIgnoreCase (c.otherExtension)))
            return &c;

    return nullptr;
}

const Container* containerNamed (const juce::String& name)
{
    for (const auto& c : containers)
        if (name.equalsIgnoreCase (c.name))
            return &c;

    return nullptr;
}

juce::StringArray containerNames()
{
    juce::StringArray names;

    for (const auto& c : containers)
        names.add (c.name);

    return names;
}

juce::String containerNamesText()
{
    return listed (containerNames(), "or");
}

juce::String containerTitlesText()
{
    return listed (titles(), "and");
}

// Each row adds its extension and then its other one, so the aiff row contributes "*.aiff;*.aif".
juce::String readableFilesWildcard()
{
    juce::StringArray patterns;

    for (const auto& c : containers)
    {
        patterns.add (juce::String ("*.") + c.extension);

        if (c.otherExtension != nullptr)
            patterns.add (juce::String ("*.") + c.otherExtension);
    }

    return patterns.joinIntoString (";");
}

juce::String containerExtensionsText()
{
    juce::StringArray extensions;

    for (const auto& c : containers)
        extensions.add (juce::String (".") + c.extension);

    return listed (extensions, "or");
}

// This order is also the order in which AudioFileWriter::create suggests the widths a container
// can store.
juce::StringArray bitsNames()
{
    return { "8", "16", "24", "32", "32f", "64f" };
}

juce::String bitsNamesText()
{
    return listed (bitsNames(), "or");
}

juce::String describeSampleFormat (SampleFormat format)
{
    // Integer formats are described by their width alone, as in "24-bit".
    if (const int bits = integerBits (format); bits > 0)
        return juce::String (bits) + "-bit";

    switch (format)
    {
        case SF_FORMAT_FLOAT:           return "32-bit float";
        case SF_FORMAT_DOUBLE:          return "64-bit float";
        case SF_FORMAT_VORBIS:          return "Vorbis";
        case SF_FORMAT_OPUS:            return "Opus";
        case SF_FORMAT_MPEG_LAYER_III:  return "MP3";
        case SF_FORMAT_ULAW:            return "u-law";
        case SF_FORMAT_ALAW:            return "A-law";
        default:                        return "compressed";
    }
}

// 8-bit is unsigned in the WAV family and signed elsewhere, matching what those containers can
// hold. "float" and "double" are accepted as aliases that bitsNames does not list, and any other
// text gives 0.
SampleFormat sampleFormatForBits (const juce::String& bits, const Container& container)
{
    if (bits == "8")     return container.format == SF_FORMAT_WAV || container.format == SF_FORMAT_RF64
                                || container.format == SF_FORMAT_W64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    if (bits == "16")    return SF_FORMAT_PCM_16;
    if (bits == "24")    return SF_FORMAT_PCM_24;
    if (bits == "32")    return SF_FORMAT_PCM_32;
    if (bits == "32f" || bits == "float")   return SF_FORMAT_FLOAT;
    if (bits == "64f" || bits == "double")  return SF_FORMAT_DOUBLE;
    return 0;
}

// The rate and channel count are fixed for the check, so the answer depends only on the container
// and the format.
bool canStore (const Container& container, SampleFormat format)
{
    // A codec goes in its own container only: libsndfile's check passes MP3 data in a WAV, which
    // it can read but not write.
    const bool codec = format == SF_FORMAT_VORBIS || format == SF_FORMAT_OPUS || format == SF_FORMAT_MPEG_LAYER_I
                    || format == SF_FORMAT_MPEG_LAYER_II || format == SF_FORMAT_MPEG_LAYER_III;

    // Without this check, a codec would be judged only by sf_format_check, which the comment above
    // says passes MP3 in WAV.
    if (codec && format != container.defaultSampleFormat)
        return false;

    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = container.format | format;
    return sf_format_check (&info) != 0;
}

//==============================================================================
namespace
{
    /** A descriptor to read the file through and what it is, or −1 and why not. */
    int openForReading (const juce::String& path, struct stat& status, juce::String& error)
    {
        // O_CLOEXEC keeps the descriptor out of any child process the program starts.
        const int descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);

        // fstat is needed because opening a directory read-only can succeed, and libsndfile would
        // then fail with a less useful reason.
        if (descriptor >= 0 && ::fstat (descriptor, &status) == 0 && ! S_ISDIR (status.st_mode))
            return descriptor;

        // The reason is taken before close, because close may change errno. A directory reports
        // EISDIR, and an fstat failure keeps fstat's errno.
        const int reason = descriptor < 0 ? errno : S_ISDIR (status.st_mode) ? EISDIR : errno;

        if (descriptor >= 0)
            ::close (descriptor);

        error = "cannot read " + path + ": " + juce::String (std::strerror (reason));
        return -1;
    }
}

std::unique_ptr<AudioFileReader> AudioFileReader::open (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    struct stat status {};
    const int descriptor = openForReading (path, status, error);

    if (descriptor < 0)
        return {};

    // A pipe is read in order by libsndfile itself; everything below that looks at the file's
    // end, or reads it twice, needs a regular file.
    const bool regular = S_ISREG (status.st_mode);

    // MP3s go to libmpg123 without libsndfile's look first: it warns on the terminal about
    // damaged ones, and its length can be a guess.
    if (regular && Mp3Decoder::looksLikeMpeg (descriptor))
    {
        // The descriptor is closed here whether or not the MP3 opened; no reader owns it on this
        // path.
        auto reader = openMpeg (file, descriptor, error);
        ::close (descriptor);
        return reader;
    }

    const char* fault = nullptr;

    // Ogg headers are checked only on regular files, and the Vorbis headers only when the Ogg
    // check found nothing.
    if (regular && (fault = oggHeaderFault (descriptor)) == nullptr)
        fault = vorbisHeadersFault (descriptor);

    if (fault != nullptr)
    {
        error = "cannot read " + path + ": " + fault + " (the file is damaged)";
        ::close (descriptor);
        return {};
    }

    SF_INFO info {};
    // libsndfile gets only a raw pointer to access, so access must live as long as the handle; it
    // is moved into the reader below. For a pipe, SF_FALSE stops sf_open_fd from closing the
    // descriptor, which the reader closes instead.
    auto access = regular ? std::make_unique<BufferedFileAccess> (descriptor) : nullptr;
    SNDFILE* handle = regular ? sf_open_virtual (BufferedFileAccess::callbacks(), SFM_READ, &info, access.get())
                              : sf_open_fd (descriptor, SFM_READ, &info, SF_FALSE);

    if (handle == nullptr)
    {
        // With no system error, reasonFor falls back to libsndfile's text for this failed open.
        error = "cannot read " + path + ": " + reasonFor (nullptr, access != nullptr ? access->systemError() : 0);
        ::close (descriptor);
        return {};
    }

    // The reader owns the handle from here on, so every early return below closes both the handle
    // and the descriptor through its destructor.
    std::unique_ptr<AudioFileReader> reader (new AudioFileReader (file, handle));
    reader->descriptor = descriptor;
    reader->access = std::move (access);
    reader->sampleFormat = info.format & SF_FORMAT_SUBMASK;
    reader->container = containerFor (info.format & SF_FORMAT_TYPEMASK, reader->sampleFormat);
    reader->sampleRate = info.samplerate;
    reader->numChannels = info.channels;
    reader->length = info.frames;

    if (reader->container == nullptr)
    {
        error = "cannot read " + path + ": not a " + listed (titles(), "or") + " file";
        return {};
    }

    // When libsndfile recognises MPEG data that looksLikeMpeg missed, openMpeg runs while this
    // reader is still alive. The reader's destructor then closes the descriptor and handle as the
    // function returns.
    if (regular && reader->container->format == SF_FORMAT_MPEG)
        return openMpeg (file, descriptor, error);

    if (! reader->settleLength (info, regular, error))
        return {};

    return refuseUnplayable (std::move (reader), error);
}

bool AudioFileReader::settleLength (SF_INFO& info, bool regular, juce::String& error)
{
    const auto path = file.getFullPathName();

    // Ogg checks run only on regular files; a pipe cannot be read to its end and back again.
    if (regular && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
    {
        // An Ogg stream has no length up front: only its last page tells whether the file is whole.
        if (! oggStreamEndsWhole (descriptor))
        {
            // countReadableFrames decodes from the current position, so the count says how far the
            // stream gets before it stops.
            error = path + ": the stream stops at sample " + juce::String (countReadableFrames())
                  + " without its end (the file is cut off or damaged)";
            return false;
        }

        // libsndfile cannot tell the length of a whole one with bytes after its last page:
        // counted by decoding it once.
        if (info.frames == SF_COUNT_MAX)
        {
            // Counting consumes the stream, so it must seek back to the start. A failed seek sets
            // −1, which the check below refuses.
            info.frames = countReadableFrames();
            length = info.frames;

            if (sf_seek (sndfile, 0, SEEK_SET) != 0)
                info.frames = -1;
        }
    }

    // SF_COUNT_MAX is what libsndfile reports when it cannot tell a length, as for an Ogg read
    // from a pipe, where no count is taken.
    if (info.frames < 0 || info.frames == SF_COUNT_MAX)
    {
        error = "cannot read " + path + ": its length cannot be told (the file is damaged)";
        return false;
    }

    // A header that promises more than the file holds (a cut-off copy, a damaged header) is
    // refused before anything is written.
    if (const auto promised = promisedLength (sndfile, info); promised > info.frames)
    {
        error = cutOffMessage (path, info.frames, promised);
        return false;
    }

    return true;
}

std::unique_ptr<AudioFileReader> AudioFileReader::openMpeg (const juce::File& file, int fileDescriptor, juce::String& error)
{
    const auto path = file.getFullPathName();
    juce::String reason;
    auto mp3 = Mp3Decoder::open (file, fileDescriptor, reason);

    if (mp3 == nullptr)
    {
        error = "cannot read " + path + ": " + reason;
        return {};
    }

    // Frames missing, cut short or damaged: what is left would no longer line up with the intact file.
    if (mp3->length != mp3->promisedLength)
    {
        error = mp3->length < mp3->promisedLength ? cutOffMessage (path, mp3->length, mp3->promisedLength)
                                                  : path + ": its frames hold " + juce::String (mp3->length) + " samples where its header promises "
                                                        + juce::String (mp3->promisedLength) + " (the file is damaged)";
        return {};
    }

    if (mp3->breaks.isNotEmpty())
    {
        error = path + ": " + mp3->breaks + " (the file is damaged)";
        return {};
    }

    // There is no libsndfile handle here: read and seek go through mp3, and descriptor stays −1,
    // so the destructor closes nothing.
    std::unique_ptr<AudioFileReader> reader (new AudioFileReader (file, nullptr));
    // Layers 1 and 2 map to their own formats; any other layer is treated as layer III.
    reader->sampleFormat = mp3->layer == 1 ? SF_FORMAT_MPEG_LAYER_I : mp3->layer == 2 ? SF_FORMAT_MPEG_LAYER_II : SF_FORMAT_MPEG_LAYER_III;
    reader->container = containerFor (SF_FORMAT_MPEG, reader->sampleFormat);
    reader->sampleRate = mp3->sampleRate;
    reader->numChannels = mp3->numChannels;
    reader->length = mp3->length;
    reader->mp3 = std::move (mp3);
    return refuseUnplayable (std::move (reader), error);
}

AudioFileReader::~AudioFileReader()
{
    if (sndfile != nullptr)
        sf_close (sndfile);

    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 AudioFileReader::countReadableFrames()
{
    // Reads 4096 frames at a time into interleaved scratch and leaves the stream at its end; the
    // caller must seek if it wants to read again.
    std::vector<float> scratch (4096 * (size_t) numChannels);
    juce::int64 count = 0;

    for (sf_count_t got; (got = sf_readf_float (sndfile, scratch.data(), 4096)) > 0;)
        count += got;

    return count;
}

int AudioFileReader::read (juce::AudioBuffer<float>& buffer, int start, int n)
{
    // Clamped to what remains: with length 1000 and position 900, a request for 256 reads 100.
    // Once failureText is set, every call returns 0.
    n = (int) std::min<juce::int64> (n, length - position);

    if (n <= 0 || failureText.isNotEmpty())
        return 0;

    // Integers come scaled by 2^-(bits - 1), exactly: libsndfile left-aligns them in 32 bits and
    // multiplies by 2^-31, a power of two.
    const auto channels = (size_t) numChannels;
    // libsndfile and the MP3 decoder both deliver interleaved frames, which the loop below splits
    // into the buffer's channels starting at start. The buffer must have numChannels channels and
    // room for n samples from start.
    floats.resize ((size_t) n * channels);
    juce::String decoderError;
    const auto got = mp3 != nullptr ? mp3->read (floats.data(), n, decoderError)
                                    : (juce::int64) sf_readf_float (sndfile, floats.data(), n);

    for (int c = 0; c < numChannels; ++c)
    {
        float* out = buffer.getWritePointer (c, start);

        for (juce::int64 i = 0; i < got; ++i)
            out[i] = floats[(size_t) i * channels + (size_t) c];
    }

    position += got;

    // A short read becomes a lasting failure. Its reason comes from the decoder, then the system,
    // then libsndfile, and otherwise is simply where the file ended.
    if (got < n)
    {
        const int systemError = access != nullptr ? access->systemError() : 0;
        const auto reason = decoderError.isNotEmpty()                                ? decoderError
                          : systemError != 0                                         ? juce::String (std::strerror (systemError))
                          : mp3 == nullptr && sf_error (sndfile) != SF_ERR_NO_ERROR ? reasonFor (sndfile, 0)
                                                                                     : juce::String ("the file ends there");
        failureText = file.getFullPathName() + ": reading stopped at sample " + juce::String (position) + " of the "
                    + juce::String (length) + " its header promises (" + reason + ")";
    }

    return (int) got;
}

bool AudioFileReader::seek (juce::int64 newPosition)
{
    // Seeking to length itself is allowed and leaves nothing to read. After a read failure, every
    // seek is refused.
    if (newPosition < 0 || newPosition > length || failureText.isNotEmpty())
        return false;

    // Staying put asks nothing of the decoder (a damaged FLAC cannot seek even to where it stands).
    if (newPosition == position)
        return true;

    // sf_seek returns the offset it reached, so only landing exactly on newPosition counts as a
    // move. position changes only on success.
    const bool moved = mp3 != nullptr ? mp3->seek (newPosition)
                                      : sf_seek (sndfile, (sf_count_t) newPosition, SEEK_SET) == (sf_count_t) newPosition;

    if (moved)
        position = newPosition;

    return moved;
}

//==============================================================================
std::unique_ptr<AudioFileWriter> AudioFileWriter::create (int descriptor, const juce::File& target, const Container& container,
                                                          SampleFormat format, double sampleRate, int numChannels,
                                                          juce::int64 expectedLength, juce::String& error)
{
    // A WAV whose samples would pass its 32-bit sizes (4 GB) is written as RF64.
    const bool beyondWav = (double) expectedLength * numChannels * bytesPerSample (format) > (double) 0xffffffffu - 65536.0;

    SF_INFO info {};
    // libsndfile stores an integer rate, so a fractional rate is rounded.
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = numChannels;
    // The size test is done in double so that it cannot overflow: 2-channel float uses 8 bytes per
    // frame, which passes the 32-bit limit minus 64 KiB beyond about 536.86 million frames,
    // roughly 3.1 hours at 48 kHz.
    info.format = (container.format == SF_FORMAT_WAV && beyondWav ? SF_FORMAT_RF64 : container.format) | format;

    // On rejection, each --bits width is tried in the same container (including the RF64 switch)
    // so the message can list the widths that would work.
    if (! sf_format_check (&info))
    {
        juce::StringArray storable;

        for (const auto& bits : bitsNames())
        {
            SF_INFO candidate = info;
            candidate.format = (info.format & SF_FORMAT_TYPEMASK) | sampleFormatForBits (bits, container);

            if (sf_format_check (&candidate))
                storable.add (bits);
        }

        error = target.getFileName() + ": " + juce::String (container.name).toUpperCase() + " cannot store "
              + describeSampleFormat (format) + " samples ("
              + (storable.isEmpty() ? juce::String ("it stores its own compressed format: leave out --bits")
                                    : "use --bits " + storable.joinIntoString (", ") + ", or --format wav")
              + ")";
        return {};
    }

    // errno is cleared so that a stale value is not reported as the cause if the open fails.
    errno = 0;
    auto access = std::make_unique<BufferedFileAccess> (descriptor);
    SNDFILE* handle = sf_open_virtual (BufferedFileAccess::callbacks(), SFM_WRITE, &info, access.get());

    if (handle == nullptr)
    {
        error = "cannot write " + target.getFullPathName() + ": " + reasonFor (nullptr, access->systemErrorOr (errno));
        return {};
    }

    // The writer owns the handle, and takes access so it lives as long as the handle does.
    std::unique_ptr<AudioFileWriter> writer (new AudioFileWriter (target, handle, format, numChannels));
    writer->access = std::move (access);
    return writer;
}

AudioFileWriter::~AudioFileWriter()
{
    if (sndfile != nullptr)
        sf_close (sndfile);
}

void AudioFileWriter::fail (const char* what)
{
    // errno is read first, before any later call can change it. Only the first failure is kept,
    // because later ones usually follow from it.
    const int systemError = access->systemErrorOr (errno);

    if (failureText.isEmpty())
        failureText = juce::String ("cannot ") + what + " " + target.getFullPathName() + ": " + reasonFor (sndfile, systemError);
}

bool AudioFileWriter::write (const float* const* samples, int n)
{
    // An empty block writes nothing and counts as success.
    if (n <= 0)
        return true;

    const auto channels = (size_t) numChannels;
    sf_count_t written = 0;
    errno = 0;

    if (const int bits = integerBits (format); bits > 0)
    {
        // Rounded to the format's own bits here, then handed over left-aligned, so libsndfile's
        // narrowing only drops zeros.
        ints.resize ((size_t) n * channels);
        // toIntegers adds to the writer's running count of samples clipped to the format's range.
        clipped += toIntegers (samples, numChannels, n, bits, ints.data());
        written = sf_writef_int (sndfile, ints.data(), n);
    }
    else
    {
        floats.resize ((size_t) n * channels);

        for (int c = 0; c < numChannels; ++c)
        {
            const float* in = samples[c];

            for (int i = 0; i < n; ++i)
                floats[(size_t) i * channels + (size_t) c] = in[i];
        }

        written = sf_writef_float (sndfile, floats.data(), n);
    }

    // A partial write counts as a failure, just like none at all.
    if (written != n)
    {
        fail ("write");
        return false;
    }

    return true;
}

bool AudioFileWriter::close()
{
    errno = 0;
    // exchange leaves sndfile null, so the destructor does not close the handle a second time.
    const int result = sf_close (std::exchange (sndfile, nullptr));
    // Flushing comes after sf_close, so the bytes libsndfile writes while closing reach the
    // descriptor too.
    access->flush();   // a failure leaves its errno behind
    const int systemError = access->systemErrorOr (result != 0 ? errno : 0);

    if ((result != 0 || systemError != 0) && failureText.isEmpty())
        failureText = "cannot write " + target.getFullPathName() + ": "
                    + (systemError != 0 ? juce::String (std::strerror (systemError)) : juce::String (sf_error_number (result)));

    // True only if no write, close or flush failed at any point, since failureText keeps the first
    // failure from write as well.
    return failureText.isEmpty();
}

} // namespace lumora::render
