#pragma once

#include <juce_core/juce_core.h>
#include <array>

#include "Correlation.h"

/** Measures the phase correlation of the two output channels on its own "CorrelationMeter"
    thread. The audio thread only copies each block into a lock-free single-producer,
    single-consumer FIFO; the thread takes windows of about 40 ms, computes the coefficient,
    smooths it and publishes it in `correlation` for the display to poll. */
class CorrelationMeterThread : private juce::Thread
{
public:
    /** One window at 192 kHz, the highest measuring rate; the storage lives in the object so
        that changing the rate never allocates. */
    static constexpr int maxFifoSize = Correlation::maxWindowLength + 1;

    /** One-pole coefficient of the published value: e^−0.08, a time constant of 12.5 windows. */
    static constexpr float smoothingCoefficient = 0.9231163f;

    /** Floor of every divisor (the measurement's own, in Correlation). */
    static constexpr float nodiv0 = Correlation::nodiv0;

    CorrelationMeterThread();
    ~CorrelationMeterThread() override;

    /** Capacity the thread is asked to use; applied at its next poll. */
    void setFifoSize (int numSamples) noexcept;

    /** Audio thread: writes as many samples as fit and drops the rest; never blocks. */
    void pushSamples (const float* left, const float* right, int numSamples) noexcept;

    /** Measures the first numSamples of the window and updates `correlation`. */
    void compute (int numSamples) noexcept;

    /** Sample pairs in each measurement, as the thread last applied the capacity (one less
        than it: a slot always stays free); 0 before the thread has applied one. */
    int getWindowLength() const noexcept    { return windowLength.load(); }

    using juce::Thread::startThread;
    using juce::Thread::isThreadRunning;

    std::array<float, maxFifoSize> ringLeft {}, ringRight {};
    std::array<float, maxFifoSize> windowLeft {}, windowRight {};
    juce::AbstractFifo fifo { 1 };

    /** Smoothed coefficient in [−1, +1]: written only by the thread, read by the display. */
    std::atomic<float> correlation { 0.0f };

private:
    void run() override;
    void applyRequestedFifoSize();

    std::atomic<int> fifoSize { 1 };
    std::atomic<int> windowLength { 0 };
    float smoothing = smoothingCoefficient;
    unsigned int silentWindows = 0;

    // The capacity is changed by the reader; these two flags keep the writer out meanwhile
    // without ever making it wait (it drops that block instead).
    std::atomic<bool> writerBusy { false };
    std::atomic<bool> resizing { false };
};
