#include "CenterExtractor.h"

#include "CentreRule.h"

void CenterExtractor::processFrameBuffer (FrameBuffer& frameBuffer)
{
    auto* fft = transform();

    if (fft == nullptr)
        return;

    float* left = frameBuffer.getWritePointer (0);
    float* leftSpectrum = fft->getScratchSpectrum (0);
    float* rightSpectrum = fft->getScratchSpectrum (1);

    fft->forward (left, leftSpectrum);
    fft->forward (frameBuffer.getWritePointer (1), rightSpectrum);

    // Bins 0 … N/2 plus one pair past Nyquist (ignored by the inverse) keep the pass whole
    // vectors; the inverse transform's 1/N rides along with the gains.
    extractCentre (leftSpectrum, rightSpectrum, getFftSize() + 4, fft->getInverseScale());

    fft->inverseUnscaled (leftSpectrum, left);
}

void CenterExtractor::extractCentre (float* left, const float* right, int numFloats, float outputScale) noexcept
{
    // Per bin, with s = L + R and d = L − R: g = clamp(k × (|s| − |d|) / |s|, 0, 1), written as
    // k × (|s| − |d|) × a with a = 1/√(s²) and |x| = x² × 1/√(x²). Both squared magnitudes are
    // floored at the smallest normal number, so nothing divides by zero, and equal magnitudes
    // (one channel alone, or two at 90°) give exactly |s| = |d| and a gain of exactly 0.
    constexpr float inverseSqrtTwo = 0.70710677f;
    lumora::extractCentre (left, right, numFloats, inverseSqrtTwo, outputScale);
}
