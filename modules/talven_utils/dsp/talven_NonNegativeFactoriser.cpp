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

    // addScaled for two rows at once: each sum is read and written once, its additions in the same order.
    TALVEN_VECTOR_KERNEL (addScaledTwo, (float* __restrict sums, const float* __restrict first, float firstScale,
                                         const float* __restrict second, float secondScale, int n),
                          (sums, first, firstScale, second, secondScale, n),
    {
        for (int i = 0; i < n; ++i)
            sums[i] = (sums[i] + firstScale * first[i]) + secondScale * second[i];
    })

    TALVEN_VECTOR_KERNEL (divideInto, (float* __restrict out, const float* __restrict values, float scale, const float* __restrict model, int n),
                          (out, values, scale, model, n),
    {
        for (int i = 0; i < n; ++i)
            out[i] = (values[i] * scale + floorValue) / (model[i] + tiny);
    })

    // Eight floats as one value, whose arithmetic is element by element: one AVX2 register, or two
    // SSE ones. Read straight from a row of floats, at any alignment.
    typedef float EightFloats __attribute__ ((vector_size (32), aligned (4), may_alias));
    #define TALVEN_EIGHT_AT(pointer) (*reinterpret_cast<const EightFloats*> (pointer))
    #define TALVEN_EIGHT_AT_MUTABLE(pointer) (*reinterpret_cast<EightFloats*> (pointer))

    // The eight running sums of a dot product (with its tail in the first), added up in a fixed order.
    inline float addUp (const EightFloats& sums) noexcept
    {
        return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    }

    // The weighted sum of `count` spectra, each `bins` long, with each product added in component
    // order, as a row of addScaled calls would add them; a stretch of bins at a time is summed in
    // registers and stored once, where addScaled reads and writes the row for every component.
    // Two frames' sums (two sets of scales) are formed together, so each stretch of a spectrum is
    // read once for both.
    TALVEN_VECTOR_KERNEL (sumSpectraForTwo, (float* __restrict firstOut, float* __restrict secondOut, const float* __restrict spectra,
                                             const float* __restrict firstScales, const float* __restrict secondScales, int count, int bins),
                          (firstOut, secondOut, spectra, firstScales, secondScales, count, bins),
    {
        int f = 0;

        for (; f + 32 <= bins; f += 32)
        {
            EightFloats a0 = {};
            EightFloats a1 = {};
            EightFloats a2 = {};
            EightFloats a3 = {};
            EightFloats b0 = {};
            EightFloats b1 = {};
            EightFloats b2 = {};
            EightFloats b3 = {};

            for (int k = 0; k < count; ++k)
            {
                const float* values = spectra + (size_t) k * (size_t) bins + f;
                const float x = firstScales[k];
                const float y = secondScales[k];
                a0 += x * TALVEN_EIGHT_AT (values);
                a1 += x * TALVEN_EIGHT_AT (values + 8);
                a2 += x * TALVEN_EIGHT_AT (values + 16);
                a3 += x * TALVEN_EIGHT_AT (values + 24);
                b0 += y * TALVEN_EIGHT_AT (values);
                b1 += y * TALVEN_EIGHT_AT (values + 8);
                b2 += y * TALVEN_EIGHT_AT (values + 16);
                b3 += y * TALVEN_EIGHT_AT (values + 24);
            }

            TALVEN_EIGHT_AT_MUTABLE (firstOut + f) = a0;
            TALVEN_EIGHT_AT_MUTABLE (firstOut + f + 8) = a1;
            TALVEN_EIGHT_AT_MUTABLE (firstOut + f + 16) = a2;
            TALVEN_EIGHT_AT_MUTABLE (firstOut + f + 24) = a3;
            TALVEN_EIGHT_AT_MUTABLE (secondOut + f) = b0;
            TALVEN_EIGHT_AT_MUTABLE (secondOut + f + 8) = b1;
            TALVEN_EIGHT_AT_MUTABLE (secondOut + f + 16) = b2;
            TALVEN_EIGHT_AT_MUTABLE (secondOut + f + 24) = b3;
        }

        for (; f < bins; ++f)
        {
            float firstTotal = 0.0f;
            float secondTotal = 0.0f;

            for (int k = 0; k < count; ++k)
            {
                firstTotal += firstScales[k] * spectra[(size_t) k * (size_t) bins + (size_t) f];
                secondTotal += secondScales[k] * spectra[(size_t) k * (size_t) bins + (size_t) f];
            }

            firstOut[f] = firstTotal;
            secondOut[f] = secondTotal;
        }
    })

    // The dot products of `count` spectra (each `bins` long, one after another) with one row, each
    // in eight running sums, so the loop vectorises without reordering any one sum's additions.
    // Four spectra go at once where they can: their sums do not wait on each other, where one
    // spectrum's would wait on its own last addition.
    TALVEN_VECTOR_KERNEL (dotEach, (float* __restrict out, const float* __restrict spectra, const float* __restrict row,
                                    int count, int bins),
                          (out, spectra, row, count, bins),
    {
        const int main = bins - bins % 8;
        int k = 0;

        for (; k + 4 <= count; k += 4)
        {
            const float* a = spectra + (size_t) k * (size_t) bins;
            const float* b = a + bins;
            const float* c = b + bins;
            const float* d = c + bins;
            EightFloats sa = {};
            EightFloats sb = {};
            EightFloats sc = {};
            EightFloats sd = {};

            for (int i = 0; i < main; i += 8)
            {
                const EightFloats r = TALVEN_EIGHT_AT (row + i);
                sa += TALVEN_EIGHT_AT (a + i) * r;
                sb += TALVEN_EIGHT_AT (b + i) * r;
                sc += TALVEN_EIGHT_AT (c + i) * r;
                sd += TALVEN_EIGHT_AT (d + i) * r;
            }

            for (int i = main; i < bins; ++i)
            {
                sa[0] += a[i] * row[i];
                sb[0] += b[i] * row[i];
                sc[0] += c[i] * row[i];
                sd[0] += d[i] * row[i];
            }

            out[k] = addUp (sa);
            out[k + 1] = addUp (sb);
            out[k + 2] = addUp (sc);
            out[k + 3] = addUp (sd);
        }

        for (; k < count; ++k)
        {
            const float* a = spectra + (size_t) k * (size_t) bins;
            EightFloats sa = {};

            for (int i = 0; i < main; i += 8)
                sa += TALVEN_EIGHT_AT (a + i) * TALVEN_EIGHT_AT (row + i);

            for (int i = main; i < bins; ++i)
                sa[0] += a[i] * row[i];

            out[k] = addUp (sa);
        }
    })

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

        for (int k = 0; k < fittedSpectra; ++k)
        {
            float* numerators = spectraNumerators.data() + (size_t) k * (size_t) numBins;

            if (count == 2)
                addScaledTwo (numerators, ratioRow (0), weights (t)[k], ratioRow (1), weights (t + 1)[k], numBins);
            else
                addScaled (numerators, ratioRow (0), weights (t)[k], numBins);
        }

        t += count;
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

#undef TALVEN_EIGHT_AT
#undef TALVEN_EIGHT_AT_MUTABLE
