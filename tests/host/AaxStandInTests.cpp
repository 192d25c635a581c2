#include <gtest/gtest.h>

#include "InstanceDriver.h"
#include "Processor.h"

#include <thread>

using namespace aax_standin;

namespace
{
    // Counts what the wrapper calls on the processor.
    struct CallLog
    {
        // Each counter is raised by LoggingProcessor, and prepares records every (rate, block
        // length) pair in call order.
        int constructed = 0, destroyed = 0;
        std::vector<std::pair<double, int>> prepares;
        int processed = 0, processedBypassed = 0;
    };

    // Every override counts and then calls the base class, so processing is unchanged. The CallLog
    // is held by reference and written in the destructor, so it has to outlive the processor,
    // which is why each test declares it first.
    struct LoggingProcessor : LumoraAudioProcessor
    {
        explicit LoggingProcessor (CallLog& l) : log (l)     { ++log.constructed; }
        ~LoggingProcessor() override                          { ++log.destroyed; }

        void prepareToPlay (double rate, int block) override
        {
            log.prepares.emplace_back (rate, block);
            LumoraAudioProcessor::prepareToPlay (rate, block);
        }

        void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override
        {
            ++log.processed;
            LumoraAudioProcessor::processBlock (b, m);
        }

        void processBlockBypassed (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override
        {
            ++log.processedBypassed;
            LumoraAudioProcessor::processBlockBypassed (b, m);
        }

        CallLog& log;
    };
}

TEST (AaxStandIn, ScanDescribesOneStereoEffectAndNeverPreparesItsProcessor)
{
    CallLog log;
    // Starts true, so a factory that never ran could not pass as a meter that was never started.
    bool meterStarted = true;

    const auto description = describe ([&]
    {
        auto processor = std::make_unique<LoggingProcessor> (log);
        meterStarted = processor->correlationThread.isThreadRunning();
        return processor;
    });

    // describe makes exactly one processor and destroys it before returning, and never prepares
    // it.
    EXPECT_EQ (log.constructed, 1);
    EXPECT_EQ (log.destroyed, 1);
    EXPECT_TRUE (log.prepares.empty());
    EXPECT_FALSE (meterStarted);

    EXPECT_EQ (description.names, juce::StringArray ({ "Lumora" }));
    EXPECT_EQ (description.category, 0x200u);
    EXPECT_EQ (description.effectIdentifier, "com.Talven.Lumora");
    EXPECT_EQ (description.manufacturer, "Talven");
    EXPECT_EQ (description.packageNames, juce::StringArray ({ "Lumora", "Lumora" }));
    EXPECT_EQ (description.versionCode, 0x10001u);

    // Exactly one configuration is expected, and its properties are compared in order, both name
    // and value.
    ASSERT_EQ (description.configurations.size(), 1u);
    const auto& c = description.configurations[0];
    const std::vector<std::pair<const char*, juce::uint32>> expected {
        { "ManufacturerID", 0x546C766E }, { "ProductID", 0x4F366C74 }, { "CanBypass", 1 },
        { "InputStemFormat", 0x10002 }, { "OutputStemFormat", 0x10002 },
        { "PlugInID_Native", fourCC ("jcaa") + 0x0202 }, { "PlugInID_AudioSuite", fourCC ("jyaa") + 0x0202 },
        { "SupportsMultiMono", 0 },
    };

    ASSERT_EQ (c.properties.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (c.properties[i].name, expected[i].first);
        EXPECT_EQ (c.properties[i].value, expected[i].second) << expected[i].first;
    }

    // A host that supports only surround formats gets nothing to run.
    const auto surroundOnly = describe ([] { return std::make_unique<LumoraAudioProcessor>(); },
                                        [] (juce::uint32 code) { return code == 0x60006; });
    // A format test that accepts only 0x60006 gives an empty configuration list.
    EXPECT_TRUE (surroundOnly.configurations.empty());
}

// The five host parameters follow the layout's order, with master bypass last. Continuous
// parameters have 2048 steps and the discrete bypass has 2, and defaults are normalised values in
// 0 to 1.
TEST (AaxStandIn, HostParametersFollowTheLayoutWithTheMasterBypassLast)
{
    InstanceDriver instance (std::make_unique<LumoraAudioProcessor>());
    ASSERT_EQ (instance.initialise (48000.0), AAX_SUCCESS);

    const auto& parameters = instance.hostParameters();
    ASSERT_EQ (parameters.size(), 5u);

    const std::tuple<const char*, const char*, const char*, float, int, bool> expected[] = {
        { "HPF", "HPF", "HPF", 0.0f, 2048, false },
        { "LPF", "LPF", "LPF", 1.0f, 2048, false },
        { "MIX", "Mix", "Mix", 0.5f, 2048, false },
        { "OUTPUT", "Output", "Outp", 0.5f, 2048, false },
        { "MasterBypassID", "Bypass", "Bypa", 0.0f, 2, true },
    };

    for (size_t i = 0; i < 5; ++i)
    {
        const auto& [id, name, shortName, defaultValue, steps, discrete] = expected[i];
        EXPECT_EQ (parameters[i].identifier, id);
        EXPECT_EQ (parameters[i].name, name);
        EXPECT_EQ (parameters[i].shortName, shortName);
        EXPECT_FLOAT_EQ (parameters[i].defaultValue, defaultValue) << id;
        EXPECT_EQ (parameters[i].numSteps, steps) << id;
        EXPECT_EQ (parameters[i].discrete, discrete) << id;
        EXPECT_TRUE (parameters[i].automatable);
        EXPECT_FALSE (parameters[i].inverted);
    }

    // Value texts come from the layout.
    EXPECT_EQ (parameters[0].parameter->getText (0.0f, 0), "Off");
    EXPECT_EQ (parameters[4].parameter->getText (1.0f, 0), "Bypassed");

    // Other layouts are refused.
    InstanceDriver surround (std::make_unique<LumoraAudioProcessor>());
    // Asking for any other stem format fails initialise and leaves the processor unprepared.
    EXPECT_EQ (surround.initialise (48000.0, 0x60006, 0x60006), AAX_ERROR_UNIMPLEMENTED);
    EXPECT_FALSE (surround.isPrepared());
}

// initialise prepares with a block length of 1024, and the latency reported is 4095 at 44.1 kHz
// and 8191 at 96 kHz.
TEST (AaxStandIn, PreparesWith1024ThenAgainBeforeALongerBlockAndReportsLatency)
{
    CallLog log;
    InstanceDriver instance (std::make_unique<LoggingProcessor> (log));
    ASSERT_EQ (instance.initialise (44100.0), AAX_SUCCESS);

    ASSERT_EQ (log.prepares.size(), 1u);
    EXPECT_EQ (log.prepares[0], std::make_pair (44100.0, 1024));
    EXPECT_EQ (instance.reportedLatency(), 4095);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    // A 512-sample block fits within the prepared 1024, so there is no new prepare.
    instance.process (block, false);
    EXPECT_EQ (log.prepares.size(), 1u);

    juce::AudioBuffer<float> longer (2, 2048);
    longer.clear();
    // A 2048-sample block prepares again with 2048 before processing, and both blocks still reach
    // processBlock, making two processed calls.
    instance.process (longer, false);
    ASSERT_EQ (log.prepares.size(), 2u);
    EXPECT_EQ (log.prepares[1], std::make_pair (44100.0, 2048));
    EXPECT_EQ (log.processed, 2);

    // Re-initialising releases first and prepares with the last block length seen.
    ASSERT_EQ (instance.initialise (96000.0), AAX_SUCCESS);
    EXPECT_EQ (log.prepares.back(), std::make_pair (96000.0, 2048));
    EXPECT_EQ (instance.reportedLatency(), 8191);
}

TEST (AaxStandIn, TheHostBypassButtonRoutesThroughTheClickFreeBypass)
{
    CallLog log;
    InstanceDriver instance (std::make_unique<LoggingProcessor> (log));
    instance.initialise (48000.0);
    auto& processor = dynamic_cast<LumoraAudioProcessor&> (instance.processor());

    // The host's master bypass drives the processor's own BYPASS parameter and the bypass port.
    instance.setHostParameter (masterBypassId, 1.0f);
    EXPECT_EQ (processor.mParameters.getRawParameterValue ("BYPASS")->load(), 1.0f);
    EXPECT_TRUE (instance.bypassPort());

    juce::AudioBuffer<float> block (2, 1024);
    for (int i = 0; i < 3; ++i)
    {
        block.clear();
        // Each block is sent with the port's current state, as a host would, so all three go to
        // processBlockBypassed.
        instance.process (block, instance.bypassPort());
    }

    EXPECT_EQ (log.processedBypassed, 3);   // through the click-free switch, not processBlock
    EXPECT_EQ (log.processed, 0);

    // Clearing the bypass sends the next block back through processBlock.
    instance.setHostParameter (masterBypassId, 0.0f);
    instance.process (block, instance.bypassPort());
    EXPECT_EQ (log.processedBypassed, 3);
    EXPECT_EQ (log.processed, 1);
}

TEST (AaxStandIn, ChunkRoundTripRestoresEveryParameterAndTheHostFollows)
{
    InstanceDriver instance (std::make_unique<LumoraAudioProcessor>());
    instance.initialise (48000.0);

    const std::pair<const char*, float> saved[] = {
        { "HPF", 0.25f }, { "LPF", 0.75f }, { "MIX", 0.9f }, { "OUTPUT", 0.3f }, { "MasterBypassID", 1.0f },
    };

    for (const auto& [id, value] : saved)
        instance.setHostParameter (id, value);

    // The expected values are read from the parameters after they are set rather than taken from
    // saved, because a parameter may hold a different value than the one it was given.
    std::map<juce::String, float> expected;
    for (const auto& p : instance.hostParameters())
        expected[p.identifier] = p.parameter->getValue();

    // The chunk is asked for by size first, then fetched, on the same thread.
    EXPECT_GT (instance.chunkSizeRequest(), 0);
    const auto chunk = instance.chunkRequest();
    ASSERT_TRUE (chunk.has_value());

    std::optional<juce::MemoryBlock> fromOtherThread;
    // The same request from another thread gets no chunk.
    std::thread other ([&] { fromOtherThread = instance.chunkRequest(); });
    other.join();
    EXPECT_FALSE (fromOtherThread.has_value());

    // Each value is moved across 0.5 so that every parameter differs before setChunk restores it.
    for (const auto& [id, value] : saved)
        instance.setHostParameter (id, value > 0.5f ? 0.1f : 0.8f);

    instance.setChunk (*chunk);

    // The host's view of each parameter has to match what was saved, to within 1e-6.
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (instance.hostValue (id), value, 1.0e-6f) << id;
}
