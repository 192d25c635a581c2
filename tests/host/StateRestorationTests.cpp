// The built VST3 and LV2 through the framework's hosting, driven as the plug-in validator's state
// tests drive it: what a host reads before a restore is what the restore gives back.

#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "PluginBundle.h"

namespace
{
    const juce::File vst3Bundle = juce::File (LUMORA_ARTEFACTS_DIR).getChildFile ("VST3/Lumora.vst3");
    const juce::File lv2Bundle = juce::File (LUMORA_ARTEFACTS_DIR).getChildFile ("LV2/Lumora.lv2");

    /** One block processed, then the message loop until what the host and the plug-in tell each
        other (the octave rule's corrections among it) has arrived: until the parameters have
        stayed as they are for 150 ms, however busy the machine. */
    void processAndSettle (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        plugin.processBlock (buffer, midi);
        lumora::runMessageLoopFor (50);
        plugin.processBlock (buffer, midi);

        auto values = [&plugin]
        {
            std::vector<float> v;

            for (auto* p : plugin.getParameters())
                v.push_back (p->getValue());

            return v;
        };

        for (int quiet = 0, windows = 0; quiet < 3 && windows < 60; ++windows)
        {
            const auto before = values();
            lumora::runMessageLoopFor (50);
            quiet = values() == before ? quiet + 1 : 0;
        }
    }
}

// For each seed, the parameters at random values as the validator's earlier tests leave them:
// written, and written again as automation that keeps writing does, so the octave rule corrects
// a rejected corner once and then lets the host keep the value it wrote (the filter plays the
// allowed one). Then the validator's own test: the state read; for each parameter a random value,
// the state restored, and the value the host read before expected back, at once and after the
// host ran on; the state read again must be the one restored. The six seeds first are those the
// validator itself failed on. Every other seed reads the state before the host has run on.
static void expectEveryParameterBackAsTheHostReadIt (const juce::File& bundle, bool readSomeStatesAtOnce)
{
    juce::String error;
    auto plugin = lumora::loadPluginBundle (bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    juce::Array<juce::AudioProcessorParameter*> parameters;

    for (auto* p : plugin->getParameters())
        if (p != plugin->getBypassParameter() && p->getName (64) != "Bypass" && p->isAutomatable())
            parameters.add (p);

    ASSERT_EQ (parameters.size(), 4);

    // The validator allows 0.1; a parameter snaps what a host sets to its steps (whole hertz, at
    // most 0.006 of the corners' range at 25 Hz), and nothing more may go.
    constexpr float snapping = 0.007f;

    std::vector<juce::int64> seeds { 0xa71d82, 0x6e17, 0x146a0, 0x1e14b, 0xe9d3, 0x1a36d };

    for (juce::int64 seed = 1; seed <= 24; ++seed)
        seeds.push_back (seed * 7919);

    juce::StringArray failures;

    for (const auto seed : seeds)
    {
        juce::Random random (seed);
        std::vector<float> values;

        for (auto* p : parameters)
            values.push_back (random.nextFloat());

        // Every other seed, the state is read as soon as the values are written, with the octave
        // rule's correction of a rejected corner still on its way to the host, as the validator
        // reads it straight after its thread-safety test; the correction then arrives.
        const bool readAtOnce = readSomeStatesAtOnce && seed % 2 == 1;

        for (int time = 0; time < (readAtOnce ? 1 : 2); ++time)
        {
            for (int i = 0; i < parameters.size(); ++i)
                parameters[i]->setValue (values[(size_t) i]);

            if (! readAtOnce)
                processAndSettle (*plugin);
        }

        juce::MemoryBlock original;
        plugin->getStateInformation (original);

        if (readAtOnce)
            processAndSettle (*plugin);

        for (auto* p : parameters)
        {
            const float before = p->getValue();
            p->setValue (random.nextFloat());
            plugin->setStateInformation (original.getData(), (int) original.getSize());
            const float restored = p->getValue();
            processAndSettle (*plugin);

            if (std::abs (restored - before) > snapping || std::abs (p->getValue() - before) > snapping)
                failures.add (p->getName (64) + " read " + juce::String (before) + " before the restore, "
                              + juce::String (restored) + " right after it and " + juce::String (p->getValue())
                              + " once the host ran on, seed " + juce::String (seed));
        }

        juce::MemoryBlock again;
        plugin->getStateInformation (again);

        if (again != original)
            failures.add ("the state read after the restores differs from the one restored, seed " + juce::String (seed));
    }

    plugin->releaseResources();
    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " failures:\n" << failures.joinIntoString ("\n");
}

TEST (HostedVst3, EveryParameterComesBackAsTheHostReadItWhenItsStateIsRestored)
{
    expectEveryParameterBackAsTheHostReadIt (vst3Bundle, true);
}

TEST (HostedLv2, EveryParameterComesBackAsTheHostReadItWhenItsStateIsRestored)
{
    // The plug-in's state is its ports, and the framework's LV2 hosting saves the values its
    // ports hold; a parameter it is given reaches its port only when the instance next runs. So
    // a state read straight after a write holds the values from before it, whatever the plug-in
    // does: read here after a run, as a host that is playing reads it.
    expectEveryParameterBackAsTheHostReadIt (lv2Bundle, false);
}
