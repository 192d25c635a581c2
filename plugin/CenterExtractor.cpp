#include "CenterExtractor.h"

void CenterExtractor::processFrameBuffer (FrameBuffer& frameBuffer)
{
    if (mFft == nullptr)
        return;

    float* left = frameBuffer.getWritePointer (0);
    float* leftSpectrum = mFft->getScratchSpectrum (0);
    float* rightSpectrum = mFft->getScratchSpectrum (1);

    mFft->forward (left, leftSpectrum);
    mFft->forward (frameBuffer.getWritePointer (1), rightSpectrum);

    // Bins 0 … N/2 plus one pair past Nyquist (ignored by the inverse) keep the pass whole
    // vectors; the inverse transform's 1/N rides along with the gains.
    extractCentre (leftSpectrum, rightSpectrum, mFftSize + 4, mFft->getInverseScale());

    mFft->inverseUnscaled (leftSpectrum, left);
}
