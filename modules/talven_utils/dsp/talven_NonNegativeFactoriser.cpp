namespace talven
{

using factoriser::tiny;
using factoriser::addScaled;
using factoriser::addScaledTwo;
using factoriser::divideInto;
using factoriser::sumSpectraForTwo;
using factoriser::dotEach;

namespace
{
    double sum (const float* values, size_t n) noexcept
    {
        double total = 0.0;

        for (size_t i = 0; i < n; ++i)
            total += values[i];

        return total;
    }
}

void NonNegativeFactoriser::prepare (int frames, int bins, int components)
{
    maxFrames = juce::jmax (1, frames);
    numBins = juce::jmax (1, bins);
    numComponents = juce::jmax (1, components);
    spectra.assign ((size_t) numComponents * (size_t) numBins, 0.0f);
    spectraNumerators.assign (spectra.size(), 0.0f);
    activations.assign ((size_t) maxFrames * (size_t) numComponents, 0.0f);
    activationsHeld.assign ((size_t) numComponents, 0);
    modelRows.assign (2 * (size_t) numBins, 0.0f);
    ratioRows.assign (2 * (size_t) numBins, 0.0f);
    componentProducts.assign ((size_t) numComponents, 0.0f);
    reset();
}

void NonNegativeFactoriser::reset() noexcept
{
    for (int k = 0; k < numComponents; ++k)
        startSpectrum (k);

    blockMean = 0.0f;
}

void NonNegativeFactoriser::startSpectrum (int component) noexcept
{
    // Spectra that differ from each other, or every component would take the same updates.
    juce::Random random (0x5eed + component);
    float* values = spectrum (component);

    for (int f = 0; f < numBins; ++f)
        values[f] = 0.1f + random.nextFloat();

    juce::FloatVectorOperations::multiply (values, (float) (1.0 / sum (values, (size_t) numBins)), numBins);
}

bool NonNegativeFactoriser::measureBlock (const float* values, int frames) noexcept
{
    const double mean = sum (values, (size_t) frames * (size_t) numBins) / (double) juce::jmax (1, frames * numBins);
    blockMean = (float) mean;

    if (blockMean > 0.0f && std::isfinite (blockMean))
        return true;

    blockMean = 0.0f;
    return false;
}

bool NonNegativeFactoriser::factorise (const float* values, int frames, int iterations) noexcept
{
    frames = juce::jlimit (0, maxFrames, frames);

    if (! measureBlock (values, frames))
        return false;

    // Every component is fitted here. With every spectrum summing to 1, these activations model
    // the block's mean, which is 1.
    std::fill (activationsHeld.begin(), activationsHeld.end(), 0);
    std::fill (activations.begin(), activations.begin() + (ptrdiff_t) frames * numComponents,
               (float) numBins / (float) numComponents);

    for (int i = 0; i < iterations; ++i)
    {
        updateActivations (values, frames);
        updateSpectra (values, frames, numComponents);
    }

    return true;
}

void NonNegativeFactoriser::takeComponents (const NonNegativeFactoriser& source, int firstComponent, float weight, bool held) noexcept
{
    jassert (source.numBins == numBins && source.maxFrames <= maxFrames);
    const int count = juce::jmin (source.numComponents, numComponents - firstComponent);

    if (source.numBins != numBins || count <= 0)
        return;

    std::copy (source.spectra.begin(), source.spectra.begin() + (ptrdiff_t) count * numBins, spectrum (firstComponent));
    std::fill_n (activationsHeld.begin() + firstComponent, count, (char) held);

    // Kept at the source's level until refine knows the block's own.
    const float scale = weight * source.blockMean;

    for (int t = 0; t < juce::jmin (maxFrames, source.maxFrames); ++t)
        for (int k = 0; k < count; ++k)
            weights (t)[firstComponent + k] = source.activations[(size_t) t * (size_t) source.numComponents + (size_t) k] * scale;
}

bool NonNegativeFactoriser::refine (const float* values, int frames, int iterations, int fittedSpectra) noexcept
{
    frames = juce::jlimit (0, maxFrames, frames);

    if (! measureBlock (values, frames))
        return false;

    // To the block's level; an activation of 0 could never grow again, so each starts at least at
    // a small share of a flat start.
    const int count = frames * numComponents;
    juce::FloatVectorOperations::multiply (activations.data(), 1.0f / blockMean, count);
    juce::FloatVectorOperations::add (activations.data(), smallestActivation(), count);

    for (int i = 0; i < iterations; ++i)
    {
        updateActivations (values, frames);
        updateSpectra (values, frames, juce::jlimit (0, numComponents, fittedSpectra));
    }

    return true;
}

const float* NonNegativeFactoriser::modelFrame (int frame, int firstComponent, int count) noexcept
{
    std::fill (modelRows.begin(), modelRows.begin() + numBins, 0.0f);

    if (blockMean > 0.0f)
        for (int k = juce::jmax (0, firstComponent); k < juce::jmin (numComponents, firstComponent + count); ++k)
            addScaled (modelRows.data(), spectrum (k), weights (frame)[k] * blockMean, numBins);

    return modelRows.data();
}

int NonNegativeFactoriser::computeRatios (const float* values, int frame, int frames) noexcept
{
    // A block's last frame, if it has no pair, is modelled twice over and the copy left unused.
    const int count = frame + 1 < frames ? 2 : 1;
    sumSpectraForTwo (modelRows.data(), modelRows.data() + numBins, spectra.data(), weights (frame), weights (frame + count - 1),
                      numComponents, numBins);

    for (int j = 0; j < count; ++j)
        divideInto (ratioRow (j), values + (size_t) (frame + j) * (size_t) numBins, 1.0f / blockMean,
                    modelRows.data() + (size_t) j * (size_t) numBins, numBins);

    return count;
}

void NonNegativeFactoriser::updateActivations (const float* values, int frames) noexcept
{
    // A frame's weights depend on its own ratios only, and each spectrum sums to 1, so the update
    // has no denominator.
    for (int t = 0; t < frames;)
    {
        const int count = computeRatios (values, t, frames);

        for (int j = 0; j < count; ++j, ++t)
        {
            dotEach (componentProducts.data(), spectra.data(), ratioRow (j), numComponents, numBins);

            for (int k = 0; k < numComponents; ++k)
                if (activationsHeld[(size_t) k] == 0)
                    weights (t)[k] *= componentProducts[(size_t) k];
        }
    }
}

void NonNegativeFactoriser::updateSpectra (const float* values, int frames, int fittedSpectra) noexcept
{
    std::fill (spectraNumerators.begin(), spectraNumerators.end(), 0.0f);

    for (int t = 0; t < frames;)
    {
        const int count = computeRatios (values, t, frames);

        for (int k = 0; k < numComponents; ++k)
        {
            if (! spectrumFitted (k, fittedSpectra))
                continue;

            float* numerators = spectraNumerators.data() + (size_t) k * (size_t) numBins;

            if (count == 2)
                addScaledTwo (numerators, ratioRow (0), weights (t)[k], ratioRow (1), weights (t + 1)[k], numBins);
            else
                addScaled (numerators, ratioRow (0), weights (t)[k], numBins);
        }

        t += count;
    }

    for (int k = 0; k < numComponents; ++k)
    {
        if (! spectrumFitted (k, fittedSpectra))
            continue;

        float total = 0.0f;

        for (int t = 0; t < frames; ++t)
            total += weights (t)[k];

        float* shape = spectrum (k);
        const float* numerators = spectraNumerators.data() + (size_t) k * (size_t) numBins;

        for (int f = 0; f < numBins; ++f)
            shape[f] *= numerators[f] / (total + tiny);

        // A held component's activations stay as taken, so its level lives in its spectrum.
        if (activationsHeld[(size_t) k] != 0)
            continue;

        // Back to a sum of 1, the scale moved into the activations: the model is unchanged, and
        // nothing drifts out of range over a long stream. A spectrum no frame uses any more starts
        // again from its own starting values, so it cannot merge with another.
        const float norm = (float) sum (shape, (size_t) numBins);

        if (! (norm > tiny && std::isfinite (norm)))
        {
            startSpectrum (k);
            continue;
        }

        juce::FloatVectorOperations::multiply (shape, 1.0f / norm, numBins);

        for (int t = 0; t < frames; ++t)
            weights (t)[k] *= norm;
    }
}

} // namespace talven

#undef TALVEN_EIGHT_AT
#undef TALVEN_EIGHT_AT_MUTABLE
