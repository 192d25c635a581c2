/*
 * Tests the command-line renderer end to end: each test writes inputs into a fresh folder, runs
 * the tool there as a child process, and reads back the files and text it produced. Helpers build
 * seeded noise, compare buffers sample by sample, and take MP3 and Ogg files apart byte by byte,
 * so that damaged inputs can be made from well-formed ones that libsndfile wrote. Some tests run
 * parseOptions, renderFileUncommitted or OutputWindow in this process instead, or play the
 * processor as a host would, and require the tool's samples to match bit for bit. Every refused
 * input or command line must give one line of output and leave the folder as it was.
 */
#include <gtest/gtest.h>

#include "AudioFiles.h"
#include "Processor.h"
#include "Render.h"

#include <sndfile.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using lumora::render::SampleFormat;
    namespace render = lumora::render;

    // The executable that run and renderAndSignal start, named by the LUMORA_RENDER_TOOL macro.
    const juce::File renderTool (LUMORA_RENDER_TOOL);
    // The built VST3 bundle. The LV2 bundle is found from it by going up one folder and taking the
    // sibling LV2/Lumora.lv2.
    const juce::File vst3Bundle (LUMORA_ARTEFACTS_DIR "/VST3/Lumora.vst3");

    // What one run of the tool gives back: its exit code and its standard output and error,
    // captured together.
    struct Run
    {
        int exitCode;
        juce::String output;
    };

    // The tool's path is put first, so callers pass only arguments. The working directory is
    // switched only around start and restored at once: the child inherits the test folder, so
    // relative names resolve there, while this process keeps its own.
    Run run (juce::StringArray args, const juce::File& cwd)
    {
        args.insert (0, renderTool.getFullPathName());
        juce::ChildProcess process;
        const auto previous = juce::File::getCurrentWorkingDirectory();
        cwd.setAsCurrentWorkingDirectory();
        // Both streams are captured, so error messages land in output, where the one-line checks
        // count them.
        const bool started = process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        previous.setAsCurrentWorkingDirectory();

        // A start that fails reports -1, which no test expects, so the test's assertion fails and
        // shows this reason.
        if (! started)
            return { -1, "could not start " + renderTool.getFullPathName() };

        // The output is drained before waiting, and the wait is capped at 60 seconds, after which
        // the exit code is read as it stands.
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), output };
    }

    // Writes through the library's own writer. A failed ASSERT here returns from this helper only,
    // so the calling test carries on.
    void writeFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, SampleFormat format, double rate = 48000.0)
    {
        const auto written = render::writeAudioFile (file, buffer, rate, format, true);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    }

    // Reads a whole file with AudioFileReader and optionally reports its sample format and
    // container name. If the open fails, a non-fatal failure is recorded and an empty buffer is
    // returned.
    juce::AudioBuffer<float> readFile (const juce::File& file, SampleFormat* format = nullptr, juce::String* container = nullptr)
    {
        juce::String error;
        auto reader = render::AudioFileReader::open (file, error);
        EXPECT_NE (reader, nullptr) << error;

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer (reader->numChannels, (int) reader->length);
        // The read must deliver every frame the reader announced; failure() supplies the reader's
        // reason for the message.
        EXPECT_EQ (reader->read (buffer, 0, buffer.getNumSamples()), buffer.getNumSamples()) << reader->failure();

        if (format != nullptr)
            *format = reader->sampleFormat;

        if (container != nullptr)
            *container = reader->container->name;

        return buffer;
    }

    // Seeded, so every run builds the same files, with samples in -0.25 ... 0.25. With identical
    // set, every channel carries the same value each frame: a mono signal in stereo.
    juce::AudioBuffer<float> noise (int channels, int length, juce::int64 seed, bool identical = false)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, length);

        for (int i = 0; i < length; ++i)
        {
            // common is drawn every frame even when unused, so without identical each frame
            // consumes channels + 1 random values.
            const float common = 0.5f * (random.nextFloat() - 0.5f);

            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, identical ? common : 0.5f * (random.nextFloat() - 0.5f));
        }

        return b;
    }

    // Largest absolute difference over the first two channels and a's length, so b must be stereo
    // and at least as long. 0 means every compared sample is equal.
    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return worst;
    }

    // MPEG-1 layer III, as libsndfile writes it (no ID3 tag first): the first frame is the
    // Xing or Info frame that gives the stream's length.
    size_t mpegFrameLength (const juce::uint8* header)
    {
        // The bit-rate index is the high nibble of header byte 2, the sample-rate index is its
        // bits 2 and 3, and the padding bit is bit 1.
        const int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
        const int rates[] = { 44100, 48000, 32000 };
        // The length is 144000 × kbps / rate, plus one byte when padded. For example, 128 kbps at
        // 48000 Hz without padding gives 18432000 / 48000 = 384 bytes.
        return (size_t) (144 * 1000 * kbps[header[2] >> 4] / rates[(header[2] >> 2) & 3] + ((header[2] >> 1) & 1));
    }

    /** Where frame number k starts (0 is the Info frame). */
    size_t mpegFrameStart (const juce::MemoryBlock& mp3, int k)
    {
        const auto* bytes = static_cast<const juce::uint8*> (mp3.getData());
        // Walks header to header from byte 0, so the file must start with a frame and every frame
        // before k must have an intact header.
        size_t start = 0;

        for (int i = 0; i < k; ++i)
            start += mpegFrameLength (bytes + start);

        return start;
    }

    /** The file without its frame number k. */
    juce::MemoryBlock withoutMpegFrame (const juce::MemoryBlock& mp3, int k)
    {
        const auto* bytes = static_cast<const juce::uint8*> (mp3.getData());
        // Copies the bytes before frame k, then everything from that frame's end on, dropping
        // exactly one frame's length.
        const size_t start = mpegFrameStart (mp3, k);
        juce::MemoryBlock result (bytes, start);
        const size_t end = start + mpegFrameLength (bytes + start);
        result.append (bytes + end, mp3.getSize() - end);
        return result;
    }

    // Stores value's 8 bytes lowest first at offset at. The unsigned cast keeps the shift defined
    // for negative values.
    void writeLittleEndian (juce::MemoryBlock& bytes, size_t at, juce::int64 value)
    {
        for (size_t i = 0; i < 8; ++i)
            bytes[at + i] = (char) ((juce::uint64) value >> (8 * i));
    }

    // Ogg pages: "OggS", version, flags (4: the stream's last page) at 5, granule position at 6,
    // checksum at 22 (computed with its own field zero), segment count at 26, then the table.
    juce::uint32 oggChecksum (const juce::uint8* page, size_t size)
    {
        // CRC-32 taken most significant bit first with polynomial 0x04c11db7, starting from 0 and
        // with no final inversion. The caller must zero the page's checksum field before
        // computing.
        juce::uint32 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint32) page[i] << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        return crc;
    }

    std::vector<size_t> oggPageStarts (const juce::MemoryBlock& ogg)
    {
        std::vector<size_t> starts;
        const auto* bytes = static_cast<const juce::uint8*> (ogg.getData());

        // A page spans 27 header bytes, plus the segment count held at byte 26, plus the sum of
        // the segment table's lengths. For example, segments of 255 and 10 give 27 + 2 + 265 = 294
        // bytes. The loop stops once fewer than 27 bytes remain.
        for (size_t at = 0; at + 27 <= ogg.getSize();)
        {
            starts.push_back (at);
            size_t body = 0;

            for (int s = 0; s < bytes[at + 26]; ++s)
                body += bytes[at + 27 + (size_t) s];

            at += 27 + bytes[at + 26] + body;
        }

        return starts;
    }

    // Zeroes the 4-byte checksum, computes it over the bytes from start to end and stores it low
    // byte first. end must be the page's own end for a reader to accept it.
    void resealOggPage (juce::MemoryBlock& ogg, size_t start, size_t end)
    {
        auto* page = static_cast<juce::uint8*> (ogg.getData()) + start;
        std::fill_n (page + 22, 4, 0);
        const auto crc = oggChecksum (page, end - start);

        for (int i = 0; i < 4; ++i)
            page[22 + i] = (juce::uint8) (crc >> (8 * i));
    }

    /** The stream with its last page claiming the given granule position, checksum mended. */
    juce::MemoryBlock withLastOggGranule (juce::MemoryBlock ogg, juce::int64 granule)
    {
        // Only the last page changes: its 8-byte granule position at offset 6 is overwritten.
        const auto last = oggPageStarts (ogg).back();
        writeLittleEndian (ogg, last + 6, granule);
        // The last page runs to the end of the data, so the block's size is its end.
        resealOggPage (ogg, last, ogg.getSize());
        return ogg;
    }

    /** A Vorbis stream's header pages alone, the last of them marked as the stream's end: a whole
        stream that decodes to nothing. */
    juce::MemoryBlock oggHeadersOnly (const juce::MemoryBlock& ogg)
    {
        const auto starts = oggPageStarts (ogg);
        const auto* bytes = static_cast<const juce::uint8*> (ogg.getData());
        // Page 0 is always kept, and end starts at page 1's start.
        size_t end = starts[1];

        // Header pages have granule position 0; the first audio page does not.
        for (size_t k = 1; k < starts.size() && std::all_of (bytes + starts[k] + 6, bytes + starts[k] + 14, [] (auto b) { return b == 0; }); ++k)
            end = k + 1 < starts.size() ? starts[k + 1] : ogg.getSize();

        // end now lies after the run of pages from page 1 on whose granule bytes (6 to 13) are all
        // zero, stopping before the first page that has a nonzero granule.
        juce::MemoryBlock headers (bytes, end);
        const auto lastHeader = oggPageStarts (headers).back();
        // Sets flag bit 4 (end of stream) on the last kept page. The checksum covers the flag
        // byte, so the page is resealed afterwards.
        headers[lastHeader + 5] = (char) (headers[lastHeader + 5] | 4);
        resealOggPage (headers, lastHeader, end);
        return headers;
    }

    // The tool's default output name: the input's sibling with ".lumora" before the extension, so
    // song.wav becomes song.lumora.wav.
    juce::File outputFor (const juce::File& input)
    {
        return input.getSiblingFile (input.getFileNameWithoutExtension() + ".lumora" + input.getFileExtension());
    }

    // Each test gets a new, empty folder. TemporaryFile only supplies an unused unique name, which
    // becomes a directory here.
    struct RenderFixture : ::testing::Test
    {
        juce::TemporaryFile folderName;
        juce::File folder;

        RenderFixture()
        {
            folder = folderName.getFile();
            folder.createDirectory();
        }

        // The destructor body runs before the members are destroyed, so the folder and whatever a
        // test left in it are removed first.
        ~RenderFixture() override { folder.deleteRecursively(); }

        // Sorted, case-sensitive names of the files directly in the folder, without following
        // symlinks. Tests compare this list before and after a run to show that nothing was added,
        // renamed or left behind.
        juce::StringArray filesInFolder() const
        {
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
                names.add (f.getFileName());
            names.sort (false);
            return names;
        }
    };
}

// 20001 frames, and with the default mix the output must be the input sample for sample and as
// long. Any delay the processing adds must therefore be taken off the start, and the tail kept.
// The duration printed is 20001 / 48000 = 0.4167 s, shown to two decimals.
TEST_F (RenderFixture, OutputIsAlignedWithTheInputAndAsLong)
{
    // An impulse at 1000 samples, in a file that is not a whole number of blocks long.
    juce::AudioBuffer<float> in (2, 20001);
    in.clear();
    in.setSample (0, 1000, 0.8f);
    in.setSample (1, 1000, -0.4f);
    writeFile (folder.getChildFile ("impulse.wav"), in, SF_FORMAT_FLOAT);

    // With only a file name given, the output goes beside it under the default name.
    const auto result = run ({ "impulse.wav" }, folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("impulse.lumora.wav: 0.42 s")) << result.output;

    SampleFormat format = 0;
    const auto out = readFile (folder.getChildFile ("impulse.lumora.wav"), &format);
    ASSERT_EQ (out.getNumSamples(), 20001);
    EXPECT_EQ (format, SF_FORMAT_FLOAT);
    EXPECT_EQ (maxDifference (in, out), 0.0f);   // Mix 0: the input, exactly, in place
}

TEST_F (RenderFixture, FullMixGivesBackAStereoSignalThatIsTheSameOnBothSides)
{
    // Both channels are identical, so the whole signal is centre, and mix 100 should hand it back
    // on both sides to within 2e-3.
    const auto in = noise (2, 48000, 5, true);
    writeFile (folder.getChildFile ("mono-ish.wav"), in, SF_FORMAT_FLOAT);

    // "100 %" is a single argument, so a value with a space and a percent sign must be accepted.
    const auto result = run ({ "mono-ish.wav", "--mix", "100 %", "-o", "centre.wav" }, folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto out = readFile (folder.getChildFile ("centre.wav"));
    EXPECT_LT (maxDifference (in, out), 2.0e-3f);
    // The correlation is printed to two decimals, so either rounding of a value close to 1 passes.
    EXPECT_TRUE (result.output.contains ("mean correlation 1.00") || result.output.contains ("mean correlation 0.99")) << result.output;
}

// For each container and format, the input is written, read back, rendered with the default
// settings, and the output must keep the format, the container and the length. For lossless cases
// it must also equal what was read back.
TEST_F (RenderFixture, EveryContainerAndSampleFormatIsKeptAndLosslessOnesRoundTripUntouched)
{
    struct Case { const char* name; SampleFormat format; bool lossless; };

    const Case cases[] = {
        { "a.wav", SF_FORMAT_PCM_U8, true }, { "b.wav", SF_FORMAT_PCM_16, true }, { "c.wav", SF_FORMAT_PCM_24, true },
        { "d.wav", SF_FORMAT_PCM_32, true }, { "e.wav", SF_FORMAT_FLOAT, true }, { "f.wav", SF_FORMAT_DOUBLE, true },
        { "g.aiff", SF_FORMAT_PCM_16, true }, { "h.aiff", SF_FORMAT_PCM_24, true }, { "i.flac", SF_FORMAT_PCM_16, true },
        { "j.flac", SF_FORMAT_PCM_24, true }, { "k.w64", SF_FORMAT_PCM_24, true }, { "l.rf64", SF_FORMAT_FLOAT, true },
        { "m.ogg", SF_FORMAT_VORBIS, false }, { "n.opus", SF_FORMAT_OPUS, false }, { "o.mp3", SF_FORMAT_MPEG_LAYER_III, false },
    };

    for (const auto& c : cases)
    {
        const auto input = folder.getChildFile (c.name);
        writeFile (input, noise (2, 48000, 7), c.format);
        juce::String inputContainer;
        // The comparison uses what the file actually holds, after quantising to its format or
        // passing through a lossy codec, not the noise that was written.
        const auto written = readFile (input, nullptr, &inputContainer);

        const auto result = run ({ c.name }, folder);
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.output;

        SampleFormat kept = 0;
        juce::String container;
        const auto output = readFile (outputFor (input), &kept, &container);
        EXPECT_EQ (kept, c.format) << c.name;
        EXPECT_EQ (container, inputContainer) << c.name;
        ASSERT_EQ (output.getNumSamples(), written.getNumSamples()) << c.name;

        // Lossy codecs re-encode on output, so only lossless cases can be required to round-trip
        // exactly.
        if (c.lossless)
            EXPECT_EQ (maxDifference (written, output), 0.0f) << c.name;
    }

    // --bits and --format change them; the name follows the container.
    ASSERT_EQ (run ({ "c.wav", "--bits", "16", "-o", "c16.wav" }, folder).exitCode, 0);
    // Without -o, --mix 100 makes the default name end in .centre, and --format flac sets the
    // extension.
    ASSERT_EQ (run ({ "e.wav", "--format", "flac", "--bits", "24", "--mix", "100" }, folder).exitCode, 0);
    SampleFormat changed = 0;
    juce::String container;
    // Only the reported format matters here; the samples are discarded.
    readFile (folder.getChildFile ("c16.wav"), &changed);
    EXPECT_EQ (changed, SF_FORMAT_PCM_16);
    readFile (folder.getChildFile ("e.centre.flac"), &changed, &container);
    EXPECT_EQ (changed, SF_FORMAT_PCM_24);
    EXPECT_EQ (container, "flac");

    // A codec's samples go into another container as that container's usual format.
    const auto fromMp3 = run ({ "o.mp3", "--format", "wav" }, folder);
    // Only the container is changed on the command line; the extension follows it, and the format
    // is checked below.
    ASSERT_EQ (fromMp3.exitCode, 0) << fromMp3.output;
    readFile (folder.getChildFile ("o.lumora.wav"), &changed, &container);
    EXPECT_EQ (changed, SF_FORMAT_FLOAT);
    EXPECT_EQ (container, "wav");
}

TEST_F (RenderFixture, WholeFilesThatDoNotStateTheirLengthRenderInFull)
{
    // Loud, then quiet: at a variable bit rate, a length guessed from the first frame's bit rate
    // and the file's size falls far short.
    auto loudThenQuiet = noise (2, 48000 * 6, 12);

    // The second half, from frame 144000 for 144000 frames, is scaled by 0.001, so the bit rate
    // drops partway through.
    for (int c = 0; c < 2; ++c)
        loudThenQuiet.applyGain (c, 48000 * 3, 48000 * 3, 0.001f);

    writeFile (folder.getChildFile ("whole.mp3"), loudThenQuiet, SF_FORMAT_MPEG_LAYER_III);
    writeFile (folder.getChildFile ("complete.ogg"), loudThenQuiet, SF_FORMAT_VORBIS);
    juce::MemoryBlock mp3, ogg;
    folder.getChildFile ("whole.mp3").loadFileAsData (mp3);
    folder.getChildFile ("complete.ogg").loadFileAsData (ogg);

    // An MP3 without its Xing frame, and an Ogg file with a tag after its last page.
    const auto unframed = withoutMpegFrame (mp3, 0);
    // Frame 0 is the Xing or Info frame, so this copy states no length anywhere.
    folder.getChildFile ("unframed.mp3").replaceWithData (unframed.getData(), unframed.getSize());
    // 128 bytes, "TAG" and 125 spaces, the size of an ID3v1 tag, appended after the last Ogg page.
    ogg.append ("TAG", 3);
    ogg.append (juce::String::repeatedString (" ", 125).toRawUTF8(), 125);
    folder.getChildFile ("tagged.ogg").replaceWithData (ogg.getData(), ogg.getSize());

    // Without the frame, nothing tells the decoder to drop its own delay and padding.
    const std::tuple<const char*, int> cases[] = { { "whole.mp3", 0 }, { "unframed.mp3", 4 * 1152 }, { "complete.ogg", 0 }, { "tagged.ogg", 0 } };

    // extra is the surplus allowed above the input's length: 4 × 1152 = 4608 frames for the MP3
    // without its Info frame, and none for the others.
    for (const auto& [name, extra] : cases)
    {
        const auto result = run ({ name, "--format", "wav" }, folder);
        ASSERT_EQ (result.exitCode, 0) << name << "\n" << result.output;

        // --format wav swaps the default name's extension for .wav.
        const auto out = readFile (outputFor (folder.getChildFile (name)).withFileExtension ("wav"));
        EXPECT_GE (out.getNumSamples(), loudThenQuiet.getNumSamples()) << name;
        EXPECT_LE (out.getNumSamples(), loudThenQuiet.getNumSamples() + extra) << name;
    }
}

// Every case must exit with 1, print one line containing its expected fragment, and leave the
// folder's file list unchanged.
TEST_F (RenderFixture, DamagedAndUnusualFilesEachGiveOneLineAndNoOutput)
{
    writeFile (folder.getChildFile ("good.flac"), noise (2, 48000, 3), SF_FORMAT_PCM_24);
    writeFile (folder.getChildFile ("good.aiff"), noise (2, 24000, 4), SF_FORMAT_PCM_24);
    writeFile (folder.getChildFile ("mono.wav"), noise (1, 4000, 2), SF_FORMAT_PCM_24);
    writeFile (folder.getChildFile ("good.ogg"), noise (2, 48000, 5), SF_FORMAT_VORBIS);
    writeFile (folder.getChildFile ("good.opus"), noise (2, 48000, 6), SF_FORMAT_OPUS);
    writeFile (folder.getChildFile ("good.mp3"), noise (2, 48000, 7), SF_FORMAT_MPEG_LAYER_III);
    writeFile (folder.getChildFile ("good.rf64"), noise (2, 4000, 8), SF_FORMAT_PCM_16);
    // Loads one of the files written above into memory, so damaged copies can be cut from it.
    auto bytesOf = [&] (const char* name) { juce::MemoryBlock b; folder.getChildFile (name).loadFileAsData (b); return b; };
    // 16-bit stereo WAV with the plain 44-byte header: the data size sits at byte 40.
    auto wavWithHeaderClaiming = [] (juce::uint32 dataBytes, int frames, int rate = 48000)
    {
        // The RIFF size is 36 + dataBytes. The fmt chunk declares PCM (1), 2 channels, the rate, a
        // byte rate of rate × 4, a block align of 4 and 16 bits; the data size is whatever is
        // claimed. A claim of 4000000000 bytes over 4-byte frames comes to the 1000000000 frames
        // in lying.wav's message.
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4); out.writeInt ((int) (36 + dataBytes)); out.write ("WAVEfmt ", 8);
        out.writeInt (16); out.writeShort (1); out.writeShort (2); out.writeInt (rate); out.writeInt (rate * 4);
        out.writeShort (4); out.writeShort (16); out.write ("data", 4); out.writeInt ((int) dataBytes);

        // frames stereo frames follow whatever the header claims, each sample in -1000 ... 999.
        for (int i = 0; i < 2 * frames; ++i)
            out.writeShort ((short) ((i * 37) % 2000 - 1000));

        return out.getMemoryBlock();
    };
    const auto flac = bytesOf ("good.flac");
    const auto aiff = bytesOf ("good.aiff");
    const auto ogg = bytesOf ("good.ogg");
    const auto opus = bytesOf ("good.opus");
    const auto mp3 = bytesOf ("good.mp3");

    auto writeBytes = [&] (const char* name, const juce::MemoryBlock& bytes) { folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()); };
    // The first n bytes; n must not exceed the block's size.
    auto firstBytes = [] (const juce::MemoryBlock& bytes, size_t n) { return juce::MemoryBlock (bytes.getData(), n); };

    // Cut off mid-data (12000 of 24000 frames of 4 bytes), mid-header, a header that claims
    // 4 GB over 96 KB of samples, that header alone, and a FLAC with a damaged stretch.
    writeBytes ("cut.wav", wavWithHeaderClaiming (24000 * 4, 12000));
    // 30 bytes end inside the fmt chunk, before any data chunk.
    writeBytes ("cut-header.wav", firstBytes (wavWithHeaderClaiming (24000 * 4, 24000), 30));
    // Half the AIFF's bytes, cutting into its samples.
    writeBytes ("cut.aiff", firstBytes (aiff, aiff.getSize() / 2));
    // 4000000000 fits a uint32 but not an int; the (int) cast keeps the same four bytes.
    writeBytes ("lying.wav", wavWithHeaderClaiming (4000000000u, 24000));
    writeBytes ("header-only.wav", wavWithHeaderClaiming (4000000000u, 0));
    auto damaged = flac;
    // 2000 bytes of 0xff written over the middle of an otherwise intact FLAC.
    std::memset (static_cast<char*> (damaged.getData()) + flac.getSize() / 2, 0xff, 2000);
    writeBytes ("damaged.flac", damaged);
    // Ogg keeps no length up front: a copy cut between two pages reads as a shorter whole file.
    writeBytes ("cut-between-pages.ogg", firstBytes (ogg, oggPageStarts (ogg).back()));
    // Cuts at 60% of each file's length.
    writeBytes ("cut-in-a-page.ogg", firstBytes (ogg, ogg.getSize() * 6 / 10));
    writeBytes ("cut-in-a-page.opus", firstBytes (opus, opus.getSize() * 6 / 10));
    writeBytes ("cut.mp3", firstBytes (mp3, mp3.getSize() * 6 / 10));
    // Headers that lie in ways that once hung the renderer, overflowed its arithmetic or passed
    // a broken file as a success.
    writeBytes ("rate-zero.wav", wavWithHeaderClaiming (4000 * 4, 4000, 0));
    // Claims no data bytes and holds none.
    writeBytes ("empty.wav", wavWithHeaderClaiming (0, 0));
    // The last Opus page claims the largest int64 granule position.
    writeBytes ("endless.opus", withLastOggGranule (opus, std::numeric_limits<juce::int64>::max()));
    // A complete, flagged stream with no audio pages.
    writeBytes ("headers-only.ogg", oggHeadersOnly (ogg));
    // A Vorbis header of a version libvorbis does not know: refused before libvorbis sees it, as
    // libvorbis leaks what it allocated when it refuses one.
    auto unknownVersion = ogg;
    // The first page's body starts after 27 header bytes and its segment table, whose length is at
    // byte 26. The Vorbis identification header begins there, and byte 7 is the first byte of its
    // 32-bit version after the type byte and "vorbis". Setting it to 1 makes the version nonzero.
    const size_t identification = 27 + static_cast<const juce::uint8*> (ogg.getData())[26];
    static_cast<juce::uint8*> (unknownVersion.getData())[identification + 7] = 1;
    // Page 0 is resealed over its own bytes, up to page 1's start, so only the version is wrong
    // and not the checksum.
    resealOggPage (unknownVersion, 0, oggPageStarts (ogg)[1]);
    writeBytes ("unknown-version.ogg", unknownVersion);
    // A page of the comment and setup headers whose checksum no longer holds: libogg drops it,
    // and libsndfile would leak as above.
    auto lostHeaderPage = ogg;
    // One byte 40 bytes into page 1 is inverted without resealing, so that page's checksum fails.
    static_cast<juce::uint8*> (lostHeaderPage.getData())[oggPageStarts (ogg)[1] + 40] ^= 0xff;
    writeBytes ("lost-header-page.ogg", lostHeaderPage);
    auto endlessRf64 = bytesOf ("good.rf64");
    writeLittleEndian (endlessRf64, 28, std::numeric_limits<juce::int64>::max());   // the ds64 chunk's data size
    writeBytes ("endless.rf64", endlessRf64);
    // An MP3 cut inside its last frame, by a byte or three, or missing a frame in the middle: its
    // Info frame's length no longer holds, and the rest would not line up with the intact file.
    for (const size_t cut : { 1, 2, 3, 200 })
        writeBytes (("cut-by-" + juce::String ((int) cut) + ".mp3").toRawUTF8(), firstBytes (mp3, mp3.getSize() - cut));
    // Frame 10 is taken out of the middle while the Info frame stays.
    writeBytes ("missing-a-frame.mp3", withoutMpegFrame (mp3, 10));
    // A frame header whose bit rate is damaged: the frame is read at another length and the
    // decoder skips to the next one, so the count of frames, and the Info frame's length, still
    // hold. Without an Info frame, garbage longer than libmpg123 resyncs over once ended the
    // stream there, seconds early.
    auto wrongBitRate = mp3;
    // Inverting bits 4 and 5 of byte 2 in frame 20's header changes its bit-rate index only.
    static_cast<juce::uint8*> (wrongBitRate.getData())[mpegFrameStart (mp3, 20) + 2] ^= 0x30;
    writeBytes ("wrong-bit-rate.mp3", wrongBitRate);
    // No Info frame, and 3000 zero bytes written from 10 bytes into frame 12.
    auto garbageInside = withoutMpegFrame (mp3, 0);
    std::memset (static_cast<char*> (garbageInside.getData()) + mpegFrameStart (garbageInside, 12) + 10, 0, 3000);
    writeBytes ("garbage-inside.mp3", garbageInside);
    const auto withoutInfo = withoutMpegFrame (mp3, 0);
    // The copy without an Info frame, with its last 100 bytes cut off.
    writeBytes ("cut-without-info.mp3", firstBytes (withoutInfo, withoutInfo.getSize() - 100));
    // A text file named as a WAV, and below it a directory with a .wav name. missing.wav among the
    // cases is never created.
    folder.getChildFile ("notes.wav").replaceWithText ("these are not samples");
    folder.getChildFile ("folder.wav").createDirectory();
    // Taken after every input exists, so a refused run must leave exactly these files.
    const auto before = filesInFolder();

    const std::tuple<const char*, const char*> cases[] = {
        { "cut.wav", "cut.wav: ends at sample 12000 of the 24000 its header promises" },
        { "cut-header.wav", "cannot read" },
        { "cut.aiff", "of the 24000 its header promises" },
        { "lying.wav", "lying.wav: ends at sample 24000 of the 1000000000 its header promises" },
        { "header-only.wav", "ends at sample 0 of the 1000000000" },
        { "damaged.flac", "damaged.flac: reading stopped at sample" },
        { "cut-between-pages.ogg", "cut-between-pages.ogg: the stream stops at sample" },
        { "cut-in-a-page.ogg", "without its end (the file is cut off or damaged)" },
        { "cut-in-a-page.opus", "without its end (the file is cut off or damaged)" },
        { "cut.mp3", "of the 48000 its header promises" },
        { "rate-zero.wav", "cannot read" },
        { "empty.wav", "empty.wav: holds no audio" },
        { "endless.opus", "endless.opus: reading stopped at sample" },
        { "headers-only.ogg", "headers-only.ogg: holds no audio" },
        { "unknown-version.ogg", "unknown-version.ogg: its Vorbis header states an unknown version" },
        { "lost-header-page.ogg", "lost-header-page.ogg: its Vorbis headers cannot be read whole" },
        { "endless.rf64", "endless.rf64: ends at sample" },
        { "cut-by-1.mp3", "of the 48000 its header promises" },
        { "cut-by-2.mp3", "of the 48000 its header promises" },
        { "cut-by-3.mp3", "of the 48000 its header promises" },
        { "cut-by-200.mp3", "of the 48000 its header promises" },
        { "missing-a-frame.mp3", "of the 48000 its header promises" },
        { "wrong-bit-rate.mp3", "wrong-bit-rate.mp3: its frames break off at byte" },
        { "garbage-inside.mp3", "garbage-inside.mp3: its frames break off at byte" },
        { "cut-without-info.mp3", "is cut short or damaged (the file is damaged)" },
        { "notes.wav", "cannot read" },
        { "folder.wav", "Is a directory" },
        { "missing.wav", "No such file or directory" },
        { "mono.wav", "1 channel; Lumora renders stereo files only" },
    };

    for (const auto& [name, message] : cases)
    {
        // --mix 100 is given, so any output written would add a .centre file and change the list
        // checked below.
        const auto result = run ({ name, "--mix", "100" }, folder);
        EXPECT_EQ (result.exitCode, 1) << name << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (message)) << name << "\n" << result.output;
        // After trimming, the output must be exactly one line: one message for the file, and
        // nothing from the decoders.
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
        EXPECT_EQ (filesInFolder(), before) << name;
    }
}

TEST_F (RenderFixture, FilesAtAbsurdButStatedRatesRenderToTheirEnd)
{
    // 1 Hz once left the summary's meter with windows of no samples (a loop without end); 2.8 MHz
    // once asked the frame engine for gigabytes.
    for (const int rate : { 1, 2822400 })
    {
        // The same expression builds the output name below, with .centre inserted.
        const auto name = "rate-" + juce::String (rate) + ".wav";
        // The rate also serves as the noise seed.
        const auto input = noise (2, 6000, rate);
        writeFile (folder.getChildFile (name), input, SF_FORMAT_FLOAT, rate);

        const auto result = run ({ name, "--mix", "100", "--lpf", "8k" }, folder);
        ASSERT_EQ (result.exitCode, 0) << rate << "\n" << result.output;
        const auto out = readFile (folder.getChildFile ("rate-" + juce::String (rate) + ".centre.wav"));
        // The output must have as many frames as the input at both rates.
        EXPECT_EQ (out.getNumSamples(), input.getNumSamples()) << rate;
    }
}

TEST_F (RenderFixture, OutOfRangeValuesAreNotedAndIntegerClippingIsReported)
{
    // Identical channels peak near 0.25; × 3.5 gives about 0.875, which is 20·log10 0.875 ≈ −1.2
    // dBFS.
    auto loud = noise (2, 20000, 6, true);
    loud.applyGain (3.5f);   // peaks near -1 dBFS: +12 dB takes them well past full scale
    writeFile (folder.getChildFile ("loud.wav"), loud, SF_FORMAT_PCM_24);

    // Both values are out of range. The messages show that --mix 500 is clamped to 100, and that
    // --hpf -5 is read as 5, which is below 25 Hz, so the filter is turned off.
    const auto clamped = run ({ "loud.wav", "--mix", "500", "--hpf", "-5", "-o", "clamped.wav" }, folder);
    ASSERT_EQ (clamped.exitCode, 0) << clamped.output;
    EXPECT_TRUE (clamped.output.contains ("--mix 500 reads as 500, outside -100 ... 100 %: used 100 %")) << clamped.output;
    EXPECT_TRUE (clamped.output.contains ("--hpf -5 reads as 5, outside 25 Hz ... 16 kHz: used Off")) << clamped.output;

    // +12 dB is about × 3.98, taking peaks near 3.5, past the 24-bit integer full scale of the
    // input's format. The tool must count the clipped samples and suggest lower output or float
    // samples.
    const auto clipped = run ({ "loud.wav", "--output", "+12", "-o", "clipped.wav" }, folder);
    ASSERT_EQ (clipped.exitCode, 0) << clipped.output;
    EXPECT_TRUE (clipped.output.contains ("samples clipped at full scale (24-bit): lower --output by")) << clipped.output;
    EXPECT_TRUE (clipped.output.contains ("--bits 32f")) << clipped.output;

    // With 32-bit float samples, values beyond full scale are stored as they are, so no clipping
    // is reported.
    const auto floats = run ({ "loud.wav", "--output", "+12", "--bits", "32f", "-o", "floats.wav" }, folder);
    EXPECT_FALSE (floats.output.contains ("clipped")) << floats.output;
}

TEST_F (RenderFixture, CommandLineMistakesAreRefusedBeforeAnythingRenders)
{
    writeFile (folder.getChildFile ("stereo.wav"), noise (2, 4000, 1), SF_FORMAT_PCM_24);
    folder.getChildFile ("a").createDirectory();
    writeFile (folder.getChildFile ("a/song.wav"), noise (2, 4000, 2), SF_FORMAT_PCM_24);
    writeFile (folder.getChildFile ("song.wav"), noise (2, 4000, 3), SF_FORMAT_PCM_24);
    folder.getChildFile ("taken.wav").replaceWithText ("keep me");
    const auto before = filesInFolder();

    // Each case gives arguments, the exit code and a fragment of the message. Most argument errors
    // give 2; a missing plug-in, an existing output without --force, and FLAC with float bits give
    // 1.
    const std::tuple<juce::StringArray, int, const char*> cases[] = {
        { { "--mix", "100" }, 2, "no input files" },
        { { "stereo.wav", "--mix", "loud" }, 2, "cannot read --mix" },
        { { "stereo.wav", "--hpf", "high" }, 2, "cannot read --hpf" },
        { { "stereo.wav", "--bits", "12" }, 2, "--bits takes" },
        { { "stereo.wav", "--format", "mod" }, 2, "--format takes" },
        { { "stereo.wav", "--frobnicate" }, 2, "unknown option" },
        { { "stereo.wav", "--stems", "--mix", "50" }, 2, "--stems writes both" },
        { { "stereo.wav", "song.wav", "-o", "one.wav" }, 2, "-o names a file" },
        { { "song.wav", "a/song.wav", "-o", "out/", "--force" }, 2, "would both be written to" },
        { { "stereo.wav", "--demo" }, 2, "--demo takes no input files" },
        { { "stereo.wav", "--plugin", "Nowhere.vst3" }, 1, "no such plug-in" },
        { { "stereo.wav", "-o", "taken.wav" }, 1, "exists (use --force" },
        { { "stereo.wav", "-o", "stereo.wav", "--force" }, 2, "is never overwritten" },
        { { "stereo.wav", "-o", "x.wav", "--format", "flac" }, 2, "--format says flac" },
        { { "stereo.wav", "--format", "flac", "--bits", "32f" }, 1, "FLAC cannot store 32-bit float samples (use --bits 8, 16, 24" },
        { { "stereo.wav", "--centre-width", "55/45" }, 2, "add --method refined" },
        { { "stereo.wav", "--method", "refined", "--centre-width", "51/49" }, 2, "from 52/48 to 80/20 or a level difference from 0.7 to 12.0 dB, not \"51/49\"" },
        { { "stereo.wav", "--method", "refined", "--centre-width", "12.1dB" }, 2, "from 52/48 to 80/20" },
        { { "stereo.wav", "--method", "refined", "--centre-width", "60" }, 2, "from 52/48 to 80/20" },
        { { "stereo.wav", "--method", "refined", "--pan", "95/5" }, 2, "from 10/90 to 90/10, not \"95/5\"" },
        { { "stereo.wav", "--method", "refined", "--pan", "30/60" }, 2, "--pan takes a pan position" },
    };

    for (const auto& [args, exitCode, message] : cases)
    {
        const auto result = run (args, folder);
        EXPECT_EQ (result.exitCode, exitCode) << args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (message)) << args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
        // Nothing may be written for any refused command line, even with --force.
        EXPECT_EQ (filesInFolder(), before) << args.joinIntoString (" ");
    }

    // Without --force, the existing taken.wav keeps its contents.
    EXPECT_EQ (folder.getChildFile ("taken.wav").loadFileAsString(), "keep me");

    // -- ends the options; -o DIR/ creates the folder.
    folder.getChildFile ("stereo.wav").copyFileTo (folder.getChildFile ("-odd.wav"));
    // -- ends the options, so "-odd.wav" is read as an input rather than as -o. The trailing slash
    // names a folder, which is created with its parent.
    const auto dashed = run ({ "--mix", "100", "-o", "new/folder/", "--", "-odd.wav" }, folder);
    EXPECT_EQ (dashed.exitCode, 0) << dashed.output;
    // Mix 100 gives the .centre suffix in the new folder.
    EXPECT_TRUE (folder.getChildFile ("new/folder/-odd.centre.wav").existsAsFile()) << dashed.output;
}

TEST (RenderOptions, ACentreWidthReadsTheSameAsAPanPositionOrAsItsLevelDifference)
{
    // Parses a command line in this process and returns the centre width it sets.
    const auto widthFor = [] (const juce::String& text)
    {
        render::Options options;
        const auto parsed = render::parseOptions ({ "in.wav", "--method", "refined", "--centre-width", text }, options);
        EXPECT_TRUE (parsed.wasOk()) << text << ": " << parsed.getErrorMessage();
        return options.centreWidth;
    };

    // 20·log10 (60/40) = 3.52 dB, and so on (to two decimals); either side is the same width.
    const std::tuple<const char*, const char*, const char*, double> cases[] {
        { "60/40", "40/60", "3.52dB", 0.2 },
        { "52/48", "48/52", "0.7 dB", 0.04 },
        { "80/20", "20/80", "12.04dB", 0.6 },
    };

    // Each width is the difference between the two shares: 60/40 gives 0.6 − 0.4 = 0.2, and
    // mirroring a pan gives the same width.
    for (const auto& [pan, mirrored, level, width] : cases)
    {
        EXPECT_NEAR (widthFor (pan), width, 1.0e-9) << pan;
        EXPECT_NEAR (widthFor (mirrored), width, 1.0e-9) << mirrored;
        // The level forms are rounded, e.g. 20·log10 (52/48) ≈ 0.695 dB written as 0.7, so they
        // match only to within 1e-3.
        EXPECT_NEAR (widthFor (level), width, 1.0e-3) << level;
    }
}

TEST_F (RenderFixture, StemsComeFromOnePassAddUpToTheInputAndEqualTheirOwnRenders)
{
    // A common part and a different one on each side, so that both stems have something in them.
    auto song = noise (2, 60000, 8);
    // Identical on both sides, so it is centre material added over the independent noise.
    const auto common = noise (2, 60000, 9, true);

    for (int c = 0; c < 2; ++c)
        song.addFrom (c, 0, common, c, 0, song.getNumSamples());

    writeFile (folder.getChildFile ("song.wav"), song, SF_FORMAT_FLOAT);
    // The file holds floats, so this is the same signal as written, read back through the same
    // path as the outputs.
    const auto in = readFile (folder.getChildFile ("song.wav"));
    // −3 dB is a factor of about 0.708, matching --output -3.
    const float gain = juce::Decibels::decibelsToGain (-3.0f);

    for (const juce::String method : { "rule", "refined" })
    {
        SCOPED_TRACE (method.toStdString());
        const juce::StringArray settings { "--method", method, "--hpf", "150", "--lpf", "7k", "--output", "-3" };

        auto stems = settings;
        // With --stems and a folder for -o, both song.centre.wav and song.without-centre.wav are
        // written there in one run.
        stems.addArray ({ "song.wav", "--stems", "-o", method + "-stems/" });
        const auto result = run (stems, folder);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto centre = readFile (folder.getChildFile (method + "-stems/song.centre.wav"));
        const auto rest = readFile (folder.getChildFile (method + "-stems/song.without-centre.wav"));
        float worst = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (centre.getSample (c, i) + rest.getSample (c, i) - gain * in.getSample (c, i)));

        // The two stems must add back up to the input at the output gain, to within 1e-6 per
        // sample.
        EXPECT_LT (worst, 1.0e-6f);
        // The peak of channel 0 over the whole file: each stem must carry real signal, or the sum
        // test would say little.
        EXPECT_GT (centre.getMagnitude (0, 0, in.getNumSamples()), 0.05f);
        EXPECT_GT (rest.getMagnitude (0, 0, in.getNumSamples()), 0.05f);

        // A single render at mix 100 or −100 must be bit-identical to the matching stem from the
        // combined pass.
        for (const auto& [mix, name] : { std::pair { "100", "song.centre.wav" }, std::pair { "-100", "song.without-centre.wav" } })
        {
            auto single = settings;
            single.addArray ({ "song.wav", "--mix", mix, "-o", method + "-single/" });
            ASSERT_EQ (run (single, folder).exitCode, 0);
            EXPECT_EQ (maxDifference (readFile (folder.getChildFile (method + "-single/" + name)),
                                      readFile (folder.getChildFile (method + "-stems/" + name))), 0.0f) << name;
        }
    }
}

TEST_F (RenderFixture, RefinedMethodKeepsTheCentreAlignedAndLeavesPartlyPannedPartsOut)
{
    // A centred tone from 0.2 s, and a different tone panned 70/30 throughout: the refined centre
    // keeps the first, in place, and leaves the second out; the rule lets more of it through.
    constexpr int length = 88200;
    // centreTruth holds only the centred tone, as the reference for the centre output.
    juce::AudioBuffer<float> in (2, length), centreTruth (1, length);

    for (int i = 0; i < length; ++i)
    {
        // The centred tone starts at sample 8820 and appears equally in both channels.
        const float centred = i >= 8820 ? 0.3f * std::sin (0.0627f * (float) i) : 0.0f;
        // The second tone goes 0.7 to the left and 0.3 to the right.
        const float panned = 0.4f * std::sin (0.0411f * (float) i);
        centreTruth.setSample (0, i, centred);
        in.setSample (0, i, centred + 0.7f * panned);
        in.setSample (1, i, centred + 0.3f * panned);
    }

    writeFile (folder.getChildFile ("panned.wav"), in, SF_FORMAT_FLOAT);

    auto errorOf = [&] (const juce::String& method)
    {
        const auto result = run ({ "panned.wav", "--method", method, "--mix", "100", "-o", method + ".wav" }, folder);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        const auto out = readFile (folder.getChildFile (method + ".wav"));
        double error = 0.0, truth = 0.0;

        // 4410 frames are skipped at each end, and only the left channel is measured.
        for (int i = 4410; i < length - 4410; ++i)   // away from the ends of the file
        {
            error += std::pow (out.getSample (0, i) - centreTruth.getSample (0, i), 2.0);
            truth += std::pow (centreTruth.getSample (0, i), 2.0);
        }

        // A signal-to-distortion ratio: 10·log10 of truth energy over error energy. Error energy
        // one tenth of the truth gives 10 dB.
        return 10.0 * std::log10 (truth / error);   // the centre's SDR, dB
    };

    const double refined = errorOf ("refined"), rule = errorOf ("rule");
    // Refined must reach 10 dB and beat the rule by more than 3 dB.
    EXPECT_GT (refined, 10.0);
    EXPECT_GT (refined, rule + 3.0);
}

TEST_F (RenderFixture, RefinedCentreFallsSilentWithTheCentre)
{
    // A centred note with overtones, half a second on and half off, over a different noise on each
    // side. Between the notes the rule's centre holds what the noise has in common by chance; the
    // refined centre lets little of it through, and keeps the notes at their level.
    constexpr int length = 96000 * 3, period = 48000;
    // Independent noise per channel, scaled below by 0.3.
    auto in = noise (2, length, 21);
    juce::AudioBuffer<float> truth (1, length);

    for (int i = 0; i < length; ++i)
    {
        // The note sounds for the first half of each 48000-frame period and is silent for the
        // second.
        const bool sounding = (i % period) < period / 2;
        float note = 0.0f;

        // 8 harmonics at amplitude 0.15 / h.
        for (int h = 1; h <= 8; ++h)
            note += 0.15f / (float) h * std::sin (0.0457f * (float) (h * i));

        truth.setSample (0, i, sounding ? note : 0.0f);

        // The note is added identically to both channels over the scaled noise, so it is pure
        // centre.
        for (int c = 0; c < 2; ++c)
            in.setSample (c, i, 0.3f * in.getSample (c, i) + truth.getSample (0, i));
    }

    writeFile (folder.getChildFile ("notes.wav"), in, SF_FORMAT_FLOAT);

    // The centre's level in dB over the middles of the notes (sounding) or of the gaps.
    auto levelsOf = [&] (const juce::AudioBuffer<float>& centre, bool sounding)
    {
        double power = 0.0;

        // One window of period / 4 = 12000 frames per period, starting 6000 frames into a note or
        // 30000 into its period for a gap, and starting before length − period. Here that gives 5
        // windows each: 6000, 54000, …, 198000 for notes. Their squared RMS values are summed,
        // then converted to dB.
        for (int start = sounding ? period / 8 : period / 2 + period / 8; start < length - period; start += period)
            power += std::pow (centre.getRMSLevel (0, start, period / 4), 2.0);

        return 10.0 * std::log10 (power);
    };

    std::map<juce::String, juce::AudioBuffer<float>> centres;

    for (const juce::String method : { "rule", "refined" })
    {
        const auto result = run ({ "notes.wav", "--method", method, "--mix", "100", "-o", method + ".wav" }, folder);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        centres[method] = readFile (folder.getChildFile (method + ".wav"));
    }

    // Between notes, refined's centre must be more than 10 dB quieter than the rule's.
    EXPECT_LT (levelsOf (centres["refined"], false), levelsOf (centres["rule"], false) - 10.0);
    // During notes, refined's centre must stay within 1 dB of the note's own level.
    EXPECT_NEAR (levelsOf (centres["refined"], true), levelsOf (truth, true), 1.0);
}

TEST_F (RenderFixture, NearlyMonoMaterialStaysInTheCentre)
{
    // A voice-like tone the same on both sides but for a 0.1 dB level difference and a little
    // independent noise on each (dither, a codec): both methods keep it in the centre.
    constexpr int length = 88200;
    juce::AudioBuffer<float> in (2, length);
    juce::Random random (3);

    for (int i = 0; i < length; ++i)
    {
        // A tone with a slow envelope between 0.2 and 1.0 of 0.5.
        const float voice = 0.5f * std::sin (0.0427f * (float) i) * (0.6f + 0.4f * std::sin (0.0003f * (float) i));
        in.setSample (0, i, voice + 1.0e-5f * (random.nextFloat() - 0.5f));
        // 20·log10 0.9886 ≈ −0.1 dB on the right, and ±5e-6 independent noise on each side.
        in.setSample (1, i, 0.9886f * voice + 1.0e-5f * (random.nextFloat() - 0.5f));
    }

    writeFile (folder.getChildFile ("mono.wav"), in, SF_FORMAT_FLOAT);

    for (const juce::String method : { "rule", "refined" })
    {
        // With mix −100 the centre is removed. The RMS left in the left channel, excluding 4410
        // frames at each end, must be under 2% of the input's.
        const auto result = run ({ "mono.wav", "--method", method, "--mix", "-100", "-o", method + ".wav" }, folder);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto removed = readFile (folder.getChildFile (method + ".wav"));

        // What is left with the centre removed: the level difference's share and no more.
        EXPECT_LT (removed.getRMSLevel (0, 4410, length - 8820), 0.02f * in.getRMSLevel (0, 4410, length - 8820)) << method;
    }
}

TEST_F (RenderFixture, SeveralJobsGiveTheSameFilesAsOne)
{
    juce::StringArray inputs;

    for (int k = 0; k < 5; ++k)
    {
        // Even k are WAV and odd k FLAC; each file has a different length and seed.
        const auto name = "in" + juce::String (k) + (k % 2 == 0 ? ".wav" : ".flac");
        writeFile (folder.getChildFile (name), noise (2, 30000 + 777 * k, 20 + k), SF_FORMAT_PCM_24);
        inputs.add (name);
    }

    for (const auto& [jobs, out] : { std::pair { "1", "one/" }, std::pair { "3", "three/" } })
    {
        auto args = inputs;
        // The same inputs and settings with 1 and with 3 jobs, each run writing into its own
        // folder.
        args.addArray ({ "--mix", "70", "--jobs", jobs, "-o", out });
        const auto result = run (args, folder);
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    for (const auto& name : inputs)
    {
        // Mix 70 gives the .centre suffix, and the container keeps its extension.
        const auto rendered = juce::File (name).getFileNameWithoutExtension() + ".centre" + juce::File (name).getFileExtension();
        // Files must be byte-identical, not only equal in samples.
        EXPECT_TRUE (folder.getChildFile ("one/" + rendered).hasIdenticalContentTo (folder.getChildFile ("three/" + rendered))) << rendered;
    }
}

namespace
{
    // Renders in this process, as a job does, on as many threads as given (one: reading,
    // processing and writing take turns, as when every core renders a file); a failure's reason, or "".
    juce::String renderHere (const juce::StringArray& args, int threads)
    {
        // A parse failure returns its message; success returns "", the message of an ok Result.
        render::Options options;

        if (const auto parsed = render::parseOptions (args, options); parsed.failed())
            return parsed.getErrorMessage();

        // The -o folder is created before rendering.
        options.output.createDirectory();
        render::UncommittedOutputs outputs;
        render::Summary summary;
        auto result = juce::Result::ok();
        // The task arena limits the work inside execute to threads threads. Only the first input
        // is rendered, and the two {} arguments are passed empty.
        tbb::task_arena (threads).execute ([&] { result = render::renderFileUncommitted (options, options.inputs[0], summary, outputs, {}, {}); });

        // Outputs are committed only when the render succeeded; a failure leaves them uncommitted.
        if (result.wasOk())
            result = outputs.commit();

        return result.getErrorMessage();
    }
}

TEST_F (RenderFixture, ReadingAndWritingInTurnGivesTheSameFilesAsBesideTheProcessing)
{
    const auto input = folder.getChildFile ("song.flac");
    writeFile (input, noise (2, 100000, 40), SF_FORMAT_PCM_24);

    // The same file is rendered with 3 threads and with 1, into separate folders, and neither run
    // may fail.
    for (const auto& [out, threads] : { std::pair { "beside/", 3 }, std::pair { "inline/", 1 } })
        ASSERT_EQ (renderHere ({ input.getFullPathName(), "--stems", "-o", folder.getFullPathName() + "/" + out }, threads), "");

    // Both stems must be byte-identical between the two runs.
    for (const auto* name : { "song.centre.flac", "song.without-centre.flac" })
        EXPECT_TRUE (folder.getChildFile ("beside").getChildFile (name).hasIdenticalContentTo (folder.getChildFile ("inline").getChildFile (name))) << name;
}

namespace
{
    /** Starts the renderer in cwd, sends it a signal once its unnamed output file is open (seen
        in /proc), and returns its exit code, or 128 + the signal that ended it. */
    int renderAndSignal (const juce::StringArray& args, const juce::File& cwd, int signalNumber)
    {
        // argv's pointers point into strings, which must stay unchanged until execv.
        std::vector<std::string> strings { renderTool.getFullPathName().toStdString() };

        for (const auto& a : args)
            strings.push_back (a.toStdString());

        std::vector<char*> argv;

        for (auto& s : strings)
            argv.push_back (s.data());

        argv.push_back (nullptr);

        // The child goes to cwd, silences its output and replaces itself with the tool. Exit codes
        // 99 and 98 mark a failed chdir or exec; neither equals 128 + a signal.
        const pid_t pid = fork();

        if (pid == 0)
        {
            if (chdir (cwd.getFullPathName().toRawUTF8()) != 0)
                _exit (99);

            const int quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, STDOUT_FILENO);
            dup2 (quiet, STDERR_FILENO);
            execv (argv[0], argv.data());
            _exit (98);
        }

        // Polls /proc/pid/fd every 2 ms, for up to 20 s, for a descriptor whose target begins with
        // cwd + "/#".
        const auto fdFolder = juce::File ("/proc/" + juce::String (pid) + "/fd");
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        bool writing = false;

        while (! writing && juce::Time::getMillisecondCounter() < deadline)
        {
            for (const auto& fd : fdFolder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
                writing = writing || fd.getLinkedTarget().getFullPathName().startsWith (cwd.getFullPathName() + "/#");

            juce::Thread::sleep (2);
        }

        EXPECT_TRUE (writing) << "the output was never opened as an unnamed file";
        // The signal is sent whether or not the output was seen, so a missed window also shows in
        // the exit code.
        kill (pid, signalNumber);
        int status = 0;
        waitpid (pid, &status, 0);
        // A normal exit gives its status; death by a signal gives 128 + its number, as shells
        // report it.
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
}

TEST_F (RenderFixture, EverySignalLeavesTheFolderAsItWas)
{
    // Long enough in small blocks to be caught midway.
    writeFile (folder.getChildFile ("long.wav"), noise (2, 48000 * 60, 30), SF_FORMAT_PCM_16);
    const auto before = filesInFolder();

    // SIGKILL cannot be caught, yet the folder must still match afterwards.
    for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGKILL })
    {
        // --block 8 over 60 s of audio makes the render long enough to be caught midway.
        EXPECT_EQ (renderAndSignal ({ "long.wav", "--mix", "100", "--block", "8" }, folder, s), 128 + s) << strsignal (s);
        // No output, temporary or partial, may remain after any of the signals.
        EXPECT_EQ (filesInFolder(), before) << strsignal (s);
    }
}

TEST_F (RenderFixture, AFullDiskIsNamedAndLeavesNothing)
{
    const auto small = folder.getChildFile ("small");
    small.createDirectory();

    // Mounting needs privileges; without them the test is skipped rather than failed.
    if (mount ("tmpfs", small.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror (errno);

    // 240000 × 2 × 3 bytes = 1440000 bytes of 24-bit samples, far more than the 64 KB the tmpfs
    // holds.
    writeFile (folder.getChildFile ("song.wav"), noise (2, 240000, 31), SF_FORMAT_PCM_24);

    // One output, and two with a writer each: the one that fails first stops the other.
    for (const auto& args : { juce::StringArray { "song.wav", "-o", "small/" },
                              juce::StringArray { "song.wav", "--stems", "-o", "small/" } })
    {
        const auto result = run (args, folder);
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains ("No space left on device")) << result.output;
        // Nothing may remain on the small disk, not even a partial file.
        EXPECT_EQ (small.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
    }

    // The same with reading and writing on the processing's thread.
    for (bool stems : { false, true })
    {
        // The same two runs in this process.
        juce::StringArray args { folder.getChildFile ("song.wav").getFullPathName(), "-o", small.getFullPathName() + "/" };

        if (stems)
            args.add ("--stems");

        EXPECT_TRUE (renderHere (args, false).contains ("No space left on device"));
        EXPECT_EQ (small.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0);
    }

    // Unmounted before the fixture removes the folder.
    umount (small.getFullPathName().toRawUTF8());
}

TEST_F (RenderFixture, SeveralInputsInOneCallAndTheHelpPage)
{
    writeFile (folder.getChildFile ("one.wav"), noise (2, 3000, 1), SF_FORMAT_PCM_16);
    writeFile (folder.getChildFile ("two.aiff"), noise (2, 3000, 2), SF_FORMAT_PCM_24);

    // Options may come before the inputs, and two inputs in one call each get their own output.
    const auto result = run ({ "--mix", "-100", "one.wav", "two.aiff" }, folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (folder.getChildFile ("one.without-centre.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("two.without-centre.aiff").existsAsFile());

    // A pipe is read in order, to the same result.
    juce::ChildProcess shell;
    // Process substitution feeds the file through a pipe, so the tool reads /dev/stdin without
    // being able to seek. bash's $1 and $2 carry the folder and the tool's path.
    ASSERT_TRUE (shell.start (juce::StringArray { "bash", "-c", "cd \"$1\" && \"$2\" --mix -100 /dev/stdin -o piped.wav < <(cat one.wav)",
                                                  "bash", folder.getFullPathName(), renderTool.getFullPathName() }));
    const auto pipedOutput = shell.readAllProcessOutput();
    ASSERT_EQ (shell.getExitCode(), 0u) << pipedOutput;
    // The piped render must equal the render of the same file read from disk.
    EXPECT_EQ (maxDifference (readFile (folder.getChildFile ("piped.wav")), readFile (folder.getChildFile ("one.without-centre.wav"))), 0.0f);

    const auto help = run ({ "--help" }, folder);
    EXPECT_EQ (help.exitCode, 0);

    // Each section heading, and the --plugin option, must appear in the help text.
    for (const char* section : { "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "--plugin" })
        EXPECT_TRUE (help.output.contains (section)) << section;
}

TEST_F (RenderFixture, EveryBlockLengthAndEitherEngineGiveThePluginsSamplesFromTheFilesFirstSample)
{
    const auto in = noise (2, 30000, 9);
    writeFile (folder.getChildFile ("mix.wav"), in, SF_FORMAT_FLOAT);

    // The processor as a host plays it with a session's settings restored before it prepares,
    // from the file's first sample, in blocks of another length again.
    auto played = [&] (float mix)
    {
        // A fresh processor each time, with its parameters set before prepareToPlay.
        LumoraAudioProcessor processor;
        const std::pair<const char*, float> values[] = { { "MIX", mix }, { "HPF", 150.0f }, { "LPF", 6000.0f }, { "OUTPUT", -2.0f } };

        // setValueNotifyingHost takes a value in 0 ... 1, so each plain value is converted first.
        // An id the processor lacks is skipped.
        for (const auto& [id, value] : values)
            if (auto* parameter = processor.mParameters.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        constexpr int block = 1000;
        processor.prepareToPlay (48000.0, block);
        const int latency = processor.getLatencySamples();
        // Rounds input + latency + one block down to whole blocks. With latency 0: (30000 + 1000)
        // / 1000 × 1000 = 31000. The result always exceeds input + latency, so the delayed last
        // sample is produced.
        juce::AudioBuffer<float> stream (2, (in.getNumSamples() + latency + block) / block * block);
        stream.clear();

        for (int c = 0; c < 2; ++c)
            stream.copyFrom (c, 0, in, c, 0, in.getNumSamples());

        juce::MidiBuffer midi;

        for (int offset = 0; offset < stream.getNumSamples(); offset += block)
        {
            // Each piece views the stream in place, so the processed block overwrites its input.
            juce::AudioBuffer<float> piece (stream.getArrayOfWritePointers(), 2, offset, block);
            processor.processBlock (piece, midi);
        }

        juce::AudioBuffer<float> aligned (2, in.getNumSamples());

        // Skipping latency frames at the start lines the output up with the input's first sample.
        for (int c = 0; c < 2; ++c)
            aligned.copyFrom (c, 0, stream, c, latency, in.getNumSamples());

        return aligned;
    };

    // References from the host-style play in 1000-frame blocks: the centre, everything but the
    // centre, and mix 80.
    const auto centre = played (100.0f), withoutCentre = played (-100.0f), blended = played (80.0f);
    const juce::StringArray settings { "--hpf", "150 Hz", "--lpf", "6k", "--output", "-2" };
    int renders = 0;

    // Each call gets a new name. With --stems, -o names a folder; otherwise a .wav file, whose
    // child file the caller opens by adding the extension.
    auto render = [&] (juce::StringArray args)
    {
        const auto name = "out" + juce::String (++renders);
        args.addArray (settings);
        args.addArray ({ "mix.wav", "-o", args.contains ("--stems") ? name + "/" : name + ".wav" });
        const auto result = run (args, folder);
        EXPECT_EQ (result.exitCode, 0) << args.joinIntoString (" ") << "\n" << result.output;
        return folder.getChildFile (name);
    };

    // Every block length, from 1 to 8192 frames, must give samples bit-identical to the reference.
    for (const char* block : { "1", "64", "333", "512", "4096", "8192" })
    {
        EXPECT_EQ (maxDifference (readFile (render ({ "--mix", "80", "--block", block }).withFileExtension ("wav")), blended), 0.0f) << block;

        const auto stems = render ({ "--stems", "--block", block });
        EXPECT_EQ (maxDifference (readFile (stems.getChildFile ("mix.centre.wav")), centre), 0.0f) << block;
        EXPECT_EQ (maxDifference (readFile (stems.getChildFile ("mix.without-centre.wav")), withoutCentre), 0.0f) << block;
    }

    const auto lv2Bundle = vst3Bundle.getParentDirectory().getSiblingFile ("LV2/Lumora.lv2");

    for (const auto& bundle : { vst3Bundle, lv2Bundle })
    {
        for (const char* block : { "256", "4096" })
        {
            // --plugin hosts the built bundle instead of the built-in processor, and must give the
            // same samples.
            const auto hosted = render ({ "--mix", "80", "--block", block, "--plugin", bundle.getFullPathName() });
            EXPECT_EQ (maxDifference (readFile (hosted.withFileExtension ("wav")), blended), 0.0f) << block << " " << bundle.getFileName();
        }
    }

    // The reference must not be near silence, or equal samples would prove little.
    EXPECT_GT (blended.getMagnitude (0, blended.getNumSamples()), 0.05f);
}

TEST_F (RenderFixture, BypassGivesBackTheInputThroughEitherBundle)
{
    const auto in = noise (2, 20000, 4);
    writeFile (folder.getChildFile ("in.wav"), in, SF_FORMAT_FLOAT);
    const auto lv2Bundle = vst3Bundle.getParentDirectory().getSiblingFile ("LV2/Lumora.lv2");

    for (const auto& plugin : { vst3Bundle, lv2Bundle })
    {
        // --force lets each bundle's run replace out.wav left by the one before.
        const auto result = run ({ "in.wav", "--mix", "100", "--bypass", "--force", "-o", "out.wav",
                                   "--plugin", plugin.getFullPathName() }, folder);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // Despite --mix 100, bypass must give back the input exactly.
        EXPECT_EQ (maxDifference (in, readFile (folder.getChildFile ("out.wav"))), 0.0f) << plugin.getFileName();
    }
}

TEST_F (RenderFixture, DemoReportsWhereEachPartWent)
{
    // --demo-folder writes the demo mix and its two parts into the named folder.
    const auto result = run ({ "--demo-folder", "demo" }, folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (const char* name : { "demo/mix.wav", "demo/mix.centre.wav", "demo/mix.without-centre.wav" })
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    EXPECT_TRUE (result.output.contains ("melody, centred")) << result.output;
}

TEST (OutputWindow, ALengthNearTheInt64LimitNeitherOverflowsNorEndsTheOutput)
{
    // What an Ogg stream whose last granule states 2^63 - 1 gives, less the pre-skip.
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    // Judging by the expectations: 4095 frames are skipped at the start, and the stated end lies
    // close to the int64 limit.
    const lumora::render::OutputWindow window { 4095, largest - 312 };

    // 4095 + (largest − 312) would pass the int64 limit; the remaining count must stop at largest
    // instead.
    EXPECT_EQ (window.remainingFrom (0), largest);
    // In a block starting at 0, the first 4095 frames lie before the window and the rest of the
    // 8192 within it.
    EXPECT_EQ (window.within (0, 8192), (std::pair<int, int> { 4095, 8192 }));
    // A block far past the start lies wholly in the window.
    EXPECT_EQ (window.within (1 << 20, 512), (std::pair<int, int> { 0, 512 }));
    // 2^40 frames come nowhere near the stated end, so it is not covered.
    EXPECT_FALSE (window.isCoveredBy (juce::int64 (1) << 40));
}

TEST_F (RenderFixture, AnMp3BehindAnId3TagReadsAsWithoutItEvenWhenTheTagIsDamaged)
{
    // libmpg123 will not parse an ID3v2 tag whose flags it does not know, and once took the frame
    // after such a tag (the Info frame, with the encoder's delay) for audio: 1,536 samples too many.
    writeFile (folder.getChildFile ("plain.mp3"), noise (2, 48000, 9), SF_FORMAT_MPEG_LAYER_III);
    juce::MemoryBlock mp3;
    folder.getChildFile ("plain.mp3").loadFileAsData (mp3);
    const auto plain = readFile (folder.getChildFile ("plain.mp3"));
    // The plain file's own length is the reference every tagged copy must match.
    ASSERT_EQ (plain.getNumSamples(), 48000);

    // In version 4, the damaged flags also claim a footer that is not there.
    for (const auto& [version, flags] : { std::pair (3, 0x00), std::pair (3, 0xff), std::pair (4, 0xff) })
    {
        juce::MemoryOutputStream tagged;
        // A TIT2 frame: 4-byte id, size 6, two flag bytes, then a zero encoding byte and "title" —
        // 16 bytes in all.
        const char frame[] = "TIT2\0\0\0\6\0\0\0title";
        // 16 bytes of frame and 100 bytes of zero padding: a tag body of 116 bytes.
        const int size = (int) sizeof (frame) - 1 + 100;
        tagged.write ("ID3", 3);
        tagged.writeByte ((char) version);
        tagged.writeByte (0);
        // Flags 0x00 or 0xff; with version 4, 0xff also claims a footer that is not there.
        tagged.writeByte ((char) flags);

        // The size in four bytes of 7 bits each, high first, so 116 becomes 0, 0, 0, 116.
        for (const int shift : { 21, 14, 7, 0 })
            tagged.writeByte ((char) ((size >> shift) & 0x7f));

        tagged.write (frame, sizeof (frame) - 1);
        tagged.writeRepeatedByte (0, 100);
        tagged.write (mp3.getData(), mp3.getSize());

        const auto file = folder.getChildFile ("tagged-" + juce::String (version) + "-" + juce::String (flags) + ".mp3");
        file.replaceWithData (tagged.getData(), tagged.getDataSize());
        const auto read = readFile (file);
        // The tagged copy must decode to the same length as the plain file.
        ASSERT_EQ (read.getNumSamples(), plain.getNumSamples()) << "flags " << flags;

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (read.getReadPointer (c), plain.getReadPointer (c), sizeof (float) * (size_t) plain.getNumSamples()), 0)
                << "flags " << flags;

        // --force lets each case replace out.wav from the one before.
        const auto result = run ({ file.getFileName(), "--mix", "100", "-o", "out.wav", "--force" }, folder);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_FALSE (result.output.contains ("ID3")) << "the decoder's own warnings stay quiet: " << result.output;
    }
}
