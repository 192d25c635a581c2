#include "CenterExtractor.h"

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
 #define LUMORA_CENTRE_SSE 1
#else
 #define LUMORA_CENTRE_SSE 0
#endif

namespace
{
    constexpr float inverseSqrtTwo = 0.70710677f;
    constexpr float smallestNormal = 1.17549435e-38f;   // floor of the squared magnitudes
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

namespace
{
    // Per bin, with s = L + R and d = L − R: g = clamp(k × (|s| − |d|) / |s|, 0, 1), written as
    // k × (|s| − |d|) × a with a = 1/√(s²) and |x| = x² × 1/√(x²). Both squared magnitudes are
    // floored at the smallest normal number, so nothing divides by zero, and equal magnitudes
    // (one channel alone, or two at 90°) give exactly |s| = |d| and a gain of exactly 0.
    // 1/√x is the hardware estimate refined by one Newton step (about 22 bits).

   #if LUMORA_CENTRE_SSE
    inline __m128 inverseRoot (__m128 x) noexcept
    {
        const __m128 e = _mm_rsqrt_ps (x);
        return _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), e),
                           _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (x, _mm_mul_ps (e, e))));
    }

    // Two bins per vector: (re0, im0, re1, im1). Squares are summed within each pair, so both
    // lanes of a bin carry its magnitude and its gain.
    void extractSse (float* left, const float* right, int from, int numFloats, float gainScale, float outputScale) noexcept
    {
        const __m128 floor = _mm_set1_ps (smallestNormal);
        const __m128 k = _mm_set1_ps (gainScale);
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 zero = _mm_setzero_ps();
        const __m128 output = _mm_set1_ps (outputScale);

        for (int i = from; i < numFloats; i += 4)
        {
            const __m128 l = _mm_loadu_ps (left + i);
            const __m128 r = _mm_loadu_ps (right + i);
            const __m128 sum = _mm_add_ps (l, r);
            const __m128 difference = _mm_sub_ps (l, r);

            __m128 s2 = _mm_mul_ps (sum, sum);
            __m128 d2 = _mm_mul_ps (difference, difference);
            s2 = _mm_max_ps (_mm_add_ps (s2, _mm_shuffle_ps (s2, s2, _MM_SHUFFLE (2, 3, 0, 1))), floor);
            d2 = _mm_max_ps (_mm_add_ps (d2, _mm_shuffle_ps (d2, d2, _MM_SHUFFLE (2, 3, 0, 1))), floor);

            const __m128 a = inverseRoot (s2);
            const __m128 b = inverseRoot (d2);
            __m128 gain = _mm_mul_ps (_mm_mul_ps (k, _mm_sub_ps (_mm_mul_ps (s2, a), _mm_mul_ps (d2, b))), a);
            gain = _mm_max_ps (_mm_min_ps (gain, one), zero);

            _mm_storeu_ps (left + i, _mm_mul_ps (_mm_mul_ps (gain, output), sum));
        }
    }

    TALVEN_TARGET_AVX2_FMA
    inline __m256 inverseRoot8 (__m256 x) noexcept
    {
        const __m256 e = _mm256_rsqrt_ps (x);
        return _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (0.5f), e),
                              _mm256_fnmadd_ps (x, _mm256_mul_ps (e, e), _mm256_set1_ps (3.0f)));
    }

    // The same rule, eight bins at a time; a fused multiply-add only in the refinement step (the
    // compiler may not fuse the others: |s| and |d| must round alike to cancel exactly). Returns
    // how many floats it did; the two-bin loop does the rest.
    TALVEN_TARGET_AVX2_FMA __attribute__ ((optimize ("fp-contract=off")))
    int extractAvx2 (float* left, const float* right, int numFloats, float gainScale, float outputScale) noexcept
    {
        const __m256 floor = _mm256_set1_ps (smallestNormal);
        const __m256 k = _mm256_set1_ps (gainScale);
        const __m256 one = _mm256_set1_ps (1.0f);
        const __m256 zero = _mm256_setzero_ps();
        const __m256 output = _mm256_set1_ps (outputScale);

        int i = 0;

        // Their squares summed pairwise into one vector, so each bin's magnitude and gain are
        // worked out once, then spread back over its two floats.
        for (; i + 16 <= numFloats; i += 16)
        {
            const __m256 l0 = _mm256_loadu_ps (left + i), l1 = _mm256_loadu_ps (left + i + 8);
            const __m256 r0 = _mm256_loadu_ps (right + i), r1 = _mm256_loadu_ps (right + i + 8);
            const __m256 sum0 = _mm256_add_ps (l0, r0), sum1 = _mm256_add_ps (l1, r1);
            const __m256 difference0 = _mm256_sub_ps (l0, r0), difference1 = _mm256_sub_ps (l1, r1);

            // Bins 0 1 4 5 | 2 3 6 7.
            const __m256 s2 = _mm256_max_ps (_mm256_hadd_ps (_mm256_mul_ps (sum0, sum0), _mm256_mul_ps (sum1, sum1)), floor);
            const __m256 d2 = _mm256_max_ps (_mm256_hadd_ps (_mm256_mul_ps (difference0, difference0),
                                                             _mm256_mul_ps (difference1, difference1)), floor);

            const __m256 a = inverseRoot8 (s2);
            const __m256 b = inverseRoot8 (d2);
            __m256 gain = _mm256_mul_ps (_mm256_mul_ps (k, _mm256_sub_ps (_mm256_mul_ps (s2, a), _mm256_mul_ps (d2, b))), a);
            gain = _mm256_mul_ps (_mm256_max_ps (_mm256_min_ps (gain, one), zero), output);

            // Back to 0 0 1 1 | 2 2 3 3 and 4 4 5 5 | 6 6 7 7.
            _mm256_storeu_ps (left + i, _mm256_mul_ps (_mm256_unpacklo_ps (gain, gain), sum0));
            _mm256_storeu_ps (left + i + 8, _mm256_mul_ps (_mm256_unpackhi_ps (gain, gain), sum1));
        }

        return i;
    }

   #endif
}

void CenterExtractor::extractCentre (float* left, const float* right, int numFloats, float outputScale) noexcept
{
#if LUMORA_CENTRE_SSE
    const int done = talven::hasAvx2() ? extractAvx2 (left, right, numFloats, inverseSqrtTwo, outputScale) : 0;
    extractSse (left, right, done, numFloats, inverseSqrtTwo, outputScale);
#else
    for (int i = 0; i < numFloats; i += 2)
    {
        const float sumRe = left[i] + right[i];
        const float sumIm = left[i + 1] + right[i + 1];
        const float differenceRe = left[i] - right[i];
        const float differenceIm = left[i + 1] - right[i + 1];

        const float s2 = std::max (sumRe * sumRe + sumIm * sumIm, smallestNormal);
        const float d2 = std::max (differenceRe * differenceRe + differenceIm * differenceIm, smallestNormal);
        const float a = 1.0f / std::sqrt (s2);
        const float b = 1.0f / std::sqrt (d2);

        float gain = inverseSqrtTwo * (s2 * a - d2 * b) * a;
        gain = std::max (std::min (gain, 1.0f), 0.0f) * outputScale;

        left[i] = gain * sumRe;
        left[i + 1] = gain * sumIm;
    }
#endif
}
