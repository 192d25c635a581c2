// The built VST3 through the framework's hosting, driven as the plug-in validator's state tests
// drive it: what a host reads before a restore is what the restore gives back.

#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "PluginBundle.h"

namespace
{
    const juce::File vst3Bundle = juce::File (LUMORA_ARTEFACTS_DIR).getChildFile ("VST3/Lumora.vst3");

    void processOneBlock (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}

// For each seed: the parameters at random values, as earlier tests leave them (the octave rule
// often rejects the corners); the state read at once; then for each parameter a random value, the state
// restored, and the value the host read before expected back, with the message loop running in
// between as in a host (the rule's corrections arrive from there). The state read again must be
// the one restored. The six seeds first are those the validator itself failed on.
TEST (HostedVst3, EveryParameterComesBackAsTheHostReadItWhenItsStateIsRestored)
{
    juce::String error;
    auto plugin = lumora::loadPluginBundle (vst3Bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    juce::Array<juce::AudioProcessorParameter*> parameters;

    for (auto* p : plugin->getParameters())
        if (p != plugin->getBypassParameter() && p->isAutomatable())
            parameters.add (p);

    ASSERT_EQ (parameters.size(), 4);

    // The validator allows 0.1; a parameter snaps what a host sets to its steps (whole hertz, at
    // most 0.006 of the corners' range at 25 Hz), and nothing more may go.
    constexpr float snapping = 0.007f;

    std::vector<juce::int64> seeds { 0xa71d82, 0x6e17, 0x146a0, 0x1e14b, 0xe9d3, 0x1a36d };

    for (juce::int64 seed = 1; seed <= 60; ++seed)
        seeds.push_back (seed * 7919);

    for (const auto seed : seeds)
    {
        juce::Random random (seed);

        for (auto* p : parameters)
            p->setValue (random.nextFloat());

        // Read at once, as the validator reads it: the rule's corrections of those values are
        // still on their way to the host.
        processOneBlock (*plugin);
        juce::MemoryBlock original;
        plugin->getStateInformation (original);

        for (auto* p : parameters)
        {
            const float before = p->getValue();
            p->setValue (random.nextFloat());
            plugin->setStateInformation (original.getData(), (int) original.getSize());
            EXPECT_NEAR (p->getValue(), before, snapping) << p->getName (64) << " right after the restore, seed " << seed;

            processOneBlock (*plugin);
            lumora::runMessageLoopFor (60);
            EXPECT_NEAR (p->getValue(), before, snapping) << p->getName (64) << " once the host ran on, seed " << seed;
        }

        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        EXPECT_TRUE (again == original) << "the state read after the restores differs from the one restored, seed " << seed;
    }

    plugin->releaseResources();
}
