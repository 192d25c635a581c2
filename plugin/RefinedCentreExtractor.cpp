#include "RefinedCentreExtractor.h"

#include "Processor.h"

namespace
{
    // Keeps every quotient finite in digital silence.
    constexpr double tiny = 1.0e-30;

    // The running sums are rebuilt from the kept terms this often, so rounding cannot drift.
    constexpr int framesBetweenRebuilds = 256;

    constexpr double sidePowerFrames = 2 * RefinedCentreExtractor::sidePowerSpan + 1;

    // The regression's β, faded towards 0 for parts panned within a few per cent of the centre.
    double cancellationFor (double fitted) noexcept
    {
        using R = RefinedCentreExtractor;
        const double panning = 1.0 / std::max (std::abs (fitted), tiny);
        return fitted * std::clamp ((panning - R::nearlyCentred) / (R::clearlyPanned - R::nearlyCentred), 0.0, 1.0);
    }
}

// The processor's chain scales its centre by the wet gain: at MIX +100 the estimate comes out as
// it is.
RefinedCentreExtractor::RefinedCentreExtractor()
    : scale (1.0f / LumoraAudioProcessor::wetGainAtFullMix())
{
    setLookaheadHops (framesAhead);
}

void RefinedCentreExtractor::resetFrames()
{
    // Sized here, with the transform: prepare resets, and so does the processor when it is
    // switched back in (with sizes unchanged, nothing is allocated then).
    bins = getFftSize() / 2 + 1;
    spectra.assign ((size_t) framesKept * 4 * (size_t) bins, 0.0f);
    terms.assign ((size_t) framesKept * 2 * (size_t) bins, 0.0);
    prior.assign ((size_t) framesKept * (size_t) bins, 0.0f);
    sums.assign (2 * (size_t) bins, 0.0);
    sidePowers.assign ((size_t) bins, 0.0);
    newestSlot = 0;
    framesSinceSums = 0;

    // The per-bin rule's constants absorb the framing's gain; the estimate is divided by it.
    reconstructionGain = getReconstructionGain();
}

void RefinedCentreExtractor::analyse (const float* left, const float* right)
{
    float* ms = midAndSide (newestSlot);
    double* t = regressionTerms (newestSlot);
    float* p = rulePower (newestSlot);

    for (int k = 0; k < bins; ++k)
    {
        const double mr = 0.5 * ((double) left[2 * k] + right[2 * k]), mi = 0.5 * ((double) left[2 * k + 1] + right[2 * k + 1]);
        const double dr = 0.5 * ((double) left[2 * k] - right[2 * k]), di = 0.5 * ((double) left[2 * k + 1] - right[2 * k + 1]);
        const double midPower = mr * mr + mi * mi, sidePower = dr * dr + di * di;
        const double weight = 1.0 / (midPower + sidePower + tiny);

        ms[2 * k] = (float) mr;
        ms[2 * k + 1] = (float) mi;
        ms[2 * bins + 2 * k] = (float) dr;
        ms[2 * bins + 2 * k + 1] = (float) di;
        t[k] = weight * (mr * dr + mi * di);
        t[bins + k] = weight * sidePower;

        const double ruleMagnitude = std::max (0.0, std::sqrt (midPower) - std::sqrt (sidePower));
        p[k] = (float) (ruleMagnitude * ruleMagnitude);
    }
}

void RefinedCentreExtractor::addSidePower (int slot, double sign) noexcept
{
    const float* side = midAndSide (slot) + 2 * bins;

    for (int k = 0; k < bins; ++k)
        sidePowers[(size_t) k] += sign * ((double) side[2 * k] * side[2 * k] + (double) side[2 * k + 1] * side[2 * k + 1]);
}

void RefinedCentreExtractor::recomputeSums()
{
    std::fill (sums.begin(), sums.end(), 0.0);

    for (int slot = 0; slot < framesKept; ++slot)
        juce::FloatVectorOperations::add (sums.data(), regressionTerms (slot), (int) sums.size());

    std::fill (sidePowers.begin(), sidePowers.end(), 0.0);

    for (int back = framesAhead - sidePowerSpan; back <= framesAhead + sidePowerSpan; ++back)
        addSidePower (slotAt (back), 1.0);

    framesSinceSums = 0;
}

void RefinedCentreExtractor::processFrameBuffer (FrameBuffer& frameBuffer)
{
    if (mFft == nullptr)
        return;

    float* left = mFft->getScratchSpectrum (0);
    float* right = mFft->getScratchSpectrum (1);
    mFft->forward (frameBuffer.getReadPointer (0), left);
    mFft->forward (frameBuffer.getReadPointer (1), right);

    // The newest frame takes the slot of the one that leaves the window.
    newestSlot = (newestSlot + 1) % framesKept;
    juce::FloatVectorOperations::subtract (sums.data(), regressionTerms (newestSlot), (int) sums.size());

    analyse (left, right);

    if (++framesSinceSums >= framesBetweenRebuilds)
    {
        recomputeSums();
    }
    else
    {
        juce::FloatVectorOperations::add (sums.data(), regressionTerms (newestSlot), (int) sums.size());

        // The side's power around the output frame, which has moved on by one.
        addSidePower (slotAt (framesAhead + sidePowerSpan + 1), -1.0);
        addSidePower (slotAt (framesAhead - sidePowerSpan), 1.0);
    }

    // The frame whose whole window is now known, and its neighbours for the prior.
    const float* ms = midAndSide (slotAt (framesAhead));
    const float* priors[] = { rulePower (slotAt (framesAhead + 1)), rulePower (slotAt (framesAhead)), rulePower (slotAt (framesAhead - 1)) };
    float* centre = left;   // the left spectrum is no longer needed
    const double outputScale = (double) scale * (double) mFft->getInverseScale() / reconstructionGain;

    for (int k = 0; k < bins; ++k)
    {
        const double beta = cancellationFor (sums[(size_t) k] / (sums[(size_t) (bins + k)] + tiny));
        const double mr = ms[2 * k], mi = ms[2 * k + 1];
        const double dr = ms[2 * bins + 2 * k], di = ms[2 * bins + 2 * k + 1];
        const double uncancelled = uncancelledWeight * std::max (0.0, 1.0 - beta * beta) * sidePowers[(size_t) k] / sidePowerFrames;

        double centrePower = 0.0;

        for (const float* p : priors)
            for (int j = k - 1; j <= k + 1; ++j)
                centrePower += p[juce::jlimit (0, bins - 1, j)];

        centrePower /= 9.0;

        const double gain = centrePower / (centrePower + uncancelled + tiny) * outputScale;
        centre[2 * k] = (float) (gain * (mr - beta * dr));
        centre[2 * k + 1] = (float) (gain * (mi - beta * di));
    }

    mFft->inverseUnscaled (centre, frameBuffer.getWritePointer (0));
}

