// The pair loops are built by Highway for each instruction set, fused where it has FMA, and the
// best one the processor has is chosen when the program loads; this file includes itself once
// per instruction set, and the rest of it is compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "FirstOrderFilter.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#ifndef LUMORA_FIRST_ORDER_FILTER_COMPILED_ONCE
#define LUMORA_FIRST_ORDER_FILTER_COMPILED_ONCE

#include "FirstOrderFilter.h"

#include <algorithm>
#include <cmath>

FirstOrderFilter::FirstOrderFilter (Mode filterMode) noexcept
    : mode (filterMode)
{
    updateCoefficients();
}

void FirstOrderFilter::prepare (double sampleRate, juce::int64 stepSamples, int steps) noexcept
{
    radiansPerHertz = 6.2831855f / static_cast<float> (sampleRate);
    samplesPerStep = std::max<juce::int64> (1, stepSamples);
    stepCount = juce::jmax (1, steps);
    inverseStepCount = 1.0f / static_cast<float> (stepCount);
    restartStream();
}

void FirstOrderFilter::restartStream() noexcept
{
    sampleIndex = 0;
    reset();
}

void FirstOrderFilter::reset() noexcept
{
    targetFrequency = requestedFrequency.load();
    currentFrequency = targetFrequency;
    updateCoefficients();
    state = earlierState = earlierInputTerm = 0.0f;
    multiplier = 1.0f;
    logRatio = 0.0f;
    stepsRemaining = stepCount;   // a glide that holds the frequency
    stepPosition = 0;
}

std::pair<float, float> FirstOrderFilter::coefficientsFor (Mode filterMode, float hertz, float perHertz) noexcept
{
    // A first-order section means nothing at Nyquist, and the series drift above the limit.
    const float w = std::min (hertz * perHertz, highestCornerRadians);
    const float x = w * w;
    const float sine = ((((2.75573e-6f * x - 1.9841269e-4f) * x + 8.333334e-3f) * x - 0.16666667f) * x + 1.0f) * w;
    const float cosine = ((((-2.755732e-7f * x + 2.480158e-5f) * x - 1.3888889e-3f) * x + 0.041666668f) * x - 0.5f) * x + 1.0f;
    // (S − 1) / C for exact sine and cosine, written so that nothing goes to 0 / 0 at a quarter
    // of the rate: the quotient stays within (−1, 1) up to the limit.
    const float feedback = -cosine / (1.0f + sine);
    const float gain = filterMode == Mode::highPass ? 0.5f - 0.5f * feedback : 0.5f + 0.5f * feedback;
    return { feedback, gain };
}

void FirstOrderFilter::updateCoefficients() noexcept
{
    std::tie (a, b) = coefficientsFor (mode, currentFrequency, radiansPerHertz);
}

void FirstOrderFilter::takeUpRequestedTarget() noexcept
{
    const float requested = requestedFrequency.load();

    if (requested == targetFrequency)
        return;

    // The glide restarts from wherever the cut-off is now.
    targetFrequency = requested;
    logRatio = std::log (std::abs (requested / currentFrequency));
    stepsRemaining = stepCount;
    multiplier = std::exp (logRatio * inverseStepCount);
}

void FirstOrderFilter::step() noexcept
{
    if (stepsRemaining == 1)
        currentFrequency = targetFrequency;   // land exactly, whatever the rounding on the way
    else
        currentFrequency *= multiplier;

    --stepsRemaining;
    updateCoefficients();
}

// Transposed direct form: y = z + b·x, then z = −(a·y + b·x) for the high-pass and z = b·x − a·y
// for the low-pass. Substituting y gives z = −a·z + k·x with k = −b(1 + a) or b(1 − a).
//
// The samples go in pairs (even index, odd index) counted from the start of the stream, and the
// odd sample's state comes straight from the state before the pair:
//     z[e] = c·z[e − 1] + u[e],   z[e + 1] = (c'·c)·z[e − 1] + (c'·u[e] + u[e + 1]),   u = k·x
// (c = −a for the even sample, c' for the odd one: the same but where a glide step falls between
// them), so the chain from pair to pair is one multiply-add for two samples. Pairs are fixed by
// the sample count, never by where a block starts, so block boundaries change no sample.

void FirstOrderFilter::skip (int numSamples) noexcept
{
    sampleIndex += static_cast<juce::uint64> (numSamples);
    state = earlierState = earlierInputTerm = 0.0f;
}

void FirstOrderFilter::clearStateIfNotFinite() noexcept
{
    // A non-finite input would otherwise stay in the state for good.
    if (! std::isfinite (state) || ! std::isfinite (earlierState) || ! std::isfinite (earlierInputTerm))
        state = earlierState = earlierInputTerm = 0.0f;
}

namespace
{
    // a·x + c. Fused, it rounds once and takes one step of latency instead of two: the state's
    // chain from pair to pair is this one operation. The loops run fused wherever the processor
    // has FMA (built for it at the end), and the split pairs then fuse too, so every path of a
    // run rounds alike and block boundaries still change no sample.
    template <bool fused>
    inline float mulAdd (float a, float x, float c) noexcept
    {
        if constexpr (fused)
            return std::fma (a, x, c);
        else
            return a * x + c;
    }

    /** One section's coefficients, as the pair loops use them. */
    struct PairStep
    {
        float b, k, c, cSquared;

        static PairStep of (float b, float k, float a) noexcept    { return { b, k, -a, a * a }; }

        /** Two samples in, their outputs y0, y1 out; z moves on by the pair. */
        template <bool fused>
        void run (float x0, float x1, float& z, float& y0, float& y1) const noexcept
        {
            const float u0 = k * x0, u1 = k * x1;
            y0 = mulAdd<fused> (b, x0, z);
            y1 = mulAdd<fused> (b, x1, mulAdd<fused> (c, z, u0));
            z = mulAdd<fused> (cSquared, z, mulAdd<fused> (c, u0, u1));
        }
    };
}

template <bool fused>
float FirstOrderFilter::endSplitPair (float x) noexcept
{
    const float c = -a, u = stateGain() * x;
    const float y = mulAdd<fused> (b, x, state);
    state = mulAdd<fused> (c * earlierFeedback, earlierState, mulAdd<fused> (c, earlierInputTerm, u));
    return y;
}

template <bool fused>
float FirstOrderFilter::beginSplitPair (float x) noexcept
{
    const float c = -a, u = stateGain() * x;
    const float y = mulAdd<fused> (b, x, state);
    earlierState = state;
    earlierInputTerm = u;
    earlierFeedback = c;
    state = mulAdd<fused> (c, state, u);
    return y;
}

void FirstOrderFilter::endRun (int numSamples) noexcept
{
    sampleIndex += static_cast<juce::uint64> (numSamples);
    clearStateIfNotFinite();
}

template <bool fused>
void FirstOrderFilter::filterPairs (float* samples, int numSamples) noexcept
{
    int i = 0;

    if (numSamples > 0 && (sampleIndex & 1) != 0)
        samples[i++] = endSplitPair<fused> (samples[0]);

    const auto section = PairStep::of (b, stateGain(), a);
    float z = state;

    for (; i + 1 < numSamples; i += 2)
        section.run<fused> (samples[i], samples[i + 1], z, samples[i], samples[i + 1]);

    state = z;

    if (i < numSamples)
        samples[i] = beginSplitPair<fused> (samples[i]);

    endRun (numSamples);
}

// The same arithmetic as filterPairs(), for both sections in one loop.
template <bool fused>
void FirstOrderFilter::cascadePairs (FirstOrderFilter& first, FirstOrderFilter& second,
                                     float* samples, float* afterFirst, int numSamples) noexcept
{
    int i = 0;

    if (numSamples > 0 && (first.sampleIndex & 1) != 0)
    {
        afterFirst[0] = first.endSplitPair<fused> (samples[0]);
        samples[0] = second.endSplitPair<fused> (afterFirst[0]);
        i = 1;
    }

    const auto firstSection = PairStep::of (first.b, first.stateGain(), first.a);
    const auto secondSection = PairStep::of (second.b, second.stateGain(), second.a);
    float z1 = first.state, z2 = second.state;

    for (; i + 1 < numSamples; i += 2)
    {
        firstSection.run<fused> (samples[i], samples[i + 1], z1, afterFirst[i], afterFirst[i + 1]);
        secondSection.run<fused> (afterFirst[i], afterFirst[i + 1], z2, samples[i], samples[i + 1]);
    }

    first.state = z1;
    second.state = z2;

    if (i < numSamples)
    {
        afterFirst[i] = first.beginSplitPair<fused> (samples[i]);
        samples[i] = second.beginSplitPair<fused> (afterFirst[i]);
    }

    first.endRun (numSamples);
    second.endRun (numSamples);
}

// Where the loops for each instruction set reach the filter's private members.
struct FirstOrderFilterLoops
{
    template <bool fused>
    static void filter (FirstOrderFilter& filter, float* samples, int numSamples) noexcept
    {
        filter.filterPairs<fused> (samples, numSamples);
    }

    template <bool fused>
    static void cascade (FirstOrderFilter& first, FirstOrderFilter& second, float* samples, float* afterFirst, int numSamples) noexcept
    {
        FirstOrderFilter::cascadePairs<fused> (first, second, samples, afterFirst, numSamples);
    }
};

#endif

HWY_BEFORE_NAMESPACE();
namespace lumora::first_order_loops::HWY_NAMESPACE
{
// flatten: the loops' arithmetic is compiled into these, for this instruction set, so that each
// fused mulAdd is one instruction.
__attribute__ ((flatten)) void filterPairs (FirstOrderFilter& filter, float* samples, int numSamples)
{
    FirstOrderFilterLoops::filter<HWY_NATIVE_FMA != 0> (filter, samples, numSamples);
}

__attribute__ ((flatten)) void cascadePairs (FirstOrderFilter& first, FirstOrderFilter& second,
                                             float* samples, float* afterFirst, int numSamples)
{
    FirstOrderFilterLoops::cascade<HWY_NATIVE_FMA != 0> (first, second, samples, afterFirst, numSamples);
}
} // namespace lumora::first_order_loops::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lumora::first_order_loops
{
HWY_EXPORT (filterPairs);
HWY_EXPORT (cascadePairs);
}

void FirstOrderFilter::filter (float* samples, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (lumora::first_order_loops::filterPairs) (*this, samples, numSamples);
}

void FirstOrderFilter::process (float* samples, int numSamples) noexcept
{
    takeUpRequestedTarget();

    if (stepsRemaining <= 0)
    {
        filter (samples, numSamples);
        return;
    }

    int done = 0;
    const auto offset = static_cast<int> (stepPosition % static_cast<juce::uint64> (samplesPerStep));

    if (offset != 0)
    {
        done = juce::jmin (static_cast<int> (samplesPerStep) - offset, numSamples);
        filter (samples, done);
    }

    while (done < numSamples)
    {
        if (stepsRemaining > 0)
            step();

        const int chunk = juce::jmin (static_cast<int> (samplesPerStep), numSamples - done);
        filter (samples + done, chunk);
        done += chunk;
    }

    stepPosition = stepsRemaining > 0 ? stepPosition + static_cast<juce::uint64> (numSamples) : 0;
}

void FirstOrderFilter::processCascade (FirstOrderFilter& first, FirstOrderFilter& second,
                                       float* samples, float* afterFirst, int numSamples) noexcept
{
    first.takeUpRequestedTarget();
    second.takeUpRequestedTarget();

    if (first.stepsRemaining > 0 || second.stepsRemaining > 0)
    {
        first.process (samples, numSamples);
        std::copy_n (samples, numSamples, afterFirst);
        second.process (samples, numSamples);
        return;
    }

    if (((first.sampleIndex ^ second.sampleIndex) & 1) != 0)
    {
        // Their pairs do not line up (one was switched out for an odd count): one after the other.
        first.filter (samples, numSamples);
        std::copy_n (samples, numSamples, afterFirst);
        second.filter (samples, numSamples);
        return;
    }

    HWY_DYNAMIC_DISPATCH (lumora::first_order_loops::cascadePairs) (first, second, samples, afterFirst, numSamples);
}
#endif
