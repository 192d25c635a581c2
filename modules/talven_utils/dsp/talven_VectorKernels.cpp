// Built as a file of its own with -ffp-contract=off: Highway's AVX2 code may use FMA, and the
// compiler must not fuse the multiplies and adds written here behind their back.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "talven_utils/dsp/talven_VectorKernels.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "talven_VectorKernels.h"

HWY_BEFORE_NAMESPACE();
namespace talven::vector_kernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Whole vectors, then the rest one by one with the same arithmetic.
void multiplyInto (float* HWY_RESTRICT out, const float* HWY_RESTRICT a, const float* HWY_RESTRICT b, int n)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    int i = 0;

    for (; i + lanes <= n; i += lanes)
        hn::StoreU (hn::Mul (hn::LoadU (d, a + i), hn::LoadU (d, b + i)), d, out + i);

    for (; i < n; ++i)
        out[i] = a[i] * b[i];
}

void addProductInto (float* HWY_RESTRICT sums, const float* HWY_RESTRICT a, const float* HWY_RESTRICT b, int n)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    int i = 0;

    for (; i + lanes <= n; i += lanes)
        hn::StoreU (hn::Add (hn::LoadU (d, sums + i), hn::Mul (hn::LoadU (d, a + i), hn::LoadU (d, b + i))), d, sums + i);

    for (; i < n; ++i)
        sums[i] += a[i] * b[i];
}

void mixInto (float* HWY_RESTRICT samples, const float* HWY_RESTRICT other, float dry, float wet, float gain, int n)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    const auto dryGain = hn::Set (d, dry), wetGain = hn::Set (d, wet), outputGain = hn::Set (d, gain);
    int i = 0;

    // y − y is 0 exactly where y is finite.
    for (; i + lanes <= n; i += lanes)
    {
        const auto y = hn::Mul (hn::Add (hn::Mul (dryGain, hn::LoadU (d, samples + i)), hn::Mul (wetGain, hn::LoadU (d, other + i))),
                                outputGain);
        hn::StoreU (hn::IfThenElseZero (hn::Eq (hn::Sub (y, y), hn::Zero (d)), y), d, samples + i);
    }

    for (; i < n; ++i)
    {
        const float y = (dry * samples[i] + wet * other[i]) * gain;
        samples[i] = y - y == 0.0f ? y : 0.0f;
    }
}

} // namespace talven::vector_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace talven::vector_kernels
{
HWY_EXPORT (multiplyInto);
HWY_EXPORT (addProductInto);
HWY_EXPORT (mixInto);

// Chooses the instruction set for every Highway kernel in the process when it loads, so that no
// audio callback does.
[[maybe_unused]] const bool targetChosen = [] { hwy::GetChosenTarget().Update (hwy::SupportedTargets()); return true; }();
}

void talven::vector::multiplyInto (float* out, const float* a, const float* b, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (talven::vector_kernels::multiplyInto) (out, a, b, n);
}

void talven::vector::addProductInto (float* sums, const float* a, const float* b, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (talven::vector_kernels::addProductInto) (sums, a, b, n);
}

void talven::vector::mixInto (float* samples, const float* other, float dry, float wet, float gain, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (talven::vector_kernels::mixInto) (samples, other, dry, wet, gain, n);
}
#endif
