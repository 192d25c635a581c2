// Built for each instruction set by Highway (this file includes itself once per set).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "IntegerSamples.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "IntegerSamples.h"

#include <cmath>
#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace lumora::render::integer_samples::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// The frames of a stereo pair, a vector at a time, for up to 24 bits (where every scaled value
// is an exact float). Returns how many frames it did; the plain loop does the rest.
int stereoInVectors (const float* HWY_RESTRICT left, const float* HWY_RESTRICT right, int* HWY_RESTRICT out, int n,
                     float scale, int shift, std::int64_t& clipped)
{
#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR
    // Their rounding to integers is emulated, and not half to even in every case.
    (void) left; (void) right; (void) out; (void) n; (void) scale; (void) shift; (void) clipped;
    return 0;
#else
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype (d)> di;
    const int lanes = (int) hn::Lanes (d);
    const auto top = hn::Set (d, scale), bottom = hn::Set (d, -scale);
    const auto highest = hn::Set (di, (int) scale - 1);
    int i = 0;

    for (; i + lanes <= n; i += lanes)
    {
        hn::Vec<decltype (di)> pair[2];

        for (int c = 0; c < 2; ++c)
        {
            const auto v = hn::Mul (hn::LoadU (d, (c == 0 ? left : right) + i), top);
            const auto q = hn::NearestInt (hn::Max (hn::Min (v, top), bottom));
            const auto over = hn::Gt (q, highest);   // rounded up to full scale
            clipped += (std::int64_t) hn::CountTrue (di, over) + (std::int64_t) hn::CountTrue (d, hn::Lt (v, bottom));
            pair[c] = hn::ShiftLeftSame (hn::IfThenElse (over, highest, q), shift);
        }

        hn::StoreInterleaved2 (pair[0], pair[1], di, out + 2 * i);
    }

    return i;
#endif
}

std::int64_t toIntegers (const float* const* samples, int numChannels, int n, int bits, int* HWY_RESTRICT out)
{
    // Scaling by a power of two is exact in single precision.
    const float scale = std::ldexp (1.0f, bits - 1);
    const int shift = 32 - bits;
    std::int64_t clipped = 0;

    const int done = numChannels == 2 && bits <= 24 ? stereoInVectors (samples[0], samples[1], out, n, scale, shift, clipped) : 0;

    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = samples[c];

        for (int i = done; i < n; ++i)
        {
            const float v = in[i] * scale;
            std::int64_t q;

            if (v >= scale || v < -scale)
            {
                q = v > 0.0f ? (std::int64_t) scale - 1 : -(std::int64_t) scale;
                ++clipped;
            }
            else
            {
                q = (std::int64_t) std::nearbyint (v);   // half to even, in the default rounding mode

                if (q >= (std::int64_t) scale)   // just below full scale, rounded up to it
                {
                    q = (std::int64_t) scale - 1;
                    ++clipped;
                }
            }

            out[(size_t) i * (size_t) numChannels + (size_t) c] = (int) ((std::uint32_t) q << shift);
        }
    }

    return clipped;
}

} // namespace lumora::render::integer_samples::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lumora::render
{
namespace integer_samples
{
HWY_EXPORT (toIntegers);
}

std::int64_t toIntegers (const float* const* samples, int numChannels, int n, int bits, int* out) noexcept
{
    return HWY_DYNAMIC_DISPATCH (integer_samples::toIntegers) (samples, numChannels, n, bits, out);
}
} // namespace lumora::render
#endif
