#include <gtest/gtest.h>

#include "TestSignals.h"

using namespace testing_signals;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int latency = 4095;
    constexpr int fade = 2205;

    std::unique_ptr<LumoraAudioProcessor> prepared (float mix, int maxBlock = 512,
                                                     std::initializer_list<std::pair<const char*, float>> more = {})
    {
        auto processor = std::make_unique<LumoraAudioProcessor>();
        setPlain (*processor, "MIX", mix);

        for (const auto& [id, value] : more)
            setPlain (*processor, id, value);

        processor->prepareToPlay (rate, maxBlock);
        return processor;
    }

    Stereo noiseInput (size_t length, float correlationMix = 0.5f)
    {
        // Partly centred material: a common part plus independent parts.
        const auto common = noise (length, 1);
        const auto l = noise (length, 2);
        const auto r = noise (length, 3);
        Stereo s (length);

        for (size_t i = 0; i < length; ++i)
        {
            s.left[i] = correlationMix * common[i] + (1.0f - correlationMix) * l[i];
            s.right[i] = correlationMix * common[i] + (1.0f - correlationMix) * r[i];
        }

        return s;
    }

    // 512-sample blocks, with BYPASS set to a value at the start of the block at each given sample.
    Stereo processSwitchingBypass (LumoraAudioProcessor& processor, const Stereo& input,
                                   std::vector<std::pair<size_t, float>> changes)
    {
        size_t position = 0;

        return process (processor, input, [&]
        {
            for (const auto& [at, value] : changes)
                if (position == at)
                    setPlain (processor, "BYPASS", value);

            position += 512;
            return 512;
        });
    }

    float delayedInput (const std::vector<float>& input, size_t t)
    {
        return t >= (size_t) latency ? input[t - (size_t) latency] : 0.0f;
    }
}

TEST (ProcessingChain, MixZeroIsTheInputDelayedByTheLatencyValueForValue)
{
    auto processor = prepared (0.0f, 512, { { "HPF", 300.0f }, { "LPF", 4000.0f } });
    EXPECT_EQ (processor->getLatencySamples(), latency);

    const auto input = noiseInput (30000);
    const auto output = process (*processor, input, 512);

    for (size_t t = 0; t < input.size(); ++t)
    {
        ASSERT_EQ (output.left[t], delayedInput (input.left, t)) << t;
        ASSERT_EQ (output.right[t], delayedInput (input.right, t)) << t;
    }
}

TEST (ProcessingChain, FullMixKeepsACentredSineAtItsLevelOnBothChannels)
{
    auto processor = prepared (100.0f);
    const auto tone = sine (44100, 1000.0, rate, 0.5f);
    Stereo input (tone.size());
    input.left = input.right = tone;

    const auto output = process (*processor, input, 512);
    const size_t from = 3 * 4096, to = tone.size();

    for (const auto* channel : { &output.left, &output.right })
        EXPECT_NEAR (decibels (rms (*channel, from, to) / rms (tone, from - latency, to - latency)), 0.0, 0.01);

    EXPECT_NEAR (output.left[20000], tone[20000 - latency], 2.0e-3f);
}

TEST (ProcessingChain, FullMixGivesAnExactlySilentCentreForSidedOrOpposedMaterial)
{
    const auto tone = sine (30000, 440.0, rate, 0.7f);
    const auto other = noise (30000, 9);
    std::vector<float> negated (tone.size());
    std::transform (tone.begin(), tone.end(), negated.begin(), [] (float s) { return -s; });

    const std::pair<std::vector<float>, std::vector<float>> cases[] = {
        { tone, std::vector<float> (tone.size()) },
        { std::vector<float> (tone.size()), other },
        { tone, negated },
    };

    for (const auto& [left, right] : cases)
    {
        auto processor = prepared (100.0f);
        Stereo input;
        input.left = left;
        input.right = right;
        const auto output = process (*processor, input, 512);

        for (size_t t = 0; t < output.size(); ++t)
        {
            ASSERT_EQ (output.left[t], 0.0f) << t;
            ASSERT_EQ (output.right[t], 0.0f) << t;
        }
    }
}

TEST (ProcessingChain, FullRemovalCancelsTheCentreAndKeepsOneSidedMaterial)
{
    const auto centred = sine (44100, 700.0, rate, 0.5f);
    const auto sided = sine (44100, 3100.0, rate, 0.4f);

    auto removeCentre = prepared (-100.0f);
    Stereo input (centred.size());
    input.left = input.right = centred;
    auto output = process (*removeCentre, input, 512);

    const size_t from = 3 * 4096;
    EXPECT_LT (decibels (rms (output.left, from, centred.size()) / rms (centred, from, centred.size())), -50.0);
    EXPECT_LT (decibels (rms (output.right, from, centred.size()) / rms (centred, from, centred.size())), -50.0);

    auto keepSides = prepared (-100.0f);
    input.left = sided;
    input.right.assign (sided.size(), 0.0f);
    output = process (*keepSides, input, 512);

    for (size_t t = 0; t < output.size(); ++t)
    {
        ASSERT_EQ (output.left[t], delayedInput (sided, t)) << t;
        ASSERT_EQ (output.right[t], 0.0f) << t;
    }
}

TEST (ProcessingChain, BlockSizesDoNotChangeTheOutputWhileParametersAreStill)
{
    const auto input = noiseInput (3 * 4096 + 777);
    std::vector<Stereo> outputs;

    for (const int blockSize : { 1, 1024, 4096, 333 })
    {
        auto processor = prepared (50.0f, 4096, { { "HPF", 200.0f }, { "LPF", 8000.0f }, { "OUTPUT", -3.0f } });
        outputs.push_back (process (*processor, input, blockSize));
    }

    for (size_t k = 1; k < outputs.size(); ++k)
    {
        EXPECT_EQ (outputs[k].left, outputs[0].left) << k;
        EXPECT_EQ (outputs[k].right, outputs[0].right) << k;
    }
}

TEST (ProcessingChain, SecondPrepareAtAnotherRateReportsTheNewLatency)
{
    LumoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 4095);
    processor.prepareToPlay (96000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 8191);
    processor.prepareToPlay (192000.0, 2048);
    EXPECT_EQ (processor.getLatencySamples(), 32767);
}

TEST (Bypass, SwitchingOnFadesLinearlyToTheDelayedDrySignalThenStaysThere)
{
    const auto input = noiseInput (40000);
    auto reference = prepared (100.0f);
    const auto processed = process (*reference, input, 512);

    auto processor = prepared (100.0f);
    const size_t switchAt = 20 * 512;
    const auto output = processSwitchingBypass (*processor, input, { { switchAt, 1.0f } });

    for (size_t t = 0; t < input.size(); ++t)
    {
        const float dry = delayedInput (input.left, t);

        if (t < switchAt)
        {
            ASSERT_EQ (output.left[t], processed.left[t]) << t;
        }
        else if (t < switchAt + fade)
        {
            const float k = (float) (t - switchAt + 1) / (float) fade;
            ASSERT_NEAR (output.left[t], processed.left[t] * (1.0f - k) + dry * k, 1.0e-4f) << t;
        }
        else
        {
            ASSERT_EQ (output.left[t], dry) << t;
            ASSERT_EQ (output.right[t], delayedInput (input.right, t)) << t;
        }
    }
}

TEST (Bypass, SwitchingOffWaitsOneFrameThenFadesInAFreshlyResetPath)
{
    const auto input = noiseInput (40000);
    auto processor = prepared (100.0f, 512, { { "BYPASS", 1.0f } });
    const size_t switchAt = 10 * 512;

    // What a freshly reset path makes of the input from the switch on.
    Stereo tail (input.size() - switchAt);
    std::copy (input.left.begin() + (long) switchAt, input.left.end(), tail.left.begin());
    std::copy (input.right.begin() + (long) switchAt, input.right.end(), tail.right.begin());
    auto fresh = prepared (100.0f);
    const auto freshOutput = process (*fresh, tail, 512);

    const auto output = processSwitchingBypass (*processor, input, { { switchAt, 0.0f } });

    const size_t fadeStart = switchAt + 4096;   // 4095 samples of waiting, counted in whole blocks

    for (size_t t = 0; t < input.size(); ++t)
    {
        const float dry = delayedInput (input.left, t);

        if (t < fadeStart)
        {
            ASSERT_EQ (output.left[t], dry) << t;
        }
        else if (t < fadeStart + fade)
        {
            const float k = (float) (t - fadeStart + 1) / (float) fade;
            ASSERT_NEAR (output.left[t], freshOutput.left[t - switchAt] * k + dry * (1.0f - k), 1.0e-4f) << t;
        }
        else
        {
            ASSERT_EQ (output.left[t], freshOutput.left[t - switchAt]) << t;
        }
    }
}

TEST (Bypass, ARequestDuringAFadeWaitsForItToFinish)
{
    const auto input = noiseInput (30000);
    auto processor = prepared (100.0f);
    const size_t onAt = 10 * 512, offAt = 11 * 512;
    const auto output = processSwitchingBypass (*processor, input, { { onAt, 1.0f }, { offAt, 0.0f } });

    // The fade to bypass completes in its fifth block; the way back starts with the next block
    // and first waits a frame, so the output is the dry signal throughout.
    const size_t backAt = onAt + 5 * 512;

    for (size_t t = onAt + fade; t < backAt + 4096; ++t)
        ASSERT_EQ (output.left[t], delayedInput (input.left, t)) << t;

    EXPECT_NE (output.left[backAt + 4096 + fade], delayedInput (input.left, backAt + 4096 + fade));
}

TEST (Bypass, PreparedWhileOnTheFirstBlockIsAlreadyBypassedAndTheHostPathIsUntouchedWhenOff)
{
    const auto input = noiseInput (8192);
    auto processor = prepared (100.0f, 512, { { "BYPASS", 1.0f } });
    const auto output = process (*processor, input, 512);

    for (size_t t = 0; t < input.size(); ++t)
        ASSERT_EQ (output.left[t], delayedInput (input.left, t)) << t;

    // processBlockBypassed with BYPASS off hands the block back exactly as it came.
    auto off = prepared (100.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    std::copy_n (input.left.data(), 512, buffer.getWritePointer (0));
    std::copy_n (input.right.data(), 512, buffer.getWritePointer (1));
    juce::MidiBuffer midi;
    off->processBlockBypassed (buffer, midi);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.left[(size_t) i]) << i;

    // ...and with BYPASS on it goes through the click-free switch: the delayed dry signal.
    processor->processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), input.left[8192 - 4095]);
}

TEST (ProcessingChain, RecoversFromNonFiniteInputWithinTwoFrames)
{
    auto processor = prepared (50.0f, 512, { { "HPF", 150.0f }, { "LPF", 6000.0f } });
    auto input = noiseInput (60000);
    const size_t lastBad = 10000;
    input.left[9000] = std::numeric_limits<float>::quiet_NaN();
    input.right[9500] = std::numeric_limits<float>::infinity();
    input.left[lastBad] = -std::numeric_limits<float>::infinity();

    const auto output = process (*processor, input, 512);

    for (size_t t = lastBad + 2 * 4096; t < output.size(); ++t)
    {
        ASSERT_TRUE (std::isfinite (output.left[t])) << t;
        ASSERT_TRUE (std::isfinite (output.right[t])) << t;
    }
}
