#include "CorrelationMeterThread.h"

#include <cmath>

namespace
{
    constexpr int pollIntervalMs = 40;
    constexpr int silentWindowsHeld = 25;               // about one second
}

CorrelationMeterThread::CorrelationMeterThread()
    : juce::Thread ("CorrelationMeter")
{
}

CorrelationMeterThread::~CorrelationMeterThread()
{
    // run() notices within one poll: its only wait is the 40 ms one, which this wakes early.
    stopThread (-1);
}

void CorrelationMeterThread::setFifoSize (int numSamples) noexcept
{
    fifoSize.store (juce::jlimit (1, maxFifoSize, numSamples));
}

void CorrelationMeterThread::pushSamples (const float* left, const float* right, int numSamples) noexcept
{
    writerBusy.store (true);

    if (! resizing.load())
    {
        // The framework's free space already keeps the one slot that always stays empty.
        const int toWrite = juce::jmin (numSamples, fifo.getFreeSpace());

        if (toWrite > 0)
        {
            int start1, size1, start2, size2;
            fifo.prepareToWrite (toWrite, start1, size1, start2, size2);

            std::copy_n (left, size1, ringLeft.data() + start1);
            std::copy_n (right, size1, ringRight.data() + start1);
            std::copy_n (left + size1, size2, ringLeft.data() + start2);
            std::copy_n (right + size1, size2, ringRight.data() + start2);

            fifo.finishedWrite (size1 + size2);
        }
    }

    writerBusy.store (false);
}

void CorrelationMeterThread::applyRequestedFifoSize()
{
    const int requested = fifoSize.load();

    if (requested == fifo.getTotalSize())
    {
        windowLength.store (requested - 1);
        return;
    }

    // Sequentially consistent flags: either the writer sees `resizing` and stays out, or this
    // thread sees it busy and lets it finish first.
    resizing.store (true);

    while (writerBusy.load())
        juce::Thread::yield();

    fifo.setTotalSize (requested);   // also empties it
    resizing.store (false);
    windowLength.store (requested - 1);
}

void CorrelationMeterThread::run()
{
    while (! threadShouldExit())
    {
        applyRequestedFifoSize();

        const int ready = fifo.getNumReady();

        if (ready > 0 && ready == fifo.getTotalSize() - 1)
        {
            int start1, size1, start2, size2;
            fifo.prepareToRead (ready, start1, size1, start2, size2);

            std::copy_n (ringLeft.data() + start1, size1, windowLeft.data());
            std::copy_n (ringRight.data() + start1, size1, windowRight.data());
            std::copy_n (ringLeft.data() + start2, size2, windowLeft.data() + size1);
            std::copy_n (ringRight.data() + start2, size2, windowRight.data() + size1);

            fifo.finishedRead (size1 + size2);
            compute (ready);
        }

        wait (pollIntervalMs);
    }
}

void CorrelationMeterThread::compute (int numSamples) noexcept
{
    const auto measured = Correlation::measure (windowLeft.data(), windowRight.data(), numSamples);

    if (measured.pairs <= 0)
    {
        if (++silentWindows < silentWindowsHeld)
            return;
    }
    else
    {
        silentWindows = 0;
    }

    // A NaN would reach, through the smoothing, every value published after it.
    if (! std::isfinite (measured.coefficient))
        return;

    const float rho = measured.coefficient;
    const float previous = correlation.load();
    correlation.store (rho + smoothing * (previous - rho));
}
