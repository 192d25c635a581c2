#include <gtest/gtest.h>

#include "AudioThreadDriver.h"

// Under the thread sanitizer build this is the race check of parameter changes against
// processing; in any build it checks that the output stays finite while everything moves.
TEST (Realtime, ParameterChangesRaceProcessingSafely)
{
    LumoraAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    bool allFinite = true;

    processWhileParametersMove (processor, 3000, 512, [&] (auto&& work) { work(); });

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            allFinite = allFinite && std::isfinite (buffer.getSample (c, i));

    EXPECT_TRUE (allFinite);
}
