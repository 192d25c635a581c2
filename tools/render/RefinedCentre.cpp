#include "RefinedCentre.h"

namespace lumora::render
{

namespace
{
    // Keeps Φ invertible in digital silence, where every product is zero.
    constexpr double silenceFloor = 1.0e-30;

    enum Product { leftPower, rightPower, crossReal, crossImaginary, numProducts };
}

RefinedCentreExtractor::RefinedCentreExtractor (float outputScale)
    : scale (outputScale)
{
    mLookaheadHops = framesAhead;
}

void RefinedCentreExtractor::resetFrames()
{
    // Sized here, with the transform: prepare resets, and so does the processor when it is
    // switched back in (with sizes unchanged, nothing is allocated then).
    bins = mFftSize / 2 + 1;
    spectra.assign ((size_t) (framesKept * 2 * (mFftSize + 4)), 0.0f);
    products.assign ((size_t) (framesKept * numProducts * bins), 0.0);
    raw.assign ((size_t) (numProducts * bins), 0.0);
    newestSlot = -1;

    // Analysis and synthesis windows overlap-added at this framing pass a steady signal with
    // this gain (the per-bin rule's constants absorb it); the estimate is divided by it.
    double sumOfSquares = 0.0;

    for (float w : mWindow)
        sumOfSquares += (double) w * w;

    reconstructionGain = mHopSize > 0 ? mOverlapAddScale * sumOfSquares / mHopSize : 1.0;
}

void RefinedCentreExtractor::analyse (const float* left, const float* right, int slot)
{
    double* p = raw.data();

    for (int k = 0; k < bins; ++k)
    {
        const double lr = left[2 * k], li = left[2 * k + 1];
        const double rr = right[2 * k], ri = right[2 * k + 1];
        p[leftPower * bins + k] = lr * lr + li * li;
        p[rightPower * bins + k] = rr * rr + ri * ri;
        p[crossReal * bins + k] = lr * rr + li * ri;
        p[crossImaginary * bins + k] = li * rr - lr * ri;
    }

    // Each bin with its neighbours; the ends count their own value for the missing one.
    double* averaged = products.data() + (size_t) (slot * numProducts * bins);

    for (int product = 0; product < numProducts; ++product)
    {
        const double* in = p + product * bins;
        double* out = averaged + product * bins;

        for (int k = 0; k < bins; ++k)
        {
            double sum = 0.0;

            for (int j = k - neighbourBins; j <= k + neighbourBins; ++j)
                sum += in[juce::jlimit (0, bins - 1, j)];

            out[k] = sum;
        }
    }
}

void RefinedCentreExtractor::processFrameBuffer (FrameBuffer& frameBuffer)
{
    if (mFft == nullptr || bins != mFftSize / 2 + 1)
        return;

    const int stride = mFftSize + 4;
    newestSlot = (newestSlot + 1) % framesKept;

    float* newest = spectra.data() + (size_t) (newestSlot * 2 * stride);
    mFft->forward (frameBuffer.getReadPointer (0), newest);
    mFft->forward (frameBuffer.getReadPointer (1), newest + stride);
    analyse (newest, newest + stride, newestSlot);

    // The frame whose whole neighbourhood is now known.
    const int middle = (newestSlot + framesKept - framesAhead) % framesKept;
    const float* left = spectra.data() + (size_t) (middle * 2 * stride);
    const float* right = left + stride;

    float* centre = mFft->getScratchSpectrum (0);
    const double outputScale = (double) scale * (double) mFft->getInverseScale() / reconstructionGain;

    for (int k = 0; k < bins; ++k)
    {
        double sums[numProducts] = {};

        for (int slot = 0; slot < framesKept; ++slot)
            for (int product = 0; product < numProducts; ++product)
                sums[product] += products[(size_t) ((slot * numProducts + product) * bins + k)];

        const double re = sums[crossReal], im = sums[crossImaginary];
        const double load = 0.5 * diagonalLoading * (sums[leftPower] + sums[rightPower]) + silenceFloor;
        const double a = sums[leftPower] + load;
        const double d = sums[rightPower] + load;
        const double determinant = a * d - (re * re + im * im);

        // 1ᵀ Φ⁻¹ 1 = (a + d − 2 re) / det, positive with the loading.
        const double mostCentre = determinant / (a + d - 2.0 * re);
        const double centrePower = std::min (std::max (re, 0.0), mostCentre);
        const double f = centrePower / determinant * outputScale;

        // Φ⁻¹ 1 × power, conjugated, applied to the two bins.
        const double wlr = (d - re) * f, wli = im * f;
        const double wrr = (a - re) * f, wri = -im * f;
        const double lr = left[2 * k], li = left[2 * k + 1];
        const double rr = right[2 * k], ri = right[2 * k + 1];

        centre[2 * k] = (float) (wlr * lr - wli * li + wrr * rr - wri * ri);
        centre[2 * k + 1] = (float) (wlr * li + wli * lr + wrr * ri + wri * rr);
    }

    mFft->inverseUnscaled (centre, frameBuffer.getWritePointer (0));
}

} // namespace lumora::render
