#include "CenterExtractor.h"

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define LUMORA_CENTRE_SSE 1
#else
 #define LUMORA_CENTRE_SSE 0
#endif

namespace
{
    constexpr float inverseSqrtTwo = 0.70710677f;
    constexpr float smallestNormal = 1.17549435e-38f;   // floor of the divisor
}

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

void CenterExtractor::extractCentre (float* left, const float* right, int numFloats, float outputScale) noexcept
{
#if LUMORA_CENTRE_SSE
    const __m128 scale = _mm_set1_ps (inverseSqrtTwo);
    const __m128 floor = _mm_set1_ps (smallestNormal);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 three = _mm_set1_ps (3.0f);
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 output = _mm_set1_ps (outputScale);

    // √x as x · 1/√x: the hardware estimate refined by one Newton step (about 22 bits) costs a
    // fraction of a full square root. x = 0 would give 0 · ∞, so zero magnitudes are masked to
    // exactly zero.
    auto magnitude = [&] (__m128 squares)
    {
        const __m128 estimate = _mm_rsqrt_ps (squares);
        const __m128 refined = _mm_mul_ps (_mm_mul_ps (half, estimate),
                                           _mm_sub_ps (three, _mm_mul_ps (squares, _mm_mul_ps (estimate, estimate))));
        return _mm_and_ps (_mm_mul_ps (squares, refined), _mm_cmpneq_ps (squares, zero));
    };

    // 1/x likewise, for a divisor already floored at the smallest normal number.
    auto reciprocal = [&] (__m128 x)
    {
        const __m128 estimate = _mm_rcp_ps (x);
        return _mm_mul_ps (estimate, _mm_sub_ps (two, _mm_mul_ps (x, estimate)));
    };

    // Two bins per vector: (re0, im0, re1, im1). Squares are summed within each pair, so both
    // lanes of a bin carry its magnitude and its gain.
    for (int i = 0; i < numFloats; i += 4)
    {
        const __m128 l = _mm_load_ps (left + i);
        const __m128 r = _mm_load_ps (right + i);
        const __m128 sum = _mm_add_ps (l, r);
        const __m128 difference = _mm_sub_ps (l, r);

        const __m128 sumSquares = _mm_mul_ps (sum, sum);
        const __m128 differenceSquares = _mm_mul_ps (difference, difference);
        const __m128 sumMagnitude = magnitude (_mm_add_ps (sumSquares, _mm_shuffle_ps (sumSquares, sumSquares, _MM_SHUFFLE (2, 3, 0, 1))));
        const __m128 differenceMagnitude = magnitude (_mm_add_ps (differenceSquares, _mm_shuffle_ps (differenceSquares, differenceSquares, _MM_SHUFFLE (2, 3, 0, 1))));

        __m128 gain = _mm_mul_ps (_mm_mul_ps (scale, _mm_sub_ps (sumMagnitude, differenceMagnitude)),
                                  reciprocal (_mm_max_ps (sumMagnitude, floor)));
        gain = _mm_max_ps (_mm_min_ps (gain, one), zero);

        _mm_store_ps (left + i, _mm_mul_ps (_mm_mul_ps (gain, output), sum));
    }
#else
    for (int i = 0; i < numFloats; i += 2)
    {
        const float sumRe = left[i] + right[i];
        const float sumIm = left[i + 1] + right[i + 1];
        const float differenceRe = left[i] - right[i];
        const float differenceIm = left[i + 1] - right[i + 1];

        const float sumMagnitude = std::sqrt (sumRe * sumRe + sumIm * sumIm);
        const float differenceMagnitude = std::sqrt (differenceRe * differenceRe + differenceIm * differenceIm);

        float gain = inverseSqrtTwo * (sumMagnitude - differenceMagnitude) / std::max (sumMagnitude, smallestNormal);
        gain = std::max (std::min (gain, 1.0f), 0.0f) * outputScale;

        left[i] = gain * sumRe;
        left[i + 1] = gain * sumIm;
    }
#endif
}
