#pragma once

/** The stereo correlation arithmetic: what the meter thread publishes and what lumora-render's
    summary reports, measured the same way. Maths only; the thread and its hand-off sit above. */
namespace Correlation
{
    /** Below this in both channels (−80 dBFS) a sample pair counts as silence. */
    constexpr float silenceThreshold = 0.0001f;

    /** Floor of every divisor: the smallest normal single-precision number. */
    constexpr float nodiv0 = 1.17549435e-38f;

    /** The most sample pairs one measurement takes: about 40 ms at 192 kHz, the highest measuring rate. */
    constexpr int maxWindowLength = 192000 / 25 - 1;

    /** Sample pairs in one measurement at a sample rate: about 40 ms, at least one pair at any
        rate (a window of none would never fill). */
    int windowLength (double sampleRate) noexcept;

    struct Measurement
    {
        int pairs = 0;              // pairs that counted: neither silent nor non-finite
        float coefficient = 0.0f;   // in [−1, +1]; 0 when no pair counted; NaN when the sums overflowed
    };

    /** The correlation coefficient of one window of numSamples pairs. */
    Measurement measure (const float* left, const float* right, int numSamples) noexcept;
}
