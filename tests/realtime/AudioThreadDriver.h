#pragma once

#include "Processor.h"

#include <thread>

/** Runs blocks of random sizes through a prepared processor on one thread while another thread
    keeps moving all five parameters, as host automation does. Some blocks are longer than the
    prepared maximum, some go through processBlockBypassed (a host bypassing the node), and the
    input carries a NaN and an infinity. onAudioThread brackets the processing: it receives a
    callable to run and runs it however the test wants. */
template <typename AudioThreadWrapper>
void processWhileParametersMove (LumoraAudioProcessor& processor, int numBlocks, int maxBlock,
                                 AudioThreadWrapper&& onAudioThread)
{
    std::atomic<bool> done { false };

    std::thread automation ([&]
    {
        juce::Random random (11);
        const char* ids[] = { "HPF", "LPF", "MIX", "OUTPUT", "BYPASS" };

        while (! done.load())
        {
            auto* p = processor.mParameters.getParameter (ids[random.nextInt (5)]);
            p->setValueNotifyingHost (random.nextFloat());
            std::this_thread::yield();
        }
    });

    juce::AudioBuffer<float> buffer (2, 3 * maxBlock);
    juce::MidiBuffer midi;
    juce::Random random (12);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, random.nextFloat() - 0.5f);
        buffer.setSample (1, i, random.nextFloat() - 0.5f);
    }

    buffer.setSample (0, 17, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 2 * maxBlock + 5, std::numeric_limits<float>::infinity());

    onAudioThread ([&]
    {
        for (int block = 0; block < numBlocks; ++block)
        {
            const int n = block % 7 == 0 ? maxBlock + random.nextInt (2 * maxBlock) : 1 + random.nextInt (maxBlock);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);

            if (block % 5 == 0)
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);
        }
    });

    done.store (true);
    automation.join();
}
