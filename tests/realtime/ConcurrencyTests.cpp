#include <gtest/gtest.h>

#include "AudioThreadDriver.h"
#include "Lv2Instance.h"
#include "MessageLoop.h"

#include <thread>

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

// The LV2's two threads: the host's audio thread runs while every port moves, the message thread
// brings the parameters to the ports' values meanwhile (and a UI's port events arrive there).
// Once the ports rest, the parameters (what the editor shows) hold exactly the host's values.
TEST (Realtime, Lv2PortsAndParametersMeetWhileBothThreadsRun)
{
    Lv2Instance instance (48000.0, 256);
    std::vector<float> left (256, 0.25f), right (256, -0.125f), outLeft (256), outRight (256);
    std::array<std::atomic<float>, Lv2Ports::numHostInputs> hostSide;
    std::array<float, Lv2Ports::numHostInputs> ports {};
    float latency = 0.0f;

    for (uint32_t i = 0; i < Lv2Ports::numHostInputs; ++i)
    {
        ports[i] = Lv2Ports::portFromPlain (i, Lv2Ports::hostInputParameter (i).defaultValue);
        hostSide[i].store (ports[i]);
        instance.connect (Lv2Ports::firstControl + i, &ports[i]);
    }

    instance.connect (Lv2Ports::inLeft, left.data());
    instance.connect (Lv2Ports::inRight, right.data());
    instance.connect (Lv2Ports::outLeft, outLeft.data());
    instance.connect (Lv2Ports::outRight, outRight.data());
    instance.connect (Lv2Ports::latency, &latency);
    instance.activate();

    std::atomic<bool> done { false };
    bool allFinite = true;

    // The host's audio thread: it owns the port buffers, copying in what its controls say.
    std::thread audio ([&]
    {
        while (! done.load())
        {
            for (uint32_t i = 0; i < Lv2Ports::numHostInputs; ++i)
                ports[i] = hostSide[i].load();

            instance.run (256);

            for (float s : outLeft)
                allFinite = allFinite && std::isfinite (s);
        }
    });

    juce::Random random (11);

    for (int step = 0; step < 200; ++step)
    {
        for (uint32_t i = 0; i < Lv2Ports::numControls; ++i)
        {
            const auto& d = Lv2Ports::controlParameter (i);
            const float value = d.minimum + (d.maximum - d.minimum) * random.nextFloat();
            hostSide[i].store (value);
            instance.hostValueArrived (i, value);   // as a UI hears of it
        }

        hostSide[Lv2Ports::numControls].store (step % 50 < 25 ? 1.0f : 0.0f);
        lumora::runMessageLoopFor (2);
    }

    // The ports rest at values the octave rule allows: the parameters must come to them.
    const float resting[] = { 100.0f, 8000.0f, 60.0f, -3.5f, 1.0f };

    for (uint32_t i = 0; i < Lv2Ports::numHostInputs; ++i)
        hostSide[i].store (resting[i]);

    lumora::runMessageLoopFor (300);
    done.store (true);
    audio.join();

    for (uint32_t i = 0; i < Lv2Ports::numHostInputs; ++i)
    {
        const auto& d = Lv2Ports::hostInputParameter (i);
        auto* parameter = instance.getProcessor().mParameters.getParameter (d.id);
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->getValue()), Lv2Ports::plainFromPort (i, resting[i])) << d.id;
    }

    EXPECT_TRUE (allFinite);
    EXPECT_EQ (latency, 4095.0f);
}
