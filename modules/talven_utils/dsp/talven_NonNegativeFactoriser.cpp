namespace talven
{

namespace
{
    constexpr float tiny = 1.0e-30f;

    TALVEN_VECTOR_KERNEL (addScaled, (float* __restrict sums, const float* __restrict values, float scale, int n), (sums, values, scale, n),
    {
        for (int i = 0; i < n; ++i)
            sums[i] += scale * values[i];
    })

    TALVEN_VECTOR_KERNEL (divideInto, (float* __restrict out, const float* __restrict values, const float* __restrict model, float floor, int n),
                          (out, values, model, floor, n),
    {
        for (int i = 0; i < n; ++i)
            out[i] = (values[i] + floor) / (model[i] + tiny);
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

    float sum (const float* values, int n) noexcept
    {
        double total = 0.0;

        for (int i = 0; i < n; ++i)
            total += values[i];

        return (float) total;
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
    ratios.assign ((size_t) maxFrames * (size_t) numBins, 0.0f);
    fitted.assign (ratios.size(), 0.0f);
    reset();
}

void NonNegativeFactoriser::reset() noexcept
{
    // Spectra that differ from each other, or every component would take the same updates.
    juce::Random random (0x5eed);

    for (int k = 0; k < numComponents; ++k)
    {
        float* spectrum = spectra.data() + (size_t) k * (size_t) numBins;

        for (int f = 0; f < numBins; ++f)
            spectrum[f] = 0.1f + random.nextFloat();

        juce::FloatVectorOperations::multiply (spectrum, 1.0f / sum (spectrum, numBins), numBins);
    }
}

bool NonNegativeFactoriser::factorise (const float* values, int frames, int iterations) noexcept
{
    frames = juce::jlimit (0, maxFrames, frames);
    const float mean = sum (values, frames * numBins) / (float) juce::jmax (1, frames * numBins);

    if (! (mean > 0.0f && std::isfinite (mean)))
    {
        std::fill (fitted.begin(), fitted.begin() + (ptrdiff_t) frames * numBins, 0.0f);
        return false;
    }

    // With every spectrum summing to 1, these activations give a model of the block's mean level.
    floor = 1.0e-6f * mean;
    std::fill (activations.begin(), activations.begin() + (ptrdiff_t) frames * numComponents,
               mean * (float) numBins / (float) numComponents);

    for (int i = 0; i < iterations; ++i)
    {
        computeRatios (values, frames);
        updateActivations (frames);
        computeRatios (values, frames);
        updateSpectra (frames);
    }

    computeRatios (values, frames);
    return true;
}

void NonNegativeFactoriser::computeRatios (const float* values, int frames) noexcept
{
    for (int t = 0; t < frames; ++t)
    {
        float* model = fitted.data() + (size_t) t * (size_t) numBins;
        const float* weights = activations.data() + (size_t) t * (size_t) numComponents;
        std::fill (model, model + numBins, 0.0f);

        for (int k = 0; k < numComponents; ++k)
            addScaled (model, spectra.data() + (size_t) k * (size_t) numBins, weights[k], numBins);

        divideInto (ratios.data() + (size_t) t * (size_t) numBins, values + (size_t) t * (size_t) numBins, model, floor, numBins);
    }
}

void NonNegativeFactoriser::updateActivations (int frames) noexcept
{
    // Each spectrum sums to 1, so the update's denominator is 1.
    for (int t = 0; t < frames; ++t)
    {
        const float* ratio = ratios.data() + (size_t) t * (size_t) numBins;
        float* weights = activations.data() + (size_t) t * (size_t) numComponents;

        for (int k = 0; k < numComponents; ++k)
            weights[k] *= dot (spectra.data() + (size_t) k * (size_t) numBins, ratio, numBins);
    }
}

void NonNegativeFactoriser::updateSpectra (int frames) noexcept
{
    std::fill (spectraNumerators.begin(), spectraNumerators.end(), 0.0f);

    for (int t = 0; t < frames; ++t)
        for (int k = 0; k < numComponents; ++k)
            addScaled (spectraNumerators.data() + (size_t) k * (size_t) numBins, ratios.data() + (size_t) t * (size_t) numBins,
                       activations[(size_t) t * (size_t) numComponents + (size_t) k], numBins);

    for (int k = 0; k < numComponents; ++k)
    {
        float total = 0.0f;

        for (int t = 0; t < frames; ++t)
            total += activations[(size_t) t * (size_t) numComponents + (size_t) k];

        float* spectrum = spectra.data() + (size_t) k * (size_t) numBins;
        const float* numerators = spectraNumerators.data() + (size_t) k * (size_t) numBins;

        for (int f = 0; f < numBins; ++f)
            spectrum[f] *= numerators[f] / (total + tiny);

        // Back to a sum of 1, the scale moved into the activations: the model is unchanged, and
        // nothing drifts out of range over a long stream.
        const float norm = sum (spectrum, numBins);

        if (! (norm > tiny && std::isfinite (norm)))
        {
            std::fill (spectrum, spectrum + numBins, 1.0f / (float) numBins);
            continue;
        }

        juce::FloatVectorOperations::multiply (spectrum, 1.0f / norm, numBins);

        for (int t = 0; t < frames; ++t)
            activations[(size_t) t * (size_t) numComponents + (size_t) k] *= norm;
    }
}

} // namespace talven
