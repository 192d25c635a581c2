#include "RefinedCentreExtractor.h"

#include "Processor.h"

namespace
{
    // Keeps every quotient finite in digital silence.
    constexpr double tiny = 1.0e-30;

    // The running sums are rebuilt from the kept terms this often, so rounding cannot drift.
    constexpr int framesBetweenRebuilds = 256;

    constexpr double sidePowerFrames = 2 * RefinedCentreExtractor::sidePowerSpan + 1;

    // Which of the terms kept per frame a window sums.
    constexpr int midSideTerm = 0, weightTerm = 1, refitTerm = 2, sidePowerTerm = 3, midSideImaginaryTerm = 4, refitImaginaryTerm = 5;

    // A bin's value plus its two neighbours', the edge bins counting themselves for the missing one.
    template <typename Value>
    double withNeighbours (const Value* values, int bin, int bins) noexcept
    {
        double sum = 0.0;

        for (int j = bin - 1; j <= bin + 1; ++j)
            sum += (double) values[juce::jlimit (0, bins - 1, j)];

        return sum;
    }

    // The power of what the cancellation by β leaves of the sides.
    double uncancelledPower (std::complex<double> beta, double sidePowerSum) noexcept
    {
        return RefinedCentreExtractor::uncancelledWeight * std::max (0.0, 1.0 - std::norm (beta)) * sidePowerSum / sidePowerFrames;
    }

    double wienerGain (double centrePower, double uncancelled) noexcept
    {
        return centrePower / (centrePower + uncancelled + tiny);
    }

    // The gain no lower than ruleFloorShare of the rule's magnitude over |e|, where that ratio is
    // at least ruleFloorFrom.
    double withRuleFloor (double gain, double rulePower, double cancelledMagnitude) noexcept
    {
        const double ruleRatio = std::min (1.0, std::sqrt (rulePower) / (cancelledMagnitude + tiny));
        return ruleRatio >= RefinedCentreExtractor::ruleFloorFrom ? std::max (gain, RefinedCentreExtractor::ruleFloorShare * ruleRatio) : gain;
    }
}

// The processor's chain scales its centre by the wet gain: at MIX +100 the estimate comes out as
// it is.
RefinedCentreExtractor::RefinedCentreExtractor (int frameScaleToUse, double modelTopHzToUse)
    : scale (1.0f / LumoraAudioProcessor::wetGainAtFullMix()),
      frameScale (juce::nextPowerOfTwo (juce::jlimit (1, 4, frameScaleToUse))),
      modelTopHz (modelTopHzToUse)
{
    setLookaheadHops (latencyHops);
}

int RefinedCentreExtractor::frameSizeForRate (double sampleRate) noexcept
{
    // The power of two nearest to 4096 samples at 44.1 kHz, between the smallest frame and the
    // plug-in's (which also stands in for a rate that is not a positive number).
    const int plugInFrame = frameSizeForSampleRate (sampleRate);

    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        return plugInFrame;

    const auto order = std::round (std::log2 (4096.0 * sampleRate / 44100.0));
    const int frame = order < 30.0 ? 1 << juce::jmax (0, (int) order) : plugInFrame;
    return juce::jlimit (frameSizeForSampleRate (0.0), plugInFrame, frame);
}

void RefinedCentreExtractor::setCentreWidth (double panning)
{
    clearlyPannedFrom = juce::jlimit (narrowestCentre, widestCentre, panning);
    nearlyCentredUpTo = clearlyPannedFrom / 4.0;
}

// The regression's β, faded towards 0 for parts panned within the centre's width.
std::complex<double> RefinedCentreExtractor::cancellationFor (std::complex<double> fitted) const noexcept
{
    const double panning = 1.0 / std::max (std::abs (fitted), tiny);
    return fitted * std::clamp ((panning - nearlyCentredUpTo) / (clearlyPannedFrom - nearlyCentredUpTo), 0.0, 1.0);
}

void RefinedCentreExtractor::setBandShares (double lowShare, double highShare, double crossoverHz)
{
    bandShares = { lowShare, highShare, crossoverHz };
}

int RefinedCentreExtractor::frameSizeFor (double sampleRate) const noexcept
{
    const int largestFrame = frameSizeForSampleRate (1.0e9);
    return juce::jmin (frameSizeForRate (sampleRate) * frameScale, largestFrame);
}

void RefinedCentreExtractor::resetFrames()
{
    // Sized here, with the transform: prepare resets, and so does the processor when it is
    // switched back in (with sizes unchanged, nothing is allocated then).
    spectrumBins = getFftSize() / 2 + 1;
    const double binsPerHz = getSampleRate() > 0.0 ? getFftSize() / getSampleRate() : 0.0;
    // Where a blend gives this framing no share above its crossover, the bins there are neither
    // estimated nor given out (but for two past the last shared one, whose neighbours they are).
    const bool silentAbove = bandShares.crossoverHz > 0.0 && bandShares.high == 0.0;
    const double lastSharedHz = bandShares.crossoverHz * std::sqrt (2.0);
    bins = silentAbove ? juce::jlimit (1, spectrumBins, (int) std::ceil (lastSharedHz * binsPerHz) + 3) : spectrumBins;
    faintCentreSplitBin = juce::jlimit (0, bins, juce::roundToInt (faintCentreSplitHz * binsPerHz));
    ruleFloorBins = juce::jlimit (0, bins, (int) std::ceil (ruleFloorTopHz * binsPerHz));
    // The models' cost grows with their bins. From 88.2 kHz on, nearly half of a frame's bins or
    // more lie past hearing: those are weighed by the per-bin terms alone.
    modelBins = juce::jlimit (1, bins, juce::roundToInt (modelTopHz * binsPerHz) + 1);
    spectra.assign ((size_t) framesKept * 4 * (size_t) bins, 0.0f);
    terms.assign ((size_t) framesKept * keptTerms * (size_t) bins, 0.0);
    prior.assign ((size_t) framesKept * (size_t) bins, 0.0f);
    stats.assign ((size_t) framesKept * 3 * (size_t) bins, 0.0);
    bandPowers.assign ((size_t) framesKept * 2, 0.0);

    for (auto* sum : { &firstFit, &firstFitImaginary, &weights, &sidePower, &secondFit, &secondFitImaginary })
        sum->values.assign ((size_t) bins, 0.0);

    // Every value of a block is written before it is read, but for the centres that go out while
    // the first block is gathered: those are silence.
    for (auto& spectraOfBlock : blockSpectra)
        spectraOfBlock.resize (2 * (size_t) modelBlockFrames * (size_t) bins);

    std::fill (blockSpectra[1].begin(), blockSpectra[1].end(), 0.0f);
    gathered.resize (bins, modelBins);
    modelledCentre.resize ((size_t) modelBins);

    binShares.clear();

    if (bandShares.crossoverHz > 0.0)
    {
        binShares.resize (2 * (size_t) bins);

        for (int k = 0; k < bins; ++k)
        {
            // 0 half an octave below the crossover, 1 half an octave above.
            const double hz = binsPerHz > 0.0 ? k / binsPerHz : 0.0;
            const double high = juce::jlimit (0.0, 1.0, std::log2 (std::max (hz, 1.0e-3) / bandShares.crossoverHz) + 0.5);
            binShares[2 * (size_t) k] = binShares[2 * (size_t) k + 1] = (float) (bandShares.low + high * (bandShares.high - bandShares.low));
        }
    }

    centreModel.prepare (modelBlockFrames, modelBins, modelComponents);
    sideModel.prepare (modelBlockFrames, modelBins, sideModelComponents);
    cancelledModel.prepare (modelBlockFrames, modelBins, modelComponents + sideModelComponents);
    gatheringBlock = 0;
    blockFrame = 0;
    modelStarted = sidesStarted = false;

    newestSlot = 0;
    framesSinceSums = 0;

    // The per-bin rule's constants absorb the framing's gain; the estimate is divided by it.
    reconstructionGain = getReconstructionGain();
}

void RefinedCentreExtractor::analyse (const float* left, const float* right)
{
    float* ms = midAndSide (newestSlot);
    double* t = fitTerms (newestSlot);
    float* p = rulePower (newestSlot);
    double* bands = mixPowers (newestSlot);
    bands[0] = bands[1] = 0.0;

    for (int k = 0; k < bins; ++k)
    {
        const double mr = 0.5 * ((double) left[2 * k] + right[2 * k]), mi = 0.5 * ((double) left[2 * k + 1] + right[2 * k + 1]);
        const double dr = 0.5 * ((double) left[2 * k] - right[2 * k]), di = 0.5 * ((double) left[2 * k + 1] - right[2 * k + 1]);
        const double midPower = mr * mr + mi * mi, sidePower = dr * dr + di * di;
        const double mixPower = midPower + sidePower;
        const double weight = 1.0 / (mixPower + tiny);

        ms[2 * k] = (float) mr;
        ms[2 * k + 1] = (float) mi;
        ms[2 * bins + 2 * k] = (float) dr;
        ms[2 * bins + 2 * k + 1] = (float) di;
        t[k] = weight * (mr * dr + mi * di);
        t[bins + k] = weight * sidePower;
        t[2 * bins + k] = t[5 * bins + k] = 0.0;   // until the first fit has reached this frame
        t[3 * bins + k] = sidePower;
        t[4 * bins + k] = weight * (mi * dr - mr * di);
        bands[k < faintCentreSplitBin ? 0 : 1] += mixPower;

        const double ruleMagnitude = std::max (0.0, std::sqrt (midPower) - std::sqrt (sidePower));
        p[k] = (float) (ruleMagnitude * ruleMagnitude);
    }
}

void RefinedCentreExtractor::addTerms (WindowSum& sum, int termIndex, int framesBack, double sign) noexcept
{
    double* values = sum.values.data();
    const double* frameTerms = fitTerms (slotAt (framesBack)) + (size_t) termIndex * (size_t) bins;

    if (sign > 0.0)
        juce::FloatVectorOperations::add (values, frameTerms, bins);
    else
        juce::FloatVectorOperations::subtract (values, frameTerms, bins);
}

void RefinedCentreExtractor::rebuild (WindowSum& sum, int termIndex) noexcept
{
    std::fill (sum.values.begin(), sum.values.end(), 0.0);

    for (int back = sum.nearFrame; back <= sum.farFrame; ++back)
        addTerms (sum, termIndex, back, 1.0);
}

void RefinedCentreExtractor::fitFirst() noexcept
{
    const int slot = slotAt (regressionSpan);
    double* t = fitTerms (slot);
    double* kept = windowStats (slot);
    const float* priors[] = { rulePower (slotAt (regressionSpan + 1)), rulePower (slot), rulePower (slotAt (regressionSpan - 1)) };

    for (int k = 0; k < bins; ++k)
    {
        double centrePower = 0.0;

        for (const float* p : priors)
            centrePower += withNeighbours (p, k, bins);

        centrePower /= 9.0;

        kept[k] = weights.values[(size_t) k];
        kept[bins + k] = sidePower.values[(size_t) k];
        kept[2 * bins + k] = centrePower;

        const std::complex<double> fitted { firstFit.values[(size_t) k], firstFitImaginary.values[(size_t) k] };
        const auto beta = cancellationFor (fitted / (kept[k] + tiny));
        const double gain = wienerGain (centrePower, uncancelledPower (beta, kept[bins + k]));

        // w·(M − centre) D̄, from the frame's own w·M D̄ and w·|D|² (w·β D D̄ is β w·|D|²).
        const std::complex<double> midSide { t[k], t[4 * bins + k] };
        const auto refit = midSide - gain * (midSide - beta * t[bins + k]);
        t[2 * bins + k] = refit.real();
        t[5 * bins + k] = refit.imag();
    }
}

void RefinedCentreExtractor::GatheredTerms::resize (int bins, int modelBins)
{
    for (auto* perBin : { &priors, &uncancelled })
        perBin->resize ((size_t) modelBlockFrames * (size_t) bins);

    for (auto* perModelledBin : { &centreMagnitudes, &sideMagnitudes, &cancelledMagnitudes })
        perModelledBin->resize ((size_t) modelBlockFrames * (size_t) modelBins);

    bandMixPowers.resize ((size_t) modelBlockFrames * 2);
}

void RefinedCentreExtractor::fitSecond (int frame) noexcept
{
    const int slot = slotAt (framesAhead);
    const float* ms = midAndSide (slot);
    const double* kept = windowStats (slot);
    const auto offset = (size_t) frame * (size_t) bins;
    float* cancelled = blockSpectra[gatheringBlock].data() + 2 * offset;

    for (int k = 0; k < bins; ++k)
    {
        const std::complex<double> fitted { withNeighbours (secondFit.values.data(), k, bins),
                                            withNeighbours (secondFitImaginary.values.data(), k, bins) };
        const auto beta = cancellationFor (fitted / (withNeighbours (kept, k, bins) + tiny));
        const double centrePower = kept[2 * bins + k];
        const double uncancelled = uncancelledPower (beta, kept[bins + k]);
        const std::complex<double> side { ms[2 * bins + 2 * k], ms[2 * bins + 2 * k + 1] };
        const auto e = std::complex<double> { ms[2 * k], ms[2 * k + 1] } - beta * side;
        const double cancelledMagnitude = std::abs (e);

        cancelled[2 * k] = (float) e.real();
        cancelled[2 * k + 1] = (float) e.imag();
        const auto i = offset + (size_t) k;
        gathered.priors[i] = (float) centrePower;
        gathered.uncancelled[i] = (float) uncancelled;

        if (k < modelBins)
        {
            const auto m = (size_t) frame * (size_t) modelBins + (size_t) k;
            gathered.centreMagnitudes[m] = (float) (wienerGain (centrePower, uncancelled) * cancelledMagnitude);
            gathered.sideMagnitudes[m] = (float) std::abs (side);
            gathered.cancelledMagnitudes[m] = (float) cancelledMagnitude;
        }
    }

    const double* bands = mixPowers (slot);
    std::copy (bands, bands + 2, gathered.bandMixPowers.data() + 2 * frame);
}

bool RefinedCentreExtractor::modelCancelled() noexcept
{
    if (! (modelStarted && sidesStarted))
        return false;

    cancelledModel.takeComponents (centreModel, 0, 1.0f);
    cancelledModel.takeComponents (sideModel, modelComponents, (float) sidesStartingWeight, true);
    return cancelledModel.refine (gathered.cancelledMagnitudes.data(), modelBlockFrames, cancelledModelIterations, modelComponents);
}

void RefinedCentreExtractor::finishBlock (double outputScale) noexcept
{
    modelStarted = centreModel.factorise (gathered.centreMagnitudes.data(), modelBlockFrames,
                                          modelStarted ? modelIterations : firstModelIterations) || modelStarted;
    sidesStarted = sideModel.factorise (gathered.sideMagnitudes.data(), modelBlockFrames,
                                        sidesStarted ? modelIterations : firstModelIterations) || sidesStarted;
    const bool cancelledModelled = modelCancelled();

    for (int frame = 0; frame < modelBlockFrames; ++frame)
    {
        const auto offset = (size_t) frame * (size_t) bins;
        const float* centre = centreModel.modelFrame (frame);
        const float* sides = nullptr;

        if (cancelledModelled)
        {
            // The fit of e can give its centre some of what the sides leak into e, most where the
            // centre is silent: the lower of the two centres counts. Both parts of that fit come
            // from one row, which the second call overwrites.
            juce::FloatVectorOperations::min (modelledCentre.data(), centre, cancelledModel.modelFrame (frame, 0, modelComponents), modelBins);
            centre = modelledCentre.data();
            sides = cancelledModel.modelFrame (frame, modelComponents, sideModelComponents);
        }

        float* spectrum = blockSpectra[gatheringBlock].data() + 2 * offset;
        double centreBandPowers[2] = { 0.0, 0.0 };  // the centre's before the rule's floor

        for (int k = 0; k < bins; ++k)
        {
            const auto i = offset + (size_t) k;
            double prior = gathered.priors[i];
            double uncancelled = gathered.uncancelled[i];

            if (k < modelBins)
            {
                prior = (1.0 - modelPriorShare) * prior + modelPriorShare * (double) centre[k] * centre[k];

                if (sides != nullptr)
                    uncancelled = (1.0 - modelNoiseShare) * uncancelled + modelNoiseShare * (double) sides[k] * sides[k];
            }

            double gain = wienerGain (prior, uncancelled);
            const double cancelledPower = (double) spectrum[2 * k] * spectrum[2 * k] + (double) spectrum[2 * k + 1] * spectrum[2 * k + 1];
            centreBandPowers[k < faintCentreSplitBin ? 0 : 1] += gain * gain * cancelledPower;

            if (k < ruleFloorBins)
                gain = withRuleFloor (gain, gathered.priors[i], std::sqrt (cancelledPower));

            gain *= outputScale;
            spectrum[2 * k] = (float) (gain * spectrum[2 * k]);
            spectrum[2 * k + 1] = (float) (gain * spectrum[2 * k + 1]);
        }

        quietenFaintCentre (spectrum, centreBandPowers, gathered.bandMixPowers.data() + 2 * frame);
    }
}

void RefinedCentreExtractor::quietenFaintCentre (float* centre, const double* centreBandPowers, const double* bandMixPowers) noexcept
{
    const std::pair<int, int> binRanges[] = { { 0, faintCentreSplitBin }, { faintCentreSplitBin, bins } };

    for (int band = 0; band < 2; ++band)
    {
        const auto [first, end] = binRanges[band];
        const double share = centreBandPowers[band] / (faintCentreShare * bandMixPowers[band] + tiny);

        if (share < 1.0)
            juce::FloatVectorOperations::multiply (centre + 2 * first, (float) share, 2 * (end - first));
    }
}

void RefinedCentreExtractor::processFrameBuffer (FrameBuffer& frameBuffer)
{
    auto* fft = transform();

    if (fft == nullptr)
        return;

    float* left = fft->getScratchSpectrum (0);
    float* right = fft->getScratchSpectrum (1);
    fft->forward (frameBuffer.getReadPointer (0), left);
    fft->forward (frameBuffer.getReadPointer (1), right);

    // The newest frame takes the slot of the oldest, which every sum has already let go of.
    newestSlot = (newestSlot + 1) % framesKept;
    analyse (left, right);

    // Each window moves on by a frame; now and then it is summed afresh, so rounding cannot drift.
    const bool rebuilding = ++framesSinceSums >= framesBetweenRebuilds;
    const auto slide = [this, rebuilding] (WindowSum& sum, int termIndex)
    {
        if (rebuilding)
            return rebuild (sum, termIndex);

        addTerms (sum, termIndex, sum.nearFrame, 1.0);
        addTerms (sum, termIndex, sum.farFrame + 1, -1.0);
    };

    slide (firstFit, midSideTerm);
    slide (firstFitImaginary, midSideImaginaryTerm);
    slide (weights, weightTerm);
    slide (sidePower, sidePowerTerm);
    fitFirst();

    // These take in the terms fitFirst has just written.
    slide (secondFit, refitTerm);
    slide (secondFitImaginary, refitImaginaryTerm);

    fitSecond (blockFrame);

    float* centre = left;   // the left spectrum is no longer needed
    const float* outgoing = blockSpectra[1 - gatheringBlock].data() + 2 * (size_t) blockFrame * (size_t) bins;
    std::copy (outgoing, outgoing + 2 * bins, centre);

    if (! binShares.empty())
        juce::FloatVectorOperations::multiply (centre, binShares.data(), 2 * bins);

    std::fill (centre + 2 * bins, centre + 2 * spectrumBins, 0.0f);

    if (++blockFrame == modelBlockFrames)
    {
        finishBlock ((double) scale * (double) fft->getInverseScale() / reconstructionGain);
        gatheringBlock = 1 - gatheringBlock;
        blockFrame = 0;
    }

    if (rebuilding)
        framesSinceSums = 0;

    fft->inverseUnscaled (centre, frameBuffer.getWritePointer (0));
}
