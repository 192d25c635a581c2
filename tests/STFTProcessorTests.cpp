#include <gtest/gtest.h>

#include <fftw3.h>

#include <iostream>

#include "CenterExtractor.h"
#include "InstructionSets.h"
#include "TestSignals.h"

using namespace testing_signals;

namespace
{
    // The base engine with its do-nothing hook: whatever goes in comes out, windowed twice.
    struct IdentityEngine : talven::STFTProcessor
    {
        using STFTProcessor::transform;
    };

    std::vector<float> runEngine (talven::STFTProcessor& engine, const Stereo& input, std::function<int()> nextBlockSize)
    {
        std::vector<float> output (input.size());
        juce::AudioBuffer<float> in (2, 1 << 16), out (1, 1 << 16);
        size_t position = 0;

        while (position < input.size())
        {
            const auto n = (int) std::min ((size_t) nextBlockSize(), input.size() - position);
            std::copy_n (input.left.data() + position, n, in.getWritePointer (0));
            std::copy_n (input.right.data() + position, n, in.getWritePointer (1));
            engine.pushSamples (in, n);
            engine.pullSamples (out, n);
            std::copy_n (out.getReadPointer (0), n, output.data() + position);
            position += (size_t) n;
        }

        return output;
    }
}

TEST (STFTProcessor, LatencyIsOneFrameMinusOneSampleByRate)
{
    const std::pair<double, int> cases[] = {
        { 22050.0, 2047 }, { 32000.0, 2047 }, { 44100.0, 4095 }, { 48000.0, 4095 }, { 88200.0, 8191 },
        { 96000.0, 8191 }, { 132300.0, 16383 }, { 176400.0, 32767 }, { 192000.0, 32767 }, { 352800.0, 524287 },
        // The frame stops growing past 384 kHz: 768 kHz would otherwise take 2^28 samples.
        { 384000.0, 524287 }, { 705600.0, 524287 }, { 768000.0, 524287 }, { 2822400.0, 524287 }, { 1.0e12, 524287 },
        { 1.0, 2047 }, { 0.0, 2047 },
    };

    for (const auto& [rate, latency] : cases)
    {
        IdentityEngine engine;
        engine.prepare (rate, 512);
        EXPECT_EQ (engine.getLatencySamples(), latency) << rate;
    }
}

TEST (STFTProcessor, ImpulseLeavesExactlyOneFrameMinusOneSampleLaterForAnyBlockSizes)
{
    constexpr int n = 2048;   // 32 kHz keeps the test short; the rule is the same at every rate
    constexpr int maxBlock = 700;
    juce::Random random (42);

    const std::vector<std::function<int()>> blockSequences = {
        [] { return 1; },
        [] { return n / 4; },          // ends exactly on every hop
        [] { return n / 4 - 1; },
        [] { return maxBlock; },
        [&random] { return 1 + random.nextInt (maxBlock); },
    };

    for (size_t s = 0; s < blockSequences.size(); ++s)
    {
        for (const int t : { 0, 1, 511, 512, 3000 })
        {
            IdentityEngine engine;
            engine.prepare (32000.0, maxBlock);

            Stereo input (3 * n + 4000);
            input.left[(size_t) t] = 1.0f;
            input.right[(size_t) t] = -0.5f;   // the identity hook synthesises channel 0 only

            const auto output = runEngine (engine, input, blockSequences[s]);

            for (size_t i = 0; i < output.size(); ++i)
            {
                if ((int) i == t + n - 1)
                    EXPECT_NEAR (output[i], 0.785f, 0.02f) << "sequence " << s << " t " << t;
                else
                    ASSERT_EQ (output[i], 0.0f) << "sequence " << s << " t " << t << " at " << i;
            }
        }
    }
}

TEST (STFTProcessor, ConstantSettlesAtAboutPiOverFourAndResetStartsSilent)
{
    IdentityEngine engine;
    engine.prepare (44100.0, 512);
    const int latency = engine.getLatencySamples();

    Stereo input (20000);
    std::fill (input.left.begin(), input.left.end(), 1.0f);
    auto output = runEngine (engine, input, [] { return 512; });

    for (size_t i = (size_t) latency + 4096; i < output.size(); ++i)
        ASSERT_NEAR (output[i], juce::MathConstants<float>::pi / 4.0f, 0.002f) << i;

    engine.reset();
    output = runEngine (engine, input, [] { return 333; });

    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (output[(size_t) i], 0.0f) << i;

    EXPECT_GT (output[(size_t) latency], 0.0f);
}

TEST (STFTProcessor, TransformIsReplacedOnlyWhenTheFrameSizeChanges)
{
    IdentityEngine engine;
    engine.prepare (44100.0, 512);
    const auto* first = engine.transform();

    engine.prepare (48000.0, 1024);
    EXPECT_EQ (engine.transform(), first);

    engine.prepare (96000.0, 1024);
    EXPECT_NE (engine.transform(), first);
    EXPECT_EQ (engine.transform()->getSize(), 8192);
}

TEST (CenterExtractor, PerBinRule)
{
    const float s2 = std::sqrt (2.0f);

    // (left re, left im, right re, right im) → centre (re, im)
    const std::array<float, 6> cases[] = {
        { 1.0f, 0.0f, 1.0f, 0.0f, s2, 0.0f },                   // identical: √2 × left
        { 0.3f, -0.4f, 0.3f, -0.4f, 0.3f * s2, -0.4f * s2 },
        { 1.0f, 0.0f, 3.0f, 0.0f, s2, 0.0f },                   // in phase: √2 × min(a, b)
        { 0.0f, 2.0f, 0.0f, 0.5f, 0.0f, 0.5f * s2 },
        { 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f },                // opposite phase
        { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },                 // one channel only
        { 0.0f, 0.0f, 0.0f, -2.0f, 0.0f, 0.0f },
        { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },                 // equal magnitudes, 90° apart
        { 1.0f, 0.0f, -0.6f, 0.8f, 0.0f, 0.0f },                // more than 90° apart
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },                 // silence: no division by zero
    };

    // On every instruction set the rule is built for (AVX-512 runs its AVX2 code).
    forEachInstructionSet ([&] (auto)
    {
        // Each case in every bin of a run long enough for the widest vectors, then two bins at a
        // time (fourteen bins), with silence in the other bins.
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            const auto& c = cases[i];

            for (int bin = 0; bin < 14; ++bin)
            {
                alignas (64) float left[28] = {};
                alignas (64) float right[28] = {};
                left[2 * bin] = c[0];
                left[2 * bin + 1] = c[1];
                right[2 * bin] = c[2];
                right[2 * bin + 1] = c[3];

                CenterExtractor::extractCentre (left, right, 28);

                for (int k = 0; k < 28; ++k)
                {
                    const float expected = k == 2 * bin ? c[4] : k == 2 * bin + 1 ? c[5] : 0.0f;

                    // Cancellation is exact: a zero centre is exactly zero.
                    if (expected == 0.0f)
                        ASSERT_EQ (left[k], 0.0f) << "case " << i << ", bin " << bin << ", float " << k;
                    else
                        ASSERT_NEAR (left[k], expected, 1.0e-6f) << "case " << i << ", bin " << bin << ", float " << k;
                }
            }
        }
    });
}

namespace
{
    // A process of its own reads the installed wisdom once: this test runs in a child.
    juce::String runWisdomChild (const juce::File& userData)
    {
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        child.start (juce::StringArray { "env", "XDG_DATA_HOME=" + userData.getFullPathName(), self, "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=RealFFT.DISABLED_PlansAndReportsWhereFrom" });
        return child.readAllProcessOutput();
    }
}

TEST (RealFFT, DISABLED_PlansAndReportsWhereFrom)
{
    // Another FFTW user in the same process, with measured wisdom of its own.
    std::vector<float> in (1000), out (1000);
    auto othersPlan = [&] (unsigned flags) { return fftwf_plan_r2r_1d (1000, in.data(), out.data(), FFTW_REDFT10, flags); };
    fftwf_destroy_plan (othersPlan (FFTW_MEASURE));

    talven::RealFFT transform (12);
    std::cout << (transform.isMeasured() ? "plans: measured" : "plans: estimated") << std::endl;

    // Its wisdom is still there, and none of ours is left for it to pick up.
    auto* kept = othersPlan (FFTW_MEASURE | FFTW_WISDOM_ONLY);
    talven::RealFFT::FrameBuffer frame, spectrum;
    frame.setSize (1, 4096);
    spectrum.setSize (1, 4096 + 4);
    auto* ours = fftwf_plan_dft_r2c_1d (4096, frame.getWritePointer (0), reinterpret_cast<fftwf_complex*> (spectrum.getWritePointer (0)),
                                        FFTW_MEASURE | FFTW_WISDOM_ONLY);
    std::cout << (kept != nullptr && ours == nullptr ? "other wisdom: untouched" : "other wisdom: changed") << std::endl;

    for (auto* plan : { kept, ours })
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
}

TEST (RealFFT, PlansFromTheInstalledWisdomAndLeavesOtherFftwUsersWisdomAlone)
{
    const auto userData = juce::File::createTempFile ("lumora-wisdom");
    ASSERT_TRUE (userData.getChildFile ("lumora").createDirectory());

    // No wisdom installed for this user; none for the system either, unless Lumora is installed here.
    const auto without = runWisdomChild (userData);
    const auto systemWide = talven::RealFFT::wisdomLocations();

    if (std::none_of (systemWide.begin() + 1, systemWide.end(), [] (const juce::File& f) { return f.existsAsFile(); }))
        EXPECT_TRUE (without.contains ("plans: estimated")) << without;
    EXPECT_TRUE (without.contains ("other wisdom: untouched")) << without;

    userData.getChildFile ("lumora/fftwf-wisdom").replaceWithText (talven::RealFFT::measureWisdom (12, 12));
    const auto with = runWisdomChild (userData);
    EXPECT_TRUE (with.contains ("plans: measured")) << with;
    EXPECT_TRUE (with.contains ("other wisdom: untouched")) << with;

    userData.deleteRecursively();
}
