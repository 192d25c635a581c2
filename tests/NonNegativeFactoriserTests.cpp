#include <gtest/gtest.h>

#include <numeric>

#include <talven_utils/talven_utils.h>
#include <talven_utils/dsp/talven_NonNegativeFactoriser.h>

namespace
{
    constexpr int frames = 64, bins = 100, components = 4;

    // A block that two fixed spectra (a low one and a high one, overlapping) make with weights
    // that change from frame to frame, each scaled by its share: what a low-rank model should
    // recover.
    std::vector<float> twoSourceBlock (int seed, float lowShare = 1.0f, float highShare = 1.0f)
    {
        juce::Random random (seed);
        std::vector<float> block ((size_t) frames * bins);

        for (int t = 0; t < frames; ++t)
        {
            const float low = lowShare * random.nextFloat(), high = highShare * random.nextFloat();

            for (int f = 0; f < bins; ++f)
                block[(size_t) (t * bins + f)] = low * std::exp (-0.05f * (float) f) + high * std::exp (-0.002f * (float) ((f - 70) * (f - 70)));
        }

        return block;
    }

    std::vector<float> modelOf (talven::NonNegativeFactoriser& factoriser, int firstComponent = 0, int count = components)
    {
        std::vector<float> model;

        for (int t = 0; t < frames; ++t)
        {
            const float* row = factoriser.modelFrame (t, firstComponent, count);
            model.insert (model.end(), row, row + bins);
        }

        return model;
    }

    // One factoriser that learned each source's block alone, and one with room for both.
    struct LearnedSources
    {
        talven::NonNegativeFactoriser low, high, both;

        LearnedSources (const std::vector<float>& lowAlone, const std::vector<float>& highAlone)
        {
            low.prepare (frames, bins, 1);
            high.prepare (frames, bins, 1);
            both.prepare (frames, bins, 2);
            EXPECT_TRUE (low.factorise (lowAlone.data(), frames, 100));
            EXPECT_TRUE (high.factorise (highAlone.data(), frames, 100));
        }
    };

    // The error of a model (or of some of its components) relative to the block, summed over
    // every value.
    double relativeError (talven::NonNegativeFactoriser& factoriser, const std::vector<float>& block,
                          int firstComponent = 0, int count = components)
    {
        const auto model = modelOf (factoriser, firstComponent, count);
        double error = 0.0, total = 0.0;

        for (size_t i = 0; i < block.size(); ++i)
        {
            EXPECT_TRUE (std::isfinite (model[i]));
            error += std::abs (model[i] - block[i]);
            total += block[i];
        }

        return error / total;
    }
}

TEST (NonNegativeFactoriser, RecoversALowRankBlockAtAnyLevelAndCarriesItsSpectraOn)
{
    for (const float level : { 1.0e-30f, 1.0e-12f, 1.0f, 1.0e12f })
    {
        auto first = twoSourceBlock (1), second = twoSourceBlock (2);

        for (auto* block : { &first, &second })
            for (auto& value : *block)
                value *= level;

        talven::NonNegativeFactoriser carried, fresh;
        carried.prepare (frames, bins, components);
        fresh.prepare (frames, bins, components);

        ASSERT_TRUE (carried.factorise (first.data(), frames, 200));
        EXPECT_LT (relativeError (carried, first), 0.01) << level;

        // The next block of the same sources needs few iterations from the spectra already found;
        // from the starting spectra, the same few leave it far off.
        carried.factorise (second.data(), frames, 5);
        fresh.factorise (second.data(), frames, 5);
        EXPECT_LT (relativeError (carried, second), 0.02) << level;
        EXPECT_GT (relativeError (fresh, second), 3.0 * relativeError (carried, second)) << level;
    }
}

TEST (NonNegativeFactoriser, SilenceIsModelledAsSilenceAndTheSameBlocksGiveTheSameModel)
{
    const auto first = twoSourceBlock (1), second = twoSourceBlock (2);
    const std::vector<float> silence (first.size(), 0.0f);
    talven::NonNegativeFactoriser factoriser;
    factoriser.prepare (frames, bins, components);

    const auto modelAfter = [&] (std::initializer_list<const std::vector<float>*> blocks)
    {
        factoriser.reset();

        for (const auto* block : blocks)
            factoriser.factorise (block->data(), frames, 20);

        return modelOf (factoriser);
    };

    const auto straight = modelAfter ({ &first, &second });
    EXPECT_EQ (modelAfter ({ &first, &second }), straight);
    EXPECT_EQ (modelAfter ({ &first, &silence, &second }), straight);   // the spectra survive a pause

    EXPECT_FALSE (factoriser.factorise (silence.data(), frames, 20));
    const auto silent = modelOf (factoriser);
    EXPECT_EQ (*std::max_element (silent.begin(), silent.end()), 0.0f);
}

TEST (NonNegativeFactoriser, SplitsAMixtureBetweenSpectraLearnedFromEachSource)
{
    // Each source alone teaches one factoriser its spectrum; a block where both play, with other
    // weights, is then fitted from those two, starting from their own fits, and split between them.
    for (const float level : { 1.0e-12f, 1.0f, 1.0e12f })
    {
        const auto atLevel = [level] (std::vector<float> block)
        {
            for (auto& value : block)
                value *= level;

            return block;
        };

        LearnedSources learned (atLevel (twoSourceBlock (1, 1.0f, 0.0f)), atLevel (twoSourceBlock (1, 0.0f, 1.0f)));
        auto& [low, high, both] = learned;

        // With no iterations, the start is the two fits, the second at the weight given.
        const auto start = atLevel (twoSourceBlock (1, 1.0f, 0.3f));
        both.takeComponents (low, 0, 1.0f);
        both.takeComponents (high, 1, 0.3f);
        ASSERT_TRUE (both.refine (start.data(), frames, 0, 0));
        EXPECT_LT (relativeError (both, start, 0, 2), 0.01) << level;

        // Both spectra stay as they were learned (a free one could take on the other's shape too).
        const auto mixture = atLevel (twoSourceBlock (3));
        both.takeComponents (low, 0, 1.0f);
        both.takeComponents (high, 1, 0.3f);
        ASSERT_TRUE (both.refine (mixture.data(), frames, 50, 0));
        EXPECT_LT (relativeError (both, mixture, 0, 2), 0.001) << level;
        EXPECT_LT (relativeError (both, atLevel (twoSourceBlock (3, 1.0f, 0.0f)), 0, 1), 0.001) << level;
        EXPECT_LT (relativeError (both, atLevel (twoSourceBlock (3, 0.0f, 1.0f)), 1, 1), 0.001) << level;

        const std::vector<float> silence (mixture.size(), 0.0f);
        EXPECT_FALSE (both.refine (silence.data(), frames, 50, 0));
    }
}

TEST (NonNegativeFactoriser, AComponentWithItsActivationsHeldSoundsOnlyWhereItWasLearnedAtTheBlocksLevel)
{
    // The high source was learned at a quarter of the level it has in the mixture, and silent in
    // the first half of the frames. With its activations held, its spectrum grows to its level in
    // the mixture, and it takes none of the first half, where it plays in the mixture too; fitted
    // freely, it would.
    auto highInSecondHalf = twoSourceBlock (3, 0.0f, 0.25f);
    std::fill (highInSecondHalf.begin(), highInSecondHalf.begin() + (ptrdiff_t) (frames / 2 * bins), 0.0f);
    LearnedSources learned (twoSourceBlock (3, 1.0f, 0.0f), highInSecondHalf);
    auto& [low, high, both] = learned;
    const auto mixture = twoSourceBlock (3);
    const auto highPart = twoSourceBlock (3, 0.0f, 1.0f);

    // The high component's part of the model over a stretch of frames, against the high source's
    // part of the mixture there.
    const auto sumOfRows = [] (int firstFrame, int lastFrame, auto&& rowAt)
    {
        double sum = 0.0;

        for (int t = firstFrame; t < lastFrame; ++t)
        {
            const float* row = rowAt (t);
            sum = std::accumulate (row, row + bins, sum);
        }

        return sum;
    };
    const auto highShare = [&] (int firstFrame, int lastFrame)
    {
        return sumOfRows (firstFrame, lastFrame, [&] (int t) { return both.modelFrame (t, 1, 1); })
             / sumOfRows (firstFrame, lastFrame, [&] (int t) { return highPart.data() + (size_t) (t * bins); });
    };

    for (const bool held : { true, false })
    {
        both.takeComponents (low, 0, 1.0f);
        both.takeComponents (high, 1, 1.0f, held);
        ASSERT_TRUE (both.refine (mixture.data(), frames, 50, 0));

        EXPECT_NEAR (highShare (frames / 2, frames), 1.0, 0.05) << held;

        if (held)
            EXPECT_LT (highShare (0, frames / 2), 0.01);
        else
            EXPECT_GT (highShare (0, frames / 2), 0.9);
    }
}

TEST (NonNegativeFactoriser, MatchesThePlainUpdatesForAnyShapeOfBlock)
{
    // The updates run two frames, four spectra and stretches of bins at a time; shapes that leave
    // an odd frame, a lone spectrum and short stretches at the end must give what the plain
    // updates give.
    constexpr int oddFrames = 37, oddBins = 101, fiveComponents = 5, iterations = 20;
    juce::Random random (7);
    std::vector<float> block ((size_t) oddFrames * oddBins);

    for (auto& value : block)
        value = random.nextFloat() + 0.01f;

    talven::NonNegativeFactoriser factoriser;
    factoriser.prepare (oddFrames, oddBins, fiveComponents);
    ASSERT_TRUE (factoriser.factorise (block.data(), oddFrames, iterations));

    // The same updates, written plainly: spectra that sum to 1 from the factoriser's starting
    // values, flat activations, and the values divided by their mean.
    double mean = 0.0;

    for (const auto value : block)
        mean += value;

    mean /= (double) block.size();
    std::vector<std::vector<double>> spectra (fiveComponents, std::vector<double> (oddBins));
    std::vector<std::vector<double>> weights (oddFrames, std::vector<double> (fiveComponents, (double) oddBins / fiveComponents));

    for (int k = 0; k < fiveComponents; ++k)
    {
        juce::Random start (0x5eed + k);
        double total = 0.0;

        for (auto& value : spectra[(size_t) k])
            total += (value = 0.1 + start.nextFloat());

        for (auto& value : spectra[(size_t) k])
            value /= total;
    }

    const auto ratio = [&] (int t, int f)
    {
        double model = 0.0;

        for (int k = 0; k < fiveComponents; ++k)
            model += weights[(size_t) t][(size_t) k] * spectra[(size_t) k][(size_t) f];

        return (block[(size_t) (t * oddBins + f)] / mean + 1.0e-6) / model;
    };

    for (int i = 0; i < iterations; ++i)
    {
        for (int t = 0; t < oddFrames; ++t)
        {
            std::vector<double> products (fiveComponents, 0.0);

            for (int f = 0; f < oddBins; ++f)
                for (int k = 0; k < fiveComponents; ++k)
                    products[(size_t) k] += spectra[(size_t) k][(size_t) f] * ratio (t, f);

            for (int k = 0; k < fiveComponents; ++k)
                weights[(size_t) t][(size_t) k] *= products[(size_t) k];
        }

        // Every spectrum's numerators come from the model as it stands, before any spectrum moves.
        std::vector<std::vector<double>> numerators (fiveComponents, std::vector<double> (oddBins, 0.0));

        for (int t = 0; t < oddFrames; ++t)
            for (int f = 0; f < oddBins; ++f)
                for (int k = 0; k < fiveComponents; ++k)
                    numerators[(size_t) k][(size_t) f] += weights[(size_t) t][(size_t) k] * ratio (t, f);

        for (int k = 0; k < fiveComponents; ++k)
        {
            double used = 0.0, norm = 0.0;

            for (int t = 0; t < oddFrames; ++t)
                used += weights[(size_t) t][(size_t) k];

            for (int f = 0; f < oddBins; ++f)
                norm += (spectra[(size_t) k][(size_t) f] *= numerators[(size_t) k][(size_t) f] / used);

            for (auto& value : spectra[(size_t) k])
                value /= norm;

            for (int t = 0; t < oddFrames; ++t)
                weights[(size_t) t][(size_t) k] *= norm;
        }
    }

    double error = 0.0, total = 0.0;

    for (int t = 0; t < oddFrames; ++t)
    {
        const float* row = factoriser.modelFrame (t);

        for (int f = 0; f < oddBins; ++f)
        {
            double model = 0.0;

            for (int k = 0; k < fiveComponents; ++k)
                model += weights[(size_t) t][(size_t) k] * spectra[(size_t) k][(size_t) f] * mean;

            error += std::abs (row[f] - model);
            total += model;
        }
    }

    EXPECT_LT (error / total, 1.0e-4);
}
