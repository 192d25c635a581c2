#include <gtest/gtest.h>

#include "FirstOrderFilter.h"
#include "InstructionSets.h"

#include <cmath>
#include <complex>

namespace
{
    double magnitudeAt (FirstOrderFilter::Mode mode, double cutoff, double hertz, double rate)
    {
        const auto [a, b] = FirstOrderFilter::coefficientsFor (mode, (float) cutoff, 6.2831855f / (float) rate);
        const auto z = std::polar (1.0, juce::MathConstants<double>::twoPi * hertz / rate);
        const double sign = mode == FirstOrderFilter::Mode::highPass ? -1.0 : 1.0;
        return std::abs ((double) b * (1.0 + sign / z) / (1.0 + (double) a / z));
    }
}

TEST (FirstOrderFilter, CutoffIsThreeDecibelsDownAndTheEndsPassOrStop)
{
    using Mode = FirstOrderFilter::Mode;
    const double halfPower = 20.0 * std::log10 (std::sqrt (0.5));

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const double cutoff : { 25.0, 200.0, 1000.0, 5000.0 })
        {
            EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (Mode::highPass, cutoff, cutoff, rate)), halfPower, 0.01) << rate << " " << cutoff;
            EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (Mode::lowPass, cutoff, cutoff, rate)), halfPower, 0.01) << rate << " " << cutoff;
        }

        EXPECT_NEAR (magnitudeAt (Mode::highPass, 100.0, rate / 2.0 - 1.0, rate), 1.0, 1.0e-3);
        EXPECT_NEAR (magnitudeAt (Mode::lowPass, 1000.0, 0.1, rate), 1.0, 1.0e-3);
    }
}

TEST (FirstOrderFilter, EveryWholeHertzCornerAtEveryRateIsStableAndHalfPowerBelowTheLimit)
{
    // A quarter of the rate once made the feedback 0 / 0 (about −7.5 from the series), and corners
    // at or past Nyquist exist at low rates.
    using Mode = FirstOrderFilter::Mode;
    const double halfPower = 20.0 * std::log10 (std::sqrt (0.5));

    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                               96000.0, 176400.0, 192000.0, 384000.0 })
    {
        const double limit = FirstOrderFilter::highestCornerRatio * rate;

        for (int cutoff = 25; cutoff <= 16000; ++cutoff)
        {
            for (const auto mode : { Mode::highPass, Mode::lowPass })
            {
                const auto [a, b] = FirstOrderFilter::coefficientsFor (mode, (float) cutoff, 6.2831855f / (float) rate);
                ASSERT_LT (std::abs (a), 1.0f) << rate << " Hz, corner " << cutoff;
                ASSERT_TRUE (std::isfinite (b)) << rate << " Hz, corner " << cutoff;

                if (cutoff < limit)
                    ASSERT_NEAR (20.0 * std::log10 (magnitudeAt (mode, cutoff, cutoff, rate)), halfPower, 0.1)
                        << rate << " Hz, corner " << cutoff;
            }
        }
    }
}

TEST (FirstOrderFilter, ACornerAtOrAboveTheLimitActsAsTheLimit)
{
    using Mode = FirstOrderFilter::Mode;
    const float perHertz = 6.2831855f / 32000.0f;
    const auto atLimit = FirstOrderFilter::coefficientsFor (Mode::lowPass, 14400.0f, perHertz);

    for (const float cutoff : { 14400.0f, 15000.0f, 16000.0f })
        EXPECT_EQ (FirstOrderFilter::coefficientsFor (Mode::lowPass, cutoff, perHertz), atLimit) << cutoff;
}

TEST (FirstOrderFilter, GlidesAcrossAQuarterOfTheRateStayFiniteAndBounded)
{
    for (const auto mode : { FirstOrderFilter::Mode::highPass, FirstOrderFilter::Mode::lowPass })
    {
        for (const auto& [from, to] : { std::pair { 2000.0f, 16000.0f }, std::pair { 16000.0f, 12000.0f }, std::pair { 11000.0f, 13000.0f } })
        {
            FirstOrderFilter filter (mode);
            filter.setTargetFrequency (from);
            filter.prepare (48000.0, 4, 600);
            filter.setTargetFrequency (to);

            std::vector<float> block (9600);

            for (size_t i = 0; i < block.size(); ++i)
                block[i] = (i % 2 == 0 ? 1.0f : -1.0f) * (i % 3 == 0 ? 0.5f : 1.0f);

            for (int pass = 0; pass < 4; ++pass)
            {
                auto samples = block;
                filter.process (samples.data(), (int) samples.size());

                for (float s : samples)
                    ASSERT_LE (std::abs (s), 4.0f) << from << " -> " << to;
            }
        }
    }
}

TEST (FirstOrderFilter, GlideMovesByEqualRatiosOnTheStepGridAndLandsExactly)
{
    // 44.1 kHz: J = 4 samples per step, M = 551 steps.
    FirstOrderFilter filter (FirstOrderFilter::Mode::highPass);
    filter.setTargetFrequency (100.0f);
    filter.prepare (44100.0, 4, 551);
    std::vector<float> block (4096, 0.25f);
    filter.process (block.data(), 4096);   // the hold glide after a reset runs out
    ASSERT_EQ (filter.getCurrentFrequency(), 100.0f);

    filter.setTargetFrequency (1000.0f);
    std::vector<float> frequencies;

    // Odd block sizes: the grid is counted from the glide's start, not from block starts.
    int done = 0;
    juce::Random random (7);

    while (done < 2204)
    {
        const int n = std::min (1 + random.nextInt (9), 2204 - done);

        for (int i = 0; i < n; ++i)
        {
            filter.process (block.data(), 1);

            if ((done + i) % 4 == 0)
                frequencies.push_back (filter.getCurrentFrequency());
        }

        done += n;
    }

    ASSERT_EQ (frequencies.size(), 551u);
    EXPECT_EQ (frequencies.back(), 1000.0f);

    const double ratio = std::pow (10.0, 1.0 / 551.0);

    for (size_t k = 1; k + 1 < frequencies.size(); ++k)
        ASSERT_NEAR (frequencies[k] / frequencies[k - 1], ratio, 1.0e-5) << k;

    filter.process (block.data(), 100);
    EXPECT_EQ (filter.getCurrentFrequency(), 1000.0f);
}

TEST (FirstOrderFilter, ResetJumpsToTheTargetAndNonFiniteInputDoesNotStick)
{
    FirstOrderFilter filter (FirstOrderFilter::Mode::lowPass);
    filter.prepare (48000.0, 4, 600);
    filter.setTargetFrequency (200.0f);
    filter.reset();
    EXPECT_EQ (filter.getCurrentFrequency(), 200.0f);

    std::vector<float> block (256, 0.5f);
    block[10] = std::numeric_limits<float>::quiet_NaN();
    filter.process (block.data(), 256);

    std::fill (block.begin(), block.end(), 0.5f);
    filter.process (block.data(), 256);

    for (float s : block)
        ASSERT_TRUE (std::isfinite (s));
}

TEST (FirstOrderFilter, TheCascadeGivesExactlyWhatTheTwoSectionsGiveOneAfterTheOther)
{
    // Fused on instruction sets with FMA, unfused on the others: each agrees with itself.
    forEachInstructionSet ([] (auto)
    {
        // Steady, then while one glides, then steady again: the one-loop path and the plain one must
        // agree to the bit, or the output would depend on where blocks start.
        FirstOrderFilter highPass (FirstOrderFilter::Mode::highPass), lowPass (FirstOrderFilter::Mode::lowPass);
        FirstOrderFilter highPassAlone (FirstOrderFilter::Mode::highPass), lowPassAlone (FirstOrderFilter::Mode::lowPass);

        for (auto* f : { &highPass, &highPassAlone }) { f->setTargetFrequency (150.0f); f->prepare (48000.0, 4, 600); }
        for (auto* f : { &lowPass, &lowPassAlone })   { f->setTargetFrequency (6000.0f); f->prepare (48000.0, 4, 600); }

        juce::Random random (5);
        const int lengths[] = { 512, 1, 3, 255, 64, 7 };   // odd ones split the sample pairs

        for (int block = 0; block < 60; ++block)
        {
            if (block == 20)
                for (auto* f : { &lowPass, &lowPassAlone })
                    f->setTargetFrequency (2500.0f);

            std::vector<float> input ((size_t) lengths[block % 6]), between (input.size());
            for (auto& x : input)
                x = random.nextFloat() - 0.5f;

            const int n = (int) input.size();
            auto cascaded = input, separate = input;
            FirstOrderFilter::processCascade (highPass, lowPass, cascaded.data(), between.data(), n);
            highPassAlone.process (separate.data(), n);
            ASSERT_EQ (between, separate) << block;
            lowPassAlone.process (separate.data(), n);
            ASSERT_EQ (cascaded, separate) << block;
        }
    });
}

TEST (FirstOrderFilter, WhereBlocksStartChangesNoSample)
{
    // Fused on instruction sets with FMA, unfused on the others: each agrees with itself.
    forEachInstructionSet ([] (auto)
    {
        // One call for the whole stream against odd pieces, for a section alone and for the cascade,
        // including a stretch where the low-pass is switched out for an odd count.
        constexpr int length = 6000;
        juce::Random random (9);
        std::vector<float> input (length);
        for (auto& x : input)
            x = random.nextFloat() - 0.5f;

        auto makePair = []
        {
            auto pair = std::make_pair (std::make_unique<FirstOrderFilter> (FirstOrderFilter::Mode::highPass),
                                        std::make_unique<FirstOrderFilter> (FirstOrderFilter::Mode::lowPass));
            pair.first->setTargetFrequency (200.0f);
            pair.second->setTargetFrequency (5000.0f);
            pair.first->prepare (44100.0, 4, 1);
            pair.second->prepare (44100.0, 4, 1);
            return pair;
        };

        auto whole = makePair(), pieces = makePair();
        std::vector<float> wholeOut = input, piecesOut = input, between (length);

        // The stream in pieces of 1 + (k × step) mod span samples, k = 0, 1, ...
        auto inPieces = [&] (int step, int span)
        {
            for (int start = 0, k = 0; start < length; ++k)
            {
                const int n = std::min (length - start, 1 + (k * step) % span);
                FirstOrderFilter::processCascade (*pieces.first, *pieces.second, piecesOut.data() + start, between.data(), n);
                start += n;
            }
        };

        // Settle the reset glides (one step) before comparing.
        FirstOrderFilter::processCascade (*whole.first, *whole.second, wholeOut.data(), between.data(), length);

        inPieces (37, 131);

        EXPECT_EQ (wholeOut, piecesOut);

        // The low-pass out for 5 samples (counted, its memory gone), then the two run one after the
        // other, their pairs no longer lined up.
        for (auto* pair : { &whole, &pieces })
            pair->second->skip (5);

        wholeOut = piecesOut = input;
        FirstOrderFilter::processCascade (*whole.first, *whole.second, wholeOut.data(), between.data(), length);

        inPieces (53, 97);

        EXPECT_EQ (wholeOut, piecesOut);
    });
}
