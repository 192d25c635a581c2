#include "FirstOrderFilter.h"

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
    reset();
}

void FirstOrderFilter::reset() noexcept
{
    targetFrequency = requestedFrequency.load();
    currentFrequency = targetFrequency;
    updateCoefficients();
    state = 0.0f;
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

void FirstOrderFilter::filter (float* samples, int numSamples) noexcept
{
    // Transposed direct form: y = z + b·x, then z = −(a·y + b·x) for the high-pass and
    // z = b·x − a·y for the low-pass. Substituting y gives z = −a·z + k·x with
    // k = −b(1 + a) or b(1 − a), which leaves one multiply-add on the sample-to-sample path
    // instead of three operations in a row.
    const float k = stateGain();
    const float minusA = -a;
    float z = state;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = z + b * x;
        z = minusA * z + k * x;
    }

    // A non-finite input would otherwise stay in the state for good.
    state = std::isfinite (z) ? z : 0.0f;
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

    // The same arithmetic as filter(), sample by sample, for both sections.
    const float b1 = first.b, k1 = first.stateGain(), minusA1 = -first.a;
    const float b2 = second.b, k2 = second.stateGain(), minusA2 = -second.a;
    float z1 = first.state, z2 = second.state;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float y = z1 + b1 * x;
        z1 = minusA1 * z1 + k1 * x;
        afterFirst[i] = y;
        samples[i] = z2 + b2 * y;
        z2 = minusA2 * z2 + k2 * y;
    }

    first.state = std::isfinite (z1) ? z1 : 0.0f;
    second.state = std::isfinite (z2) ? z2 : 0.0f;
}
