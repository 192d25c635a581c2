/*
 * Checks that the vector and factoriser kernels give bit-identical results whichever instruction
 * set runs them. One run of every kernel over fixed random data serves as the reference. Each
 * instruction set then repeats the run, and its concatenated outputs are compared with the
 * reference byte for byte.
 */
#include <gtest/gtest.h>

#include <talven_utils/talven_utils.h>
#include <talven_utils/dsp/talven_FactoriserKernels.h>

#include "InstructionSets.h"

#include <cstring>
#include <limits>

namespace
{
    std::vector<float> randomValues (juce::Random& random, size_t n, float low, float high)
    {
        std::vector<float> values (n);
        for (auto& v : values)
            v = low + (high - low) * random.nextFloat();
        return values;
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        // Raw bytes are compared, not values, so a one-ulp difference, a different NaN payload, or
        // 0.0 against -0.0 all count as mismatches.
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    /** Every kernel over lengths that leave every kind of tail, its outputs one after another. */
    std::vector<float> runEveryKernel()
    {
        using namespace talven;
        // A fixed seed means every call builds the same inputs, so runs on different instruction
        // sets see identical data.
        juce::Random random (17);
        std::vector<float> results;
        const auto keep = [&] (const std::vector<float>& v) { results.insert (results.end(), v.begin(), v.end()); };

        // The lengths leave remainders after each vector width (1029 is 1024 + 5), so both the
        // wide loops and the scalar tails run.
        for (const int n : { 1, 7, 37, 1029 })
        {
            const auto a = randomValues (random, (size_t) n, -1.0f, 1.0f);
            const auto b = randomValues (random, (size_t) n, -1.0f, 1.0f);
            // out starts random and is never reset, so each kernel works on what the previous one
            // left, and a difference anywhere carries into every later result.
            auto out = randomValues (random, (size_t) n, -1.0f, 1.0f);

            vector::multiplyInto (out.data(), a.data(), b.data(), n);
            keep (out);
            vector::addProductInto (out.data(), a.data(), b.data(), n);
            keep (out);
            // An overflow on the way and a non-finite input in the last lanes.
            out[(size_t) n - 1] = n > 7 ? std::numeric_limits<float>::infinity() : 3.0e38f;
            vector::mixInto (out.data(), a.data(), 0.7f, 1.3f, 1.9f, n);
            keep (out);
            // Whatever the mix does with the huge or infinite last element, the test requires it
            // to come out as exactly zero.
            EXPECT_EQ (out[(size_t) n - 1], 0.0f);

            const auto positive = randomValues (random, (size_t) n, 0.0f, 1.0f);
            factoriser::addScaled (out.data(), a.data(), 0.3f, n);
            keep (out);
            factoriser::addScaledTwo (out.data(), a.data(), 0.3f, b.data(), -0.7f, n);
            keep (out);
            factoriser::divideInto (out.data(), positive.data(), 1.7f, positive.data(), n);
            keep (out);
        }

        for (const int bins : { 5, 64, 1029 })
        {
            // scales holds 2 × count values: the first set starts at scales, the second at scales
            // + count; dots gets one value per row.
            const int count = 7;   // four at a time, then one by one
            const auto spectra = randomValues (random, (size_t) (count * bins), 0.0f, 1.0f);
            const auto row = randomValues (random, (size_t) bins, 0.0f, 2.0f);
            const auto scales = randomValues (random, 2 * (size_t) count, 0.0f, 1.0f);
            std::vector<float> first ((size_t) bins), second ((size_t) bins), dots ((size_t) count);

            factoriser::sumSpectraForTwo (first.data(), second.data(), spectra.data(), scales.data(), scales.data() + count, count, bins);
            factoriser::dotEach (dots.data(), spectra.data(), row.data(), count, bins);
            keep (first);
            keep (second);
            keep (dots);
        }

        return results;
    }
}

TEST (VectorKernels, EveryInstructionSetGivesTheSameBits)
{
    // What renders sound like must not depend on the processor: no kernel may fuse or reorder.
    const auto onTheBest = runEveryKernel();

    forEachInstructionSet ([&] (auto)
    {
        EXPECT_TRUE (sameBits (runEveryKernel(), onTheBest));
    });
}
