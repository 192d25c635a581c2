/*
 * Runs the processor end to end on synthetic stereo signals and compares its output, mostly sample
 * for sample, with the input delayed by the reported latency or with a reference run. At mix 0 the
 * output is the delayed input. At mix 100 only the part common to both channels remains, and at
 * mix -100 that common part is removed. The tests also cover block sizes, reported latency per
 * rate, bypass fades from the parameter and from the host, non-finite input, and blocks longer
 * than prepared. The helpers set parameters before prepareToPlay, build partly correlated noise,
 * set BYPASS at chosen block starts and give the delayed dry sample.
 */
#include <gtest/gtest.h>

#include "TestSignals.h"

using namespace testing_signals;

namespace
{
    constexpr double rate = 44100.0;
    // The latency reported at 44100 Hz, which
    // ProcessingChain.SecondPrepareAtAnotherRateReportsTheNewLatency also checks.
    constexpr int latency = 4095;
    // 50 ms at 44100 Hz: 0.05 × 44100 = 2205 samples of bypass crossfade.
    constexpr int fade = 2205;

    // Parameters are set before prepareToPlay, so they are already in place for the first block;
    // maxBlock becomes the prepared block size.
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

    // Each output channel is correlationMix parts shared noise plus the rest of its own noise: at
    // 0.5 each is half common and half independent.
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
        // The callback runs once per block. It sets BYPASS when the block begins exactly at a
        // listed sample, then moves position on by the 512 it returns as the block length. A
        // change at a sample that is not a multiple of 512 therefore never takes effect.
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
        // Before the latency has passed, the expected output is silence. At t = 4095 it is
        // input[0].
        return t >= (size_t) latency ? input[t - (size_t) latency] : 0.0f;
    }
}

TEST (ProcessingChain, MixZeroIsTheInputDelayedByTheLatencyValueForValue)
{
    // Both filters are set to audible corners, yet at mix 0 the output must equal the delayed
    // input exactly, so the dry path adds no filtering and no rounding.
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
    // Measurement starts at 12288 samples, past the opening delay and settling; the reference
    // window of the tone is shifted back by the latency.
    const size_t from = 3 * 4096, to = tone.size();

    for (const auto* channel : { &output.left, &output.right })
        EXPECT_NEAR (decibels (rms (*channel, from, to) / rms (tone, from - latency, to - latency)), 0.0, 0.01);

    // A single sample within 2e-3 of the delayed tone shows that the phase, and not only the
    // level, comes through.
    EXPECT_NEAR (output.left[20000], tone[20000 - latency], 2.0e-3f);
}

TEST (ProcessingChain, FullMixGivesAnExactlySilentCentreForSidedOrOpposedMaterial)
{
    const auto tone = sine (30000, 440.0, rate, 0.7f);
    const auto other = noise (30000, 9);
    std::vector<float> negated (tone.size());
    std::transform (tone.begin(), tone.end(), negated.begin(), [] (float s) { return -s; });

    // Left only, right only, and left against its negation: in each case nothing is common to both
    // channels, so every output sample must be exactly zero.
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

    // Identical channels at mix -100 must drop more than 50 dB after the opening samples.
    auto removeCentre = prepared (-100.0f);
    Stereo input (centred.size());
    input.left = input.right = centred;
    auto output = process (*removeCentre, input, 512);

    const size_t from = 3 * 4096;
    EXPECT_LT (decibels (rms (output.left, from, centred.size()) / rms (centred, from, centred.size())), -50.0);
    EXPECT_LT (decibels (rms (output.right, from, centred.size()) / rms (centred, from, centred.size())), -50.0);

    // A tone on the left only, with silence on the right, must pass through exactly delayed while
    // the right channel stays silent.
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
    // 13065 samples. Each run uses a new processor prepared for 4096 and one of the block sizes 1,
    // 1024, 4096 or 333; the last leaves an uneven final block. Every output must be bit-identical
    // to the first.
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
    // The reported latency follows the rate: 4095 at 44.1 kHz, 8191 at 96 kHz and 32767 at 192
    // kHz, each one less than a power of two. Each prepareToPlay replaces the earlier value.
    LumoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 4095);
    processor.prepareToPlay (96000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 8191);
    processor.prepareToPlay (192000.0, 2048);
    EXPECT_EQ (processor.getLatencySamples(), 32767);
}

TEST (ProcessingChain, PreparesAndPlaysAtEveryRateAHostMayAskFor)
{
    // From the absurd to the highest rates interfaces offer: each prepares with a bounded frame
    // and plays finite samples with every section in.
    const std::pair<double, int> cases[] = {
        { 1.0, 2047 }, { 8000.0, 2047 }, { 44100.0, 4095 }, { 384000.0, 524287 }, { 768000.0, 524287 }, { 2822400.0, 524287 },
    };

    for (const auto& [rate, latency] : cases)
    {
        LumoraAudioProcessor processor;
        setPlain (processor, "MIX", 60.0f);
        setPlain (processor, "HPF", 100.0f);
        setPlain (processor, "LPF", 5000.0f);
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), latency) << rate;

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // A fixed seed gives the same noise on every run, so any failure repeats.
        juce::Random random (7);

        for (int block = 0; block < 8; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << rate;
        }
    }
}

TEST (Bypass, SwitchingOnFadesLinearlyToTheDelayedDrySignalThenStaysThere)
{
    const auto input = noiseInput (40000);
    // The reference run never bypasses; its output is what the processed path gives up to the
    // switch at sample 10240.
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
            // The weight k rises by 1/2205 per sample and is already 1/2205 on the first sample,
            // so the output is fully dry at switchAt + 2204 and exactly dry from then on.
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
    // A processor prepared fresh and fed only the input from the switch onwards models a path
    // reset at the switch.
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
            // The fresh path began at the switch, so its matching sample is at t - switchAt.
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

    // From the end of the first fade until the wait after the late request has passed, every
    // sample must be exactly dry.
    for (size_t t = onAt + fade; t < backAt + 4096; ++t)
        ASSERT_EQ (output.left[t], delayedInput (input.left, t)) << t;

    // After that wait and the fade-in, the output differs from the dry signal again, so the
    // request made during the fade was carried out rather than dropped.
    EXPECT_NE (output.left[backAt + 4096 + fade], delayedInput (input.left, backAt + 4096 + fade));
}

TEST (Bypass, PreparedWhileOnTheFirstBlockIsAlreadyBypassed)
{
    const auto input = noiseInput (8192);
    // BYPASS is set before prepareToPlay, so even the first block is exactly the delayed input,
    // with no fade.
    auto processor = prepared (100.0f, 512, { { "BYPASS", 1.0f } });
    const auto output = process (*processor, input, 512);

    for (size_t t = 0; t < input.size(); ++t)
        ASSERT_EQ (output.left[t], delayedInput (input.left, t)) << t;
}

TEST (Bypass, AHostThatBypassesTheNodeGetsTheDelayedInputAndNoClickEitherWay)
{
    // Mix −100 on a centred tone: the processed signal is near silence, the dry one is the tone,
    // so every switch between them is a fade the size of the tone.
    const auto tone = sine (60000, 220.0, rate, 0.5f);
    Stereo input (tone.size());
    input.left = input.right = tone;
    auto processor = prepared (-100.0f);

    Stereo output (input.size());
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Whole 512-sample blocks only: 60000 / 512 leaves 117 blocks (59904 samples), which is why
    // the checks below stop at 117 × 512. The host bypasses blocks 20 to 39 and every block from
    // 80 on.
    for (size_t position = 0; position + 512 <= input.size(); position += 512)
    {
        const size_t block = position / 512;
        const bool hostBypassed = (block >= 20 && block < 40) || block >= 80;
        std::copy_n (input.left.data() + position, 512, buffer.getWritePointer (0));
        std::copy_n (input.right.data() + position, 512, buffer.getWritePointer (1));

        if (hostBypassed)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);

        std::copy_n (buffer.getReadPointer (0), 512, output.left.data() + position);
        std::copy_n (buffer.getReadPointer (1), 512, output.right.data() + position);
    }

    // Once the fade is over, a bypassing host hears the input delayed by the reported latency.
    for (size_t t = 20 * 512 + fade; t < 40 * 512; ++t)
        ASSERT_EQ (output.left[t], delayedInput (input.left, t)) << t;

    for (size_t t = 80 * 512 + fade; t < 117 * 512; ++t)
        ASSERT_EQ (output.right[t], delayedInput (input.right, t)) << t;

    // No step between neighbouring samples beyond the tone's own slope and the fades' share.
    const float toneStep = 0.5f * (float) (juce::MathConstants<double>::twoPi * 220.0 / rate);

    // A sine of amplitude 0.5 at 220 Hz changes by at most 0.5 × 2π × 220 / 44100 ≈ 0.0157 per
    // sample. A linear fade across a 0.5 difference adds at most 0.5 / 2205 ≈ 0.00023 per sample.
    // The remaining 1e-3 is margin.
    for (size_t t = 1; t < 117 * 512; ++t)
        ASSERT_LT (std::abs (output.left[t] - output.left[t - 1]), toneStep + 0.5f / (float) fade + 1.0e-3f) << t;
}

TEST (ProcessingChain, NonFiniteInputCountsAsSilenceAndNeverLeaves)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const float mix : { -100.0f, 0.0f, 50.0f, 100.0f })
    {
        // The clean copy has zeros wherever the damaged copy holds NaN or infinity. Two fresh
        // processors with the same settings process the two copies, for each mix.
        auto clean = noiseInput (50000);
        auto damaged = clean;

        // A second-long burst of NaN on one side, infinities on the other, and strays after it.
        for (size_t t = 9000; t < 9000 + 44100 / 4; ++t)
        {
            damaged.left[t] = nan;
            // The right channel alternates between +inf on even samples and -inf on odd ones, from
            // sample 9000 up to 20025.
            damaged.right[t] = t % 2 == 0 ? inf : -inf;
            clean.left[t] = clean.right[t] = 0.0f;
        }

        damaged.left[30000] = inf;
        clean.left[30000] = 0.0f;

        const std::initializer_list<std::pair<const char*, float>> settings { { "HPF", 150.0f }, { "LPF", 6000.0f } };
        auto reference = prepared (mix, 512, settings);
        auto processor = prepared (mix, 512, settings);
        const auto expected = process (*reference, clean, 512);
        const auto output = process (*processor, damaged, 512);

        // Bit for bit what the same audio with silence in place of the burst gives.
        EXPECT_EQ (output.left, expected.left) << mix;
        EXPECT_EQ (output.right, expected.right) << mix;
    }

    // Finite but enormous input overflows inside the transform: still nothing non-finite leaves.
    auto processor = prepared (100.0f, 512, { { "OUTPUT", 12.0f } });
    Stereo huge (20000);
    std::fill (huge.left.begin(), huge.left.end(), 3.0e38f);
    std::fill (huge.right.begin(), huge.right.end(), 3.0e38f);
    const auto output = process (*processor, huge, 512);

    for (size_t t = 0; t < output.size(); ++t)
        ASSERT_TRUE (std::isfinite (output.left[t]) && std::isfinite (output.right[t])) << t;
}

TEST (ProcessingChain, BlocksLongerThanPreparedGoThroughInPreparedPieces)
{
    // Prepared for 512: a host that then sends 4096 or 5000 samples at once gets what 512-sample
    // blocks give, including the bypass and gain ramps that run across the long blocks.
    const auto input = noiseInput (60000);
    const std::initializer_list<std::pair<const char*, float>> settings { { "HPF", 200.0f }, { "LPF", 8000.0f } };

    auto reference = prepared (60.0f, 512, settings);
    // The reference uses 512-sample blocks throughout, with bypass switched on at block 20 (sample
    // 10240) and off at block 40 (sample 20480).
    const auto expected = processSwitchingBypass (*reference, input, { { 10240, 1.0f }, { 20480, 0.0f } });

    for (const int longBlock : { 4096, 5000 })
    {
        auto processor = prepared (60.0f, 512, settings);
        size_t position = 0;
        const auto output = process (*processor, input, [&]
        {
            // Blocks of 512 around the switches, long ones elsewhere; a switch lands on a block start.
            const bool nearSwitch = (position >= 10240 && position < 10752) || (position >= 20480 && position < 20992);
            int n = nearSwitch ? 512 : longBlock;

            // A long block is cut short so that it ends on the switch sample. With 5000-sample
            // blocks, the block at 10000 becomes 240 samples; with 4096, the block at 8192 becomes
            // 2048. The switch then lands on the next block start.
            for (const size_t at : { (size_t) 10240, (size_t) 20480 })
                if (position < at && position + (size_t) n > at)
                    n = (int) (at - position);

            if (position == 10240) setPlain (*processor, "BYPASS", 1.0f);
            if (position == 20480) setPlain (*processor, "BYPASS", 0.0f);
            position += (size_t) n;
            return n;
        });

        EXPECT_EQ (output.left, expected.left) << longBlock;
        EXPECT_EQ (output.right, expected.right) << longBlock;
    }
}
