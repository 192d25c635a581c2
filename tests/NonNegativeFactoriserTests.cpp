#include <gtest/gtest.h>

#include <talven_utils/talven_utils.h>

namespace
{
    constexpr int frames = 64, bins = 100, components = 4;

    // A block that two fixed spectra (a low one and a high one, overlapping) make with weights
    // that change from frame to frame: what a low-rank model should recover.
    std::vector<float> twoSourceBlock (int seed)
    {
        juce::Random random (seed);
        std::vector<float> block ((size_t) frames * bins);

        for (int t = 0; t < frames; ++t)
        {
            const float low = random.nextFloat(), high = random.nextFloat();

            for (int f = 0; f < bins; ++f)
                block[(size_t) (t * bins + f)] = low * std::exp (-0.05f * (float) f) + high * std::exp (-0.002f * (float) ((f - 70) * (f - 70)));
        }

        return block;
    }

    std::vector<float> modelOf (talven::NonNegativeFactoriser& factoriser)
    {
        std::vector<float> model;

        for (int t = 0; t < frames; ++t)
        {
            const float* row = factoriser.modelFrame (t);
            model.insert (model.end(), row, row + bins);
        }

        return model;
    }

    // The model's error relative to the block, summed over every value.
    double relativeError (talven::NonNegativeFactoriser& factoriser, const std::vector<float>& block)
    {
        const auto model = modelOf (factoriser);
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
