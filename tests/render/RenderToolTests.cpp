#include <gtest/gtest.h>

#include "AudioFiles.h"

namespace
{
    using lumora::render::SampleFormat;

    const juce::File renderTool (LUMORA_RENDER_TOOL);
    const juce::File vst3Bundle (LUMORA_ARTEFACTS_DIR "/VST3/Lumora.vst3");

    struct Run
    {
        int exitCode;
        juce::String output;
    };

    Run run (juce::StringArray args, const juce::File& cwd)
    {
        args.insert (0, renderTool.getFullPathName());
        juce::ChildProcess process;
        const auto previous = juce::File::getCurrentWorkingDirectory();
        cwd.setAsCurrentWorkingDirectory();
        const bool started = process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        previous.setAsCurrentWorkingDirectory();

        if (! started)
            return { -1, "could not start " + renderTool.getFullPathName() };

        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), output };
    }

    void writeFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, SampleFormat format, double rate = 48000.0)
    {
        juce::String error;
        file.deleteFile();
        auto writer = lumora::render::createAudioWriter (file, file.createOutputStream(), rate, format, error);
        ASSERT_NE (writer, nullptr) << error;
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    juce::AudioBuffer<float> readFile (const juce::File& file, SampleFormat* format = nullptr, double* rate = nullptr)
    {
        juce::String error;
        auto reader = lumora::render::openAudioFile (file, error);
        EXPECT_NE (reader, nullptr) << error;

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        if (format != nullptr)
            *format = lumora::render::sampleFormatOf (*reader);

        if (rate != nullptr)
            *rate = reader->sampleRate;

        return buffer;
    }

    juce::AudioBuffer<float> noise (int channels, int length, juce::int64 seed, bool identical = false)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, length);

        for (int i = 0; i < length; ++i)
        {
            const float common = 0.5f * (random.nextFloat() - 0.5f);

            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, identical ? common : 0.5f * (random.nextFloat() - 0.5f));
        }

        return b;
    }

    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return worst;
    }

    juce::File outputFor (const juce::File& input)
    {
        return input.getSiblingFile (input.getFileNameWithoutExtension() + ".lumora" + input.getFileExtension());
    }

    struct RenderFixture : ::testing::Test
    {
        juce::TemporaryFile folderName;
        juce::File folder;

        RenderFixture()
        {
            folder = folderName.getFile();
            folder.createDirectory();
        }

        ~RenderFixture() override { folder.deleteRecursively(); }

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

TEST_F (RenderFixture, OutputIsAlignedWithTheInputAndAsLong)
{
    // An impulse at 1000 samples, in a file that is not a whole number of blocks long.
    juce::AudioBuffer<float> in (2, 20001);
    in.clear();
    in.setSample (0, 1000, 0.8f);
    in.setSample (1, 1000, -0.4f);
    writeFile (folder.getChildFile ("impulse.wav"), in, { 32, true });

    const auto result = run ({ "impulse.wav" }, folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("impulse.lumora.wav: 0.42 s")) << result.output;

    SampleFormat format;
    const auto out = readFile (folder.getChildFile ("impulse.lumora.wav"), &format);
    ASSERT_EQ (out.getNumSamples(), 20001);
    EXPECT_EQ (format, (SampleFormat { 32, true }));
    EXPECT_EQ (maxDifference (in, out), 0.0f);   // Mix 0: the input, exactly, in place
}

TEST_F (RenderFixture, FullMixGivesBackAStereoSignalThatIsTheSameOnBothSides)
{
    const auto in = noise (2, 48000, 5, true);
    writeFile (folder.getChildFile ("mono-ish.wav"), in, { 32, true });

    const auto result = run ({ "mono-ish.wav", "--mix", "100 %", "-o", "centre.wav" }, folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto out = readFile (folder.getChildFile ("centre.wav"));
    EXPECT_LT (maxDifference (in, out), 2.0e-3f);
    EXPECT_TRUE (result.output.contains ("mean correlation 1.00") || result.output.contains ("mean correlation 0.99")) << result.output;
}

TEST_F (RenderFixture, EverySupportedSampleFormatRoundTripsUntouched)
{
    const std::pair<const char*, SampleFormat> formats[] = {
        { "a.wav", { 16, false } }, { "b.wav", { 24, false } }, { "c.wav", { 32, false } }, { "d.wav", { 32, true } },
        { "e.aiff", { 16, false } }, { "f.aiff", { 24, false } }, { "g.flac", { 16, false } }, { "h.flac", { 24, false } },
    };

    for (const auto& [name, format] : formats)
    {
        const auto input = folder.getChildFile (name);
        writeFile (input, noise (2, 9000, 7), format);
        const auto written = readFile (input);

        const auto result = run ({ name }, folder);
        ASSERT_EQ (result.exitCode, 0) << name << ": " << result.output;

        SampleFormat kept;
        const auto output = readFile (outputFor (input), &kept);
        EXPECT_EQ (kept, format) << name;
        EXPECT_EQ (maxDifference (written, output), 0.0f) << name;
    }

    // --bits changes it.
    ASSERT_EQ (run ({ "b.wav", "--bits", "16", "-o", "b16.wav" }, folder).exitCode, 0);
    SampleFormat changed;
    readFile (folder.getChildFile ("b16.wav"), &changed);
    EXPECT_EQ (changed, (SampleFormat { 16, false }));
}

TEST_F (RenderFixture, FailuresAreOneLineAndLeaveNoFileBehind)
{
    writeFile (folder.getChildFile ("stereo.wav"), noise (2, 4000, 1), { 24, false });
    juce::AudioBuffer<float> mono = noise (1, 4000, 2);
    {
        juce::String error;
        auto writer = std::unique_ptr<juce::AudioFormatWriter> (juce::WavAudioFormat().createWriterFor (
            folder.getChildFile ("mono.wav").createOutputStream().release(), 48000.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (mono, 0, 4000);
    }
    folder.getChildFile ("notes.wav").replaceWithText ("these are not samples");
    folder.getChildFile ("song.mp3").replaceWithText ("x");
    folder.getChildFile ("taken.wav").replaceWithText ("keep me");
    const auto before = filesInFolder();

    const std::tuple<juce::StringArray, int, const char*> cases[] = {
        { { "missing.wav" }, 1, "no such file" },
        { { "notes.wav" }, 1, "cannot read" },
        { { "song.mp3" }, 1, "unsupported format" },
        { { "mono.wav" }, 1, "1 channel; Lumora renders stereo files only" },
        { { "stereo.wav", "--mix", "loud" }, 2, "cannot read --mix" },
        { { "stereo.wav", "--hpf", "high" }, 2, "cannot read --hpf" },
        { { "stereo.wav", "--plugin", "Nowhere.vst3" }, 1, "no such plug-in" },
        { { "stereo.wav", "-o", "taken.wav" }, 1, "exists (use --force" },
        { { "stereo.wav", "-o", "stereo.wav", "--force" }, 1, "is an input" },
        { { "stereo.wav", "--bits", "12" }, 2, "--bits takes" },
        { { "stereo.wav", "--frobnicate" }, 2, "unknown option" },
    };

    for (const auto& [args, exitCode, message] : cases)
    {
        const auto result = run (args, folder);
        EXPECT_EQ (result.exitCode, exitCode) << args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (message)) << args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
        EXPECT_EQ (filesInFolder(), before) << args.joinIntoString (" ");
    }

    EXPECT_EQ (folder.getChildFile ("taken.wav").loadFileAsString(), "keep me");
}

TEST_F (RenderFixture, SeveralInputsInOneCallAndTheHelpPage)
{
    writeFile (folder.getChildFile ("one.wav"), noise (2, 3000, 1), { 16, false });
    writeFile (folder.getChildFile ("two.aiff"), noise (2, 3000, 2), { 24, false });

    const auto result = run ({ "--mix", "-100", "one.wav", "two.aiff" }, folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (folder.getChildFile ("one.without-centre.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("two.without-centre.aiff").existsAsFile());

    const auto help = run ({ "--help" }, folder);
    EXPECT_EQ (help.exitCode, 0);

    for (const char* section : { "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "--plugin" })
        EXPECT_TRUE (help.output.contains (section)) << section;
}

TEST_F (RenderFixture, RenderingThroughTheBuiltVst3GivesTheSameSamples)
{
    writeFile (folder.getChildFile ("mix.wav"), noise (2, 30000, 9), { 32, true });
    const juce::StringArray settings { "--mix", "80", "--hpf", "150 Hz", "--lpf", "6k", "--output", "-2" };

    auto linked = settings;
    linked.addArray ({ "mix.wav", "-o", "linked.wav" });
    auto hosted = settings;
    hosted.addArray ({ "mix.wav", "-o", "hosted.wav", "--plugin", vst3Bundle.getFullPathName() });

    ASSERT_EQ (run (linked, folder).exitCode, 0);
    const auto viaPlugin = run (hosted, folder);
    ASSERT_EQ (viaPlugin.exitCode, 0) << viaPlugin.output;

    const auto a = readFile (folder.getChildFile ("linked.wav"));
    const auto b = readFile (folder.getChildFile ("hosted.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_EQ (maxDifference (a, b), 0.0f);
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.05f);
}

TEST_F (RenderFixture, BypassGivesBackTheInputThroughEitherBundle)
{
    const auto in = noise (2, 20000, 4);
    writeFile (folder.getChildFile ("in.wav"), in, { 32, true });
    const auto lv2Bundle = vst3Bundle.getParentDirectory().getSiblingFile ("LV2/Lumora.lv2");

    for (const auto& plugin : { vst3Bundle, lv2Bundle })
    {
        const auto result = run ({ "in.wav", "--mix", "100", "--bypass", "--force", "-o", "out.wav",
                                   "--plugin", plugin.getFullPathName() }, folder);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (maxDifference (in, readFile (folder.getChildFile ("out.wav"))), 0.0f) << plugin.getFileName();
    }
}

TEST_F (RenderFixture, DemoReportsWhereEachPartWent)
{
    const auto result = run ({ "--demo-folder", "demo" }, folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (const char* name : { "demo/mix.wav", "demo/mix.centre.wav", "demo/mix.without-centre.wav" })
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    EXPECT_TRUE (result.output.contains ("melody, centred")) << result.output;
}
