/*
 * Turns one window of left and right samples into a correlation coefficient, and a sample rate
 * into a window length. Pairs that are silent in both channels, or not finite, are left out of the
 * count and the sums.
 */
#include "Correlation.h"

#include <algorithm>
#include <cmath>

namespace Correlation
{

int windowLength (double sampleRate) noexcept
{
    const double rate = std::isfinite (sampleRate) ? std::clamp (sampleRate, 0.0, 192000.0) : 0.0;
    // For example, 48000 Hz gives 48000 / 25 − 1 = 1919 pairs. A rate that is NaN or infinite
    // becomes 0, which gives −1 and is then clamped up to one pair.
    return std::clamp (static_cast<int> (rate) / 25 - 1, 1, maxWindowLength);
}

Measurement measure (const float* left, const float* right, int numSamples) noexcept
{
    const float threshold = silenceThreshold * silenceThreshold;
    int count = numSamples;
    float sumLR = 0.0f, sumLL = 0.0f, sumRR = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        const float ll = l * l;
        const float rr = r * r;

        // Silent pairs do not count; neither do non-finite ones, which would poison the sums.
        if ((ll < threshold && rr < threshold) || ! std::isfinite (ll + rr))
        {
            --count;
            continue;
        }

        sumLR += l * r;
        sumLL += ll;
        sumRR += rr;
    }

    const float divisor = std::max (static_cast<float> (count), nodiv0);
    sumLR /= divisor;
    sumLL /= divisor;
    sumRR /= divisor;

    // With no counted pairs every sum is 0, so rho is 0 / nodiv0 = 0. Overflowed sums can give a
    // NaN, which is returned unclamped.
    const float rho = sumLR / std::max (std::sqrt (sumLL * sumRR), nodiv0);
    return { std::max (count, 0), std::isfinite (rho) ? std::clamp (rho, -1.0f, 1.0f) : rho };
}

} // namespace Correlation
