namespace talven
{

namespace
{
    // The values are divided by their mean: this floor keeps every ratio above zero, so no update
    // can stall a weight at zero, and is far below anything that counts.
    constexpr float floorValue = 1.0e-6f;
    constexpr float tiny = 1.0e-30f;

    TALVEN_VECTOR_KERNEL (addScaled, (float* __restrict sums, const float* __restrict values, float scale, int n), (sums, values, scale, n),
    {
        for (int i = 0; i < n; ++i)
            sums[i] += scale * values[i];
    })

    TALVEN_VECTOR_KERNEL (divideInto, (float* __restrict out, const float* __restrict values, float scale, const float* __restrict model, int n),
                          (out, values, scale, model, n),
    {
        for (int i = 0; i < n; ++i)
            out[i] = (values[i] * scale + floorValue) / (model[i] + tiny);
    })

    // Eight running sums, so the loop vectorises without reordering any one sum's additions.
    float dot (const float* __restrict a, const float* __restrict b, int n) noexcept
    {
        float sums[8] = {};
        int i = 0;

        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += a[i + j] * b[i + j];

        for (; i < n; ++i)
            sums[0] += a[i] * b[i];

        return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    }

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
    modelRow.assign ((size_t) numBins, 0.0f);
    ratioRow.assign ((size_t) numBins, 0.0f);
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

    // With every spectrum summing to 1, these activations model the block's mean, which is 1.
    std::fill (activations.begin(), activations.begin() + (ptrdiff_t) frames * numComponents,
               (float) numBins / (float) numComponents);

    for (int i = 0; i < iterations; ++i)
    {
        updateActivations (values, frames);
        updateSpectra (values, frames, numComponents);
    }

    return true;
}

void NonNegativeFactoriser::takeComponents (const NonNegativeFactoriser& source, int firstComponent, float weight) noexcept
{
    jassert (source.numBins == numBins && source.maxFrames <= maxFrames);
    const int count = juce::jmin (source.numComponents, numComponents - firstComponent);

    if (source.numBins != numBins || count <= 0)
        return;

    std::copy (source.spectra.begin(), source.spectra.begin() + (ptrdiff_t) count * numBins, spectrum (firstComponent));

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
    juce::FloatVectorOperations::add (activations.data(), 1.0e-3f * (float) numBins / (float) numComponents, count);

    for (int i = 0; i < iterations; ++i)
    {
        updateActivations (values, frames);
        updateSpectra (values, frames, juce::jlimit (0, numComponents, fittedSpectra));
    }

    return true;
}

const float* NonNegativeFactoriser::modelFrame (int frame, int firstComponent, int count) noexcept
{
    std::fill (modelRow.begin(), modelRow.end(), 0.0f);

    if (blockMean > 0.0f)
        for (int k = juce::jmax (0, firstComponent); k < juce::jmin (numComponents, firstComponent + count); ++k)
            addScaled (modelRow.data(), spectrum (k), weights (frame)[k] * blockMean, numBins);

    return modelRow.data();
}

void NonNegativeFactoriser::computeRatios (const float* values, int frame) noexcept
{
    std::fill (modelRow.begin(), modelRow.end(), 0.0f);

    for (int k = 0; k < numComponents; ++k)
        addScaled (modelRow.data(), spectrum (k), weights (frame)[k], numBins);

    divideInto (ratioRow.data(), values + (size_t) frame * (size_t) numBins, 1.0f / blockMean, modelRow.data(), numBins);
}

void NonNegativeFactoriser::updateActivations (const float* values, int frames) noexcept
{
    // A frame's weights depend on its own ratios only, and each spectrum sums to 1, so the update
    // has no denominator.
    for (int t = 0; t < frames; ++t)
    {
        computeRatios (values, t);

        for (int k = 0; k < numComponents; ++k)
            weights (t)[k] *= dot (spectrum (k), ratioRow.data(), numBins);
    }
}

void NonNegativeFactoriser::updateSpectra (const float* values, int frames, int fittedSpectra) noexcept
{
    std::fill (spectraNumerators.begin(), spectraNumerators.end(), 0.0f);

    for (int t = 0; t < frames; ++t)
    {
        computeRatios (values, t);

        for (int k = 0; k < fittedSpectra; ++k)
            addScaled (spectraNumerators.data() + (size_t) k * (size_t) numBins, ratioRow.data(), weights (t)[k], numBins);
    }

    for (int k = 0; k < fittedSpectra; ++k)
    {
        float total = 0.0f;

        for (int t = 0; t < frames; ++t)
            total += weights (t)[k];

        float* shape = spectrum (k);
        const float* numerators = spectraNumerators.data() + (size_t) k * (size_t) numBins;

        for (int f = 0; f < numBins; ++f)
            shape[f] *= numerators[f] / (total + tiny);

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
