#include <gtest/gtest.h>

#include "TestSignals.h"

#include <thread>

using namespace testing_signals;

namespace
{
    constexpr float smoothing = 0.9231163f;

    void fillWindow (CorrelationMeterThread& meter, const std::vector<float>& left, const std::vector<float>& right)
    {
        std::copy (left.begin(), left.end(), meter.windowLeft.begin());
        std::copy (right.begin(), right.end(), meter.windowRight.begin());
    }

    std::vector<float> scaled (const std::vector<float>& signal, float gain)
    {
        std::vector<float> out (signal.size());
        std::transform (signal.begin(), signal.end(), out.begin(), [gain] (float s) { return gain * s; });
        return out;
    }
}

TEST (CorrelationMeter, ConvergesWithTheOnePoleTimeConstant)
{
    const auto signal = noise (1763, 5);
    const std::vector<float> silent (1763, 0.0f);

    const std::tuple<std::vector<float>, float> cases[] = {
        { signal, 1.0f },                   // identical channels
        { scaled (signal, 0.25f), 1.0f },   // same shape, lower level: still identical in phase
        { scaled (signal, -1.0f), -1.0f },  // one channel the negation of the other
        { silent, 0.0f },                   // one channel silent
    };

    for (const auto& [right, target] : cases)
    {
        CorrelationMeterThread meter;
        fillWindow (meter, signal, right);

        for (int k = 1; k <= 58; ++k)
        {
            meter.compute (1763);
            const float expected = target * (1.0f - std::pow (smoothing, (float) k));
            ASSERT_NEAR (meter.correlation.load(), expected, 1.0e-4f) << "window " << k << " target " << target;
        }

        if (target != 0.0f)
            EXPECT_GT (std::abs (meter.correlation.load()), 0.99f);
    }
}

TEST (CorrelationMeter, SilenceHoldsTheValueForTwentyFourWindowsThenDecays)
{
    CorrelationMeterThread meter;
    const auto signal = noise (1763, 6);
    fillWindow (meter, signal, signal);

    for (int k = 0; k < 30; ++k)
        meter.compute (1763);

    const float held = meter.correlation.load();
    ASSERT_GT (held, 0.9f);

    // Below −80 dBFS in both channels counts as silence.
    const std::vector<float> quiet (1763, 0.99e-4f);
    fillWindow (meter, quiet, scaled (quiet, -0.5f));

    for (int k = 1; k <= 24; ++k)
    {
        meter.compute (1763);
        ASSERT_EQ (meter.correlation.load(), held) << k;
    }

    meter.compute (1763);
    EXPECT_NEAR (meter.correlation.load(), held * smoothing, 1.0e-6f);
    meter.compute (1763);
    EXPECT_NEAR (meter.correlation.load(), held * smoothing * smoothing, 1.0e-6f);
}

TEST (CorrelationMeter, NonFiniteOrHugeSamplesNeverLeaveTheValueOutOfRange)
{
    CorrelationMeterThread meter;
    auto left = noise (1763, 7);
    auto right = left;
    left[5] = std::numeric_limits<float>::quiet_NaN();
    right[9] = std::numeric_limits<float>::infinity();
    left[20] = 3.0e30f;

    fillWindow (meter, left, right);

    for (int k = 0; k < 100; ++k)
    {
        meter.compute (1763);
        const float value = meter.correlation.load();
        ASSERT_TRUE (std::isfinite (value));
        ASSERT_LE (std::abs (value), 1.0f);
    }

    EXPECT_GT (meter.correlation.load(), 0.99f);
}

TEST (CorrelationMeter, NothingIsMeasuredBeforePreparation)
{
    LumoraAudioProcessor processor;
    const auto signal = noise (512, 8);

    processor.correlationThread.pushSamples (signal.data(), signal.data(), 512);
    EXPECT_EQ (processor.correlationThread.fifo.getNumReady(), 0);
    EXPECT_FALSE (processor.correlationThread.isThreadRunning());
    EXPECT_EQ (processor.correlationThread.correlation.load(), 0.0f);
}

TEST (CorrelationMeter, WindowIsAFifthOfTheRateCappedAtOneHundredNinetyTwoKilohertzAndNeverEmpty)
{
    // Sample pairs per measurement: the capacity, a fifth of the rate, less the slot kept free.
    const std::pair<double, int> cases[] = { { 44100.0, 1763 }, { 48000.0, 1919 }, { 96000.0, 3839 },
                                             { 192000.0, 7679 }, { 384000.0, 7679 },
                                             // A rate below 50 Hz still measures, one pair at a time.
                                             { 25.0, 1 }, { 1.0, 1 } };

    for (const auto& [rate, window] : cases)
    {
        LumoraAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        const auto& meter = processor.correlationThread;

        // The thread applies a new capacity at its next poll.
        for (int tries = 0; tries < 100 && meter.getWindowLength() != window; ++tries)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        EXPECT_EQ (meter.getWindowLength(), window) << rate;
    }
}

TEST (CorrelationMeter, MeasuresWhatLeavesTheProcessor)
{
    LumoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);

    const auto signal = noise (512, 10);
    Stereo block (512);
    block.left = block.right = signal;

    // Roughly real time, so the thread takes about a window per poll: some 40 windows, which
    // bring identical channels above 0.9. A loaded machine polls less often; half way is proof
    // enough that what left the processor was measured.
    for (int i = 0; i < 150; ++i)
    {
        process (processor, block, 512);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    EXPECT_GT (processor.correlationThread.correlation.load(), 0.5f);
}

TEST (CorrelationMeter, CapacityChangesWhileTheAudioThreadPushesStayInsideTheRings)
{
    CorrelationMeterThread meter;
    meter.setFifoSize (1764);
    meter.startThread();
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        const auto signal = noise (4096, 11);

        while (! done.load())
        {
            meter.pushSamples (signal.data(), signal.data(), 701);
            std::this_thread::yield();
        }
    });

    const int sizes[] = { 1764, 7680, 1920, 3840, 2, 7680, 1764 };

    for (int round = 0; round < 3; ++round)
    {
        for (int size : sizes)
        {
            meter.setFifoSize (size);
            std::this_thread::sleep_for (std::chrono::milliseconds (45));
        }
    }

    done.store (true);
    audio.join();

    // Identical channels: whatever windows were measured between the changes moved it up.
    const float value = meter.correlation.load();
    EXPECT_TRUE (std::isfinite (value));
    EXPECT_GT (value, 0.0f);
    EXPECT_LE (value, 1.0f);
}
