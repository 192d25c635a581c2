// The per-bin rule of CenterExtractor, written once and compiled by Highway for every instruction
// set it targets (SSSE3, SSE4 and AVX2 here, NEON on ARM, plain code elsewhere); the best one the
// processor has is chosen at run time.
//
// Built with -ffp-contract=off: |s| and |d| must round alike to cancel exactly, so the compiler
// may not fuse their products; the one fused multiply-add is the refinement step's, written out.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "CentreRule.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "CentreRule.h"

#include <algorithm>
#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace lumora::centre_rule::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// 1/√x. On SSE and AVX2: the hardware's 12-bit estimate refined by one Newton step (about 22
// bits), its multiply-add fused or not as the caller says (fused only where the instruction set
// has it). Other instruction sets estimate more coarsely: there it is worked out in full.
template <bool fused, class D, class V>
HWY_INLINE V inverseRoot (D d, V x)
{
#if HWY_TARGET == HWY_SSSE3 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2
    const auto e = hn::ApproximateReciprocalSqrt (x);
    const auto three = hn::Set (d, 3.0f);
    // (On SSE, NegMulAdd itself is unfused: both forms are the same there.)
    const auto step = fused ? hn::NegMulAdd (x, hn::Mul (e, e), three) : hn::Sub (three, hn::Mul (x, hn::Mul (e, e)));
    return hn::Mul (hn::Mul (hn::Set (d, 0.5f), e), step);
#else
    return hn::Div (hn::Set (d, 1.0f), hn::Sqrt (x));
#endif
}

// The rule's constants, in vectors of one width.
template <class D>
struct Constants
{
    using V = hn::Vec<D>;
    V floor, k, one, zero, output;

    Constants (D d, float gainScale, float outputScale)
        : floor (hn::Set (d, 1.17549435e-38f)),   // the smallest normal number
          k (hn::Set (d, gainScale)), one (hn::Set (d, 1.0f)), zero (hn::Zero (d)), output (hn::Set (d, outputScale)) {}
};

// Each bin's squared magnitude, in both lanes of its (re, im) pair.
template <class V>
HWY_INLINE V binPower (V x)
{
    const auto squares = hn::Mul (x, x);
    return hn::Add (squares, hn::Reverse2 (hn::DFromV<V>(), squares));
}

// The gain of each lane's bin from the squared magnitudes of s and d, output scale included.
template <bool fused, class D>
HWY_INLINE hn::Vec<D> gainOf (D d, hn::Vec<D> s2, hn::Vec<D> d2, const Constants<D>& c)
{
    s2 = hn::Max (s2, c.floor);
    d2 = hn::Max (d2, c.floor);
    const auto a = inverseRoot<fused> (d, s2);
    const auto b = inverseRoot<fused> (d, d2);
    const auto gain = hn::Mul (hn::Mul (c.k, hn::Sub (hn::Mul (s2, a), hn::Mul (d2, b))), a);
    return hn::Mul (hn::Max (hn::Min (gain, c.one), c.zero), c.output);
}

// Two vectors of interleaved (re, im) pairs at a time from i on; returns where it stopped. The
// bins of the first go to the even lanes, those of the second to the odd ones, so each bin's
// gain is worked out once, then spread back over its pair.
template <class D>
HWY_INLINE int extractPairsOfVectors (D d, float* HWY_RESTRICT left, const float* HWY_RESTRICT right, int i, int numFloats,
                                      const Constants<D>& c)
{
    const int lanes = (int) hn::Lanes (d);

    for (; i + 2 * lanes <= numFloats; i += 2 * lanes)
    {
        const auto l0 = hn::LoadU (d, left + i), l1 = hn::LoadU (d, left + i + lanes);
        const auto r0 = hn::LoadU (d, right + i), r1 = hn::LoadU (d, right + i + lanes);
        const auto sum0 = hn::Add (l0, r0), sum1 = hn::Add (l1, r1);
        const auto s2 = hn::OddEven (binPower (sum1), binPower (sum0));
        const auto d2 = hn::OddEven (binPower (hn::Sub (l1, r1)), binPower (hn::Sub (l0, r0)));

        const auto gain = gainOf<true> (d, s2, d2, c);
        hn::StoreU (hn::Mul (hn::DupEven (gain), sum0), d, left + i);
        hn::StoreU (hn::Mul (hn::DupOdd (gain), sum1), d, left + i + lanes);
    }

    return i;
}

// One vector at a time, each bin's gain worked out in both lanes of its pair; refined without
// fusing, as the last bins of a frame always were, so renders keep their bytes.
template <class D>
HWY_INLINE void extractVectors (D d, float* HWY_RESTRICT left, const float* HWY_RESTRICT right, int i, int numFloats,
                                float gainScale, float outputScale)
{
    const Constants<D> c (d, gainScale, outputScale);

    for (; i + (int) hn::Lanes (d) <= numFloats; i += (int) hn::Lanes (d))
    {
        const auto l = hn::LoadU (d, left + i);
        const auto r = hn::LoadU (d, right + i);
        const auto sum = hn::Add (l, r);
        hn::StoreU (hn::Mul (gainOf<false> (d, binPower (sum), binPower (hn::Sub (l, r)), c), sum), d, left + i);
    }
}

#endif

void extractCentre (float* HWY_RESTRICT left, const float* HWY_RESTRICT right, int numFloats,
                    float gainScale, float outputScale)
{
#if HWY_TARGET == HWY_SCALAR
    // Highway's fallback where no vectors are to be had (and its plain code with this compiler):
    // vectors of one lane, so bin by bin.
    for (int i = 0; i < numFloats; i += 2)
    {
        const float sumRe = left[i] + right[i], sumIm = left[i + 1] + right[i + 1];
        const float differenceRe = left[i] - right[i], differenceIm = left[i + 1] - right[i + 1];
        const float s2 = std::max (sumRe * sumRe + sumIm * sumIm, 1.17549435e-38f);
        const float d2 = std::max (differenceRe * differenceRe + differenceIm * differenceIm, 1.17549435e-38f);
        const float a = 1.0f / std::sqrt (s2), b = 1.0f / std::sqrt (d2);
        const float gain = std::clamp (gainScale * (s2 * a - d2 * b) * a, 0.0f, 1.0f) * outputScale;
        left[i] = gain * sumRe;
        left[i + 1] = gain * sumIm;
    }
#else
    // The widest vectors, then two bins at a time for the rest.
    const hn::ScalableTag<float> d;
    const int done = extractPairsOfVectors (d, left, right, 0, numFloats, Constants (d, gainScale, outputScale));
    extractVectors (hn::CappedTag<float, 4>(), left, right, done, numFloats, gainScale, outputScale);
#endif
}

} // namespace lumora::centre_rule::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lumora::centre_rule
{
HWY_EXPORT (extractCentre);   // its instruction set is chosen when the program loads (talven_VectorKernels.cpp)
}

void lumora::extractCentre (float* left, const float* right, int numFloats, float gainScale, float outputScale) noexcept
{
    HWY_DYNAMIC_DISPATCH (lumora::centre_rule::extractCentre) (left, right, numFloats, gainScale, outputScale);
}
#endif
