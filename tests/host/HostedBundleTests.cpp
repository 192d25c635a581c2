#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "ParameterTable.h"
#include "../LoopbackHttpServer.h"
#include "../WavFiles.h"
#include "PluginBundle.h"
#include "Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    const juce::File artefacts (LUMORA_ARTEFACTS_DIR);
    const juce::File vst3Bundle = artefacts.getChildFile ("VST3/Lumora.vst3");
    const juce::File lv2Bundle = artefacts.getChildFile ("LV2/Lumora.lv2");
    const char* const lv2Uri = "https://talven.audio/plugins/lumora";

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double rate = 48000.0)
    {
        juce::String error;
        auto plugin = lumora::loadPluginBundle (bundle, rate, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    // One processing call, then the message loop: LV2 exchanges parameter values and reports
    // its latency from the processing call, VST3 reports latency through the message loop.
    void runOneBlock (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        plugin.processBlock (buffer, midi);
        lumora::runMessageLoopFor (50);
    }

    int latencyAfterPrepare (juce::AudioPluginInstance& plugin, double rate)
    {
        plugin.enableAllBuses();
        plugin.prepareToPlay (rate, 512);
        runOneBlock (plugin);
        const int latency = lumora::waitForLatencyReport (plugin);
        plugin.releaseResources();
        return latency;
    }

    // Saves, moves every parameter, restores: each must be back where it was saved.
    void expectStateRoundTrip (juce::AudioPluginInstance& plugin)
    {
        plugin.enableAllBuses();
        plugin.prepareToPlay (48000.0, 512);

        const std::pair<const char*, float> saved[] = {
            { "HPF", 0.2f }, { "LPF", 0.8f }, { "Mix", 0.75f }, { "Output", 0.25f }, { "Bypass", 1.0f },
        };

        for (const auto& [name, value] : saved)
            lumora::findParameter (plugin, name)->setValueNotifyingHost (value);

        runOneBlock (plugin);
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        ASSERT_GT (state.getSize(), 0u);

        std::map<juce::String, float> expected;

        for (const auto& [name, value] : saved)
        {
            expected[name] = lumora::findParameter (plugin, name)->getValue();
            lumora::findParameter (plugin, name)->setValueNotifyingHost (value > 0.5f ? 0.1f : 0.9f);
        }

        runOneBlock (plugin);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        runOneBlock (plugin);
        plugin.releaseResources();

        for (const auto& [name, value] : expected)
            EXPECT_NEAR (lumora::findParameter (plugin, name)->getValue(), value, 1.0e-4f) << name;
    }
}

TEST (HostedVst3, ShowsNameParametersInHostOrderAndTheirDefaultTexts)
{
    auto plugin = load (vst3Bundle);
    ASSERT_NE (plugin, nullptr);

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "Lumora");
    EXPECT_EQ (description.manufacturerName, "Talven");
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_FALSE (description.isInstrument);

    const char* names[] = { "HPF", "LPF", "Mix", "Output", "Bypass" };
    const char* texts[] = { "Off", "Off", "0 %", "0.0 dB", "Normal" };
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (64), names[i]);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), texts[i]) << names[i];
    }

    EXPECT_EQ (plugin->getBypassParameter(), parameters[4]);
}

TEST (HostedVst3, ReportsTheLatencyAndRestoresItsState)
{
    auto plugin = load (vst3Bundle);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (latencyAfterPrepare (*plugin, 44100.0), 4095);
    EXPECT_EQ (latencyAfterPrepare (*plugin, 96000.0), 8191);
    expectStateRoundTrip (*plugin);
}

// Run by the next test, in a process of its own: opens the editor of the built VST3 (which starts
// the version check half a second later), then closes it, lets the instance go and returns, so the
// process shuts the framework down and unloads the bundle.
TEST (HostProcess, DISABLED_OpensTheEditorThenUnloadsTheBundle)
{
    auto plugin = load (vst3Bundle);
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    lumora::runMessageLoopFor (1500);
    editor.reset();
    plugin.reset();
}

TEST (HostedVst3, UnloadsPromptlyWhileItsVersionCheckHangs)
{
    // Every HTTPS request of the child goes through a "proxy" on loopback that never answers.
    LoopbackHttpServer proxy ("");
    proxy.hang();
    const auto proxyAddress = "http://127.0.0.1:" + juce::String (proxy.url().getPort());

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (child.start (juce::StringArray { "env", "https_proxy=" + proxyAddress, "HTTPS_PROXY=" + proxyAddress,
                                                  "no_proxy=", self, "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=HostProcess.DISABLED_OpensTheEditorThenUnloadsTheBundle" }));
    const auto output = child.readAllProcessOutput();
    const bool finished = child.waitForProcessToFinish (20000);
    const auto ranFor = juce::Time::getMillisecondCounter() - start;

    ASSERT_TRUE (finished) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_EQ (proxy.requestCount(), 1) << "the check never reached the network:\n" << output;

    // 1.5 s of editor, then loading and unloading: nothing waits for the hanging request.
    EXPECT_LT (ranFor, 6000u) << output;
}

TEST (HostedLv2, ShowsTheFiveParametersReportsLatencyAndRestoresItsState)
{
    auto plugin = load (lv2Bundle, 44100.0);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getPluginDescription().name, "Lumora");
    EXPECT_EQ (plugin->getPluginDescription().fileOrIdentifier, lv2Uri);

    // LV2 has no parameter order: compare as a set.
    for (const char* name : { "HPF", "LPF", "Mix", "Output", "Bypass" })
        EXPECT_NE (lumora::findParameter (*plugin, name), nullptr) << name;

    EXPECT_EQ (latencyAfterPrepare (*plugin, 48000.0), 4095);
    expectStateRoundTrip (*plugin);
}

TEST (Lv2Info, DescribesTheBundleUnderItsOwnUri)
{
    juce::ChildProcess lv2info;
    juce::StringArray command { "env", "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName(), "lv2info", lv2Uri };
    ASSERT_TRUE (lv2info.start (command)) << "lv2info (lilv-utils) is not installed";

    const auto output = lv2info.readAllProcessOutput();
    EXPECT_EQ (lv2info.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains (lv2Uri)) << output;
    EXPECT_TRUE (output.contains ("Name:              Lumora") || output.contains ("Lumora")) << output;

    for (const char* port : { "in_l", "in_r", "out_l", "out_r", "hpf", "lpf", "mix", "output", "enabled", "latency" })
        EXPECT_TRUE (output.contains ("Symbol:      " + juce::String (port) + "\n")) << port << "\n" << output;

    EXPECT_TRUE (output.contains ("http://lv2plug.in/ns/lv2core#reportsLatency")) << output;
}

namespace
{
    // The same test signal through the hosted bundle and through the processor linked here, both
    // prepared for 512-sample blocks. The hosted bundle gets blocks of hostedBlock samples (a host
    // may send longer blocks than it prepared for), the linked processor 512 at a time.
    void expectSameOutputAsTheLinkedProcessor (const juce::File& bundle, int hostedBlock = 512)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        auto hosted = load (bundle, rate);
        ASSERT_NE (hosted, nullptr);

        LumoraAudioProcessor direct;
        auto* directMix = direct.mParameters.getParameter ("MIX");
        directMix->setValueNotifyingHost (directMix->convertTo0to1 (100.0f));

        // Set after preparing: JUCE's LV2 host makes a new instance when it prepares, and keeps
        // only the port values that a processing call has already taken up.
        hosted->enableAllBuses();
        hosted->prepareToPlay (rate, block);
        direct.prepareToPlay (rate, block);
        lumora::findParameter (*hosted, "Mix")->setValueNotifyingHost (1.0f);

        // LV2 takes parameter values in with its first processing call; let both settle on
        // silence before the signal starts.
        juce::AudioBuffer<float> a (2, block), b (2, block);
        juce::MidiBuffer midi;

        for (int i = 0; i < 16; ++i)
        {
            a.clear();
            b.clear();
            hosted->processBlock (a, midi);
            direct.processBlock (b, midi);
        }

        constexpr int length = 40 * block;
        juce::AudioBuffer<float> input (2, length), expected (2, length), output (2, length);
        juce::Random random (3);

        for (int i = 0; i < length; ++i)
        {
            const float common = random.nextFloat() - 0.5f;
            input.setSample (0, i, common + 0.3f * (random.nextFloat() - 0.5f));
            input.setSample (1, i, common + 0.3f * (random.nextFloat() - 0.5f));
        }

        auto run = [&] (juce::AudioProcessor& processor, juce::AudioBuffer<float>& result, int blockLength)
        {
            juce::AudioBuffer<float> buffer (2, blockLength);

            for (int start = 0; start < length; start += blockLength)
            {
                const int n = std::min (blockLength, length - start);
                buffer.setSize (2, n, false, false, true);

                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input, c, start, n);

                processor.processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                    result.copyFrom (c, start, buffer, c, 0, n);
            }
        };

        run (*hosted, output, hostedBlock);
        run (direct, expected, block);
        hosted->releaseResources();

        int different = 0;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                different += output.getSample (c, i) != expected.getSample (c, i) ? 1 : 0;

        EXPECT_EQ (different, 0) << "of " << 2 * length << " samples, hosted blocks of " << hostedBlock;
        EXPECT_GT (expected.getMagnitude (0, length - block, block), 0.1f);   // the centre really came through
    }
}

TEST (HostedVst3, ProcessesExactlyLikeTheLinkedProcessor)
{
    expectSameOutputAsTheLinkedProcessor (vst3Bundle);
}

TEST (HostedBundles, BlocksLongerThanPreparedGiveTheSameSamplesAsPreparedOnes)
{
    for (const auto& bundle : { vst3Bundle, lv2Bundle })
        for (const int hostedBlock : { 4096, 1500 })
            expectSameOutputAsTheLinkedProcessor (bundle, hostedBlock);
}

TEST (HostedLv2, ProcessesExactlyLikeTheLinkedProcessorAndMapsTheHostBypass)
{
    expectSameOutputAsTheLinkedProcessor (lv2Bundle);

    auto plugin = load (lv2Bundle);
    ASSERT_NE (plugin, nullptr);
    EXPECT_NE (plugin->getBypassParameter(), nullptr);
}

TEST (Jalv, RunsTheBundleUnderADummyJackServerForASecond)
{
    // One script owns the dummy JACK server: it waits for it, runs jalv until its standard input
    // closes (a second of processing, then a normal exit), and stops the server with TERM so that
    // it removes its shared-memory registration (a killed server leaves it behind, and JACK
    // allows only a few).
    const auto server = "lumora-test-" + juce::String (juce::Time::getMillisecondCounter());
    const auto script = juce::String()
        + "jackd -n " + server + " -d dummy -r 48000 -p 512 >/dev/null 2>&1 & jack=$!\n"
        + "trap 'kill -TERM $jack 2>/dev/null; wait $jack 2>/dev/null' EXIT\n"
        + "jack_wait -s " + server + " -w -t 10 >/dev/null || { echo 'jackd did not start'; exit 3; }\n"
        + "sleep 1 | JACK_DEFAULT_SERVER=" + server
        + " LV2_PATH='" + lv2Bundle.getParentDirectory().getFullPathName() + "'"
        + " HOME='" + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "'"
        + " jalv " + lv2Uri + " 2>&1\n";

    juce::ChildProcess run;
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (run.start (juce::StringArray { "sh", "-c", script }));
    const auto output = run.readAllProcessOutput();
    run.waitForProcessToFinish (30000);
    const auto ranFor = juce::Time::getMillisecondCounter() - start;

    EXPECT_EQ (run.getExitCode(), 0u) << output;
    EXPECT_GE (ranFor, 900u) << output;
    EXPECT_TRUE (output.contains ("Block length: 512")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("error")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("fail")) << output;
}

namespace
{
    void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        ASSERT_TRUE (WavFiles::write (file, audio, rate));
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)   { return WavFiles::read (file); }
}

TEST (Lv2Apply, RunsTheBundleOverAFileSampleForSampleAsTheLinkedProcessorPlaysIt)
{
    // lv2apply (lilv-utils) runs the plug-in one sample at a time from the file's first sample,
    // with the control values given and the rest at their defaults, and writes what comes out,
    // latency included.
    constexpr double rate = 48000.0;
    constexpr int length = 24000;
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (5);

    for (int i = 0; i < length; ++i)
    {
        const float centre = 0.4f * std::sin (0.031f * (float) i) + 0.2f * (random.nextFloat() - 0.5f);
        input.setSample (0, i, centre + 0.3f * std::sin (0.0071f * (float) i));
        input.setSample (1, i, centre + 0.2f * (random.nextFloat() - 0.5f));
    }

    const auto folder = juce::File::createTempFile ("lumora-lv2apply");
    ASSERT_TRUE (folder.createDirectory());
    const auto inputFile = folder.getChildFile ("in.wav");
    writeFloatWav (inputFile, input, rate);

    const std::vector<std::vector<std::pair<const char*, float>>> settings {
        { { "mix", 100.0f } },
        { { "mix", -100.0f } },
        { { "mix", 100.0f }, { "hpf", 200.0f }, { "lpf", 4000.0f } },
        { { "mix", 60.0f }, { "output", -6.5f } },
        { { "mix", 100.0f }, { "enabled", 0.0f } },
        { { "hpf", 10000.0f }, { "lpf", 12000.0f }, { "mix", 100.0f } },   // the plug-in plays HPF 6000
    };

    for (const auto& controls : settings)
    {
        juce::StringArray command { "env", "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName(), "lv2apply",
                                    "-i", inputFile.getFullPathName(), "-o", folder.getChildFile ("out.wav").getFullPathName() };
        LumoraAudioProcessor direct;
        juce::String described;

        for (const auto& [symbol, value] : controls)
        {
            command.addArray ({ "-c", symbol, juce::String (value) });
            described << symbol << " " << value << " ";

            const auto& d = juce::String (symbol) == "enabled" ? ParameterTable::bypass : *ParameterTable::withKey (symbol);
            auto* parameter = direct.mParameters.getParameter (d.id);
            const float plain = &d == &ParameterTable::bypass ? 1.0f - value : value;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }

        command.add (lv2Uri);
        juce::ChildProcess lv2apply;
        ASSERT_TRUE (lv2apply.start (command)) << "lv2apply (lilv-utils) is not installed";
        const auto log = lv2apply.readAllProcessOutput();
        ASSERT_EQ (lv2apply.getExitCode(), 0u) << log;

        const auto output = readWav (folder.getChildFile ("out.wav"));
        ASSERT_EQ (output.getNumSamples(), length) << described;

        direct.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> expected (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += 512)
        {
            juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, std::min (512, length - start));
            direct.processBlock (block, midi);
        }

        int different = 0;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                different += output.getSample (c, i) != expected.getSample (c, i) ? 1 : 0;

        EXPECT_EQ (different, 0) << described << "of " << 2 * length << " samples";
        EXPECT_GT (expected.getMagnitude (0, length - 4000, 4000), 0.01f) << described;
    }

    folder.deleteRecursively();
}
