// Built as a file of its own with -ffp-contract=off, as talven_VectorKernels.cpp is.

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again once per enabled instruction set, so the
// code between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is compiled once for each target.
#define HWY_TARGET_INCLUDE "talven_utils/dsp/talven_FactoriserKernels.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "talven_FactoriserKernels.h"

#include <cstddef>

// Applies each target's code-generation attributes to the kernels until HWY_AFTER_NAMESPACE.
HWY_BEFORE_NAMESPACE();
namespace talven::factoriser_kernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using factoriser::floorValue;
using factoriser::tiny;

void addScaled (float* HWY_RESTRICT sums, const float* HWY_RESTRICT values, float scale, int n)
{
    const hn::ScalableTag<float> d;
    // The lane count is fixed per target but differs between targets; the loops below never assume
    // a particular value.
    const int lanes = (int) hn::Lanes (d);
    const auto s = hn::Set (d, scale);
    int i = 0;

    // Whole vectors go through unaligned loads and stores, so no pointer needs any alignment.
    // Example: n = 10 with 4 lanes runs vectors at i = 0 and 4, and the scalar tail does 8 and 9.
    for (; i + lanes <= n; i += lanes)
        hn::StoreU (hn::Add (hn::LoadU (d, sums + i), hn::Mul (s, hn::LoadU (d, values + i))), d, sums + i);

    // The tail multiplies and then adds, as the vector lanes do with separate Mul and Add, so a
    // bin's result does not depend on which path computed it.
    for (; i < n; ++i)
        sums[i] += scale * values[i];
}

void addScaledTwo (float* HWY_RESTRICT sums, const float* HWY_RESTRICT first, float firstScale,
                   const float* HWY_RESTRICT second, float secondScale, int n)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    const auto x = hn::Set (d, firstScale), y = hn::Set (d, secondScale);
    int i = 0;

    for (; i + lanes <= n; i += lanes)
    {
        const auto once = hn::Add (hn::LoadU (d, sums + i), hn::Mul (x, hn::LoadU (d, first + i)));
        // The first product is added before the second, matching the bracketing of the scalar
        // tail.
        hn::StoreU (hn::Add (once, hn::Mul (y, hn::LoadU (d, second + i))), d, sums + i);
    }

    for (; i < n; ++i)
        sums[i] = (sums[i] + firstScale * first[i]) + secondScale * second[i];
}

void divideInto (float* HWY_RESTRICT out, const float* HWY_RESTRICT values, float scale, const float* HWY_RESTRICT model, int n)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    const auto s = hn::Set (d, scale), floor = hn::Set (d, floorValue), guard = hn::Set (d, tiny);
    int i = 0;

    for (; i + lanes <= n; i += lanes)
    {
        // Values are multiplied by scale before the floor is added, and the guard is added to the
        // model before the division, in the same order as the scalar tail.
        const auto numerator = hn::Add (hn::Mul (hn::LoadU (d, values + i), s), floor);
        hn::StoreU (hn::Div (numerator, hn::Add (hn::LoadU (d, model + i), guard)), d, out + i);
    }

    for (; i < n; ++i)
        out[i] = (values[i] * scale + floorValue) / (model[i] + tiny);
}

// Four vectors of bins at a time are summed in registers over every spectrum and stored once;
// each stretch of a spectrum is read once for both sets of weights.
void sumSpectraForTwo (float* HWY_RESTRICT firstOut, float* HWY_RESTRICT secondOut, const float* HWY_RESTRICT spectra,
                       const float* HWY_RESTRICT firstScales, const float* HWY_RESTRICT secondScales, int count, int bins)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    int f = 0;

    // Blocks of four vectors: with 8 lanes and 513 bins, 16 blocks of 32 cover bins 0 to 511, and
    // the scalar loop handles bin 512.
    for (; f + 4 * lanes <= bins; f += 4 * lanes)
    {
        auto a0 = hn::Zero (d), a1 = a0, a2 = a0, a3 = a0;
        auto b0 = a0, b1 = a0, b2 = a0, b3 = a0;

        // Every bin's sum is added from k = 0 upward, as in the scalar tail, so both paths add in
        // the same order.
        for (int k = 0; k < count; ++k)
        {
            // The offset is computed in size_t so that k × bins cannot overflow an int.
            const float* values = spectra + (size_t) k * (size_t) bins + f;
            const auto x = hn::Set (d, firstScales[k]), y = hn::Set (d, secondScales[k]);
            const auto v0 = hn::LoadU (d, values), v1 = hn::LoadU (d, values + lanes);
            const auto v2 = hn::LoadU (d, values + 2 * lanes), v3 = hn::LoadU (d, values + 3 * lanes);
            a0 = hn::Add (a0, hn::Mul (x, v0));
            a1 = hn::Add (a1, hn::Mul (x, v1));
            a2 = hn::Add (a2, hn::Mul (x, v2));
            a3 = hn::Add (a3, hn::Mul (x, v3));
            b0 = hn::Add (b0, hn::Mul (y, v0));
            b1 = hn::Add (b1, hn::Mul (y, v1));
            b2 = hn::Add (b2, hn::Mul (y, v2));
            b3 = hn::Add (b3, hn::Mul (y, v3));
        }

        hn::StoreU (a0, d, firstOut + f);
        hn::StoreU (a1, d, firstOut + f + lanes);
        hn::StoreU (a2, d, firstOut + f + 2 * lanes);
        hn::StoreU (a3, d, firstOut + f + 3 * lanes);
        hn::StoreU (b0, d, secondOut + f);
        hn::StoreU (b1, d, secondOut + f + lanes);
        hn::StoreU (b2, d, secondOut + f + 2 * lanes);
        hn::StoreU (b3, d, secondOut + f + 3 * lanes);
    }

    for (; f < bins; ++f)
    {
        float firstTotal = 0.0f;
        float secondTotal = 0.0f;

        for (int k = 0; k < count; ++k)
        {
            firstTotal += firstScales[k] * spectra[(size_t) k * (size_t) bins + (size_t) f];
            secondTotal += secondScales[k] * spectra[(size_t) k * (size_t) bins + (size_t) f];
        }

        firstOut[f] = firstTotal;
        secondOut[f] = secondTotal;
    }
}

// The eight running sums of a dot product, as vectors of up to eight lanes: one on AVX2, two on
// SSE, eight of one lane in plain code. Sum j holds the products of the bins f with f mod 8 == j.
template <class D>
struct EightSums
{
    // CappedTag limits a vector to eight lanes, so part p covers lanes p × MaxLanes onward and the
    // parts together span exactly eight sums on every target.
    static constexpr size_t parts = 8 / hn::MaxLanes (D());
    hn::Vec<D> part[parts];

    explicit EightSums (D d)                          { for (auto& p : part) p = hn::Zero (d); }

    void add (D d, const float* HWY_RESTRICT a, const float* HWY_RESTRICT row)
    {
        for (size_t p = 0; p < parts; ++p)
            part[p] = hn::Add (part[p], hn::Mul (hn::LoadU (d, a + p * hn::MaxLanes (d)), hn::LoadU (d, row + p * hn::MaxLanes (d))));
    }

    /** The products of the bins from `from` to `bins` go into the first sum, one after another;
        then all eight are added up in a fixed order. */
    float total (D d, const float* HWY_RESTRICT a, const float* HWY_RESTRICT row, int from, int bins) const
    {
        // Store is an aligned store; HWY_ALIGN and offsets in whole vectors keep every part's
        // address aligned.
        HWY_ALIGN float sums[8];

        for (size_t p = 0; p < parts; ++p)
            hn::Store (part[p], d, sums + p * hn::MaxLanes (d));

        // Bins past the last full group of eight are added one at a time into sum 0.
        for (int i = from; i < bins; ++i)
            sums[0] += a[i] * row[i];

        // The pairwise order is fixed, so the total does not depend on the target's lane count.
        return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    }
};

// Four spectra go at once where they can: their sums do not wait on each other, where one
// spectrum's would wait on its own last addition.
void dotEach (float* HWY_RESTRICT out, const float* HWY_RESTRICT spectra, const float* HWY_RESTRICT row, int count, int bins)
{
    const hn::CappedTag<float, 8> d;
    // main is the largest multiple of 8 not above bins; for 513 bins it is 512, and bin 512 goes
    // through total's scalar loop.
    const int main = bins - bins % 8;
    int k = 0;

    // Example: count = 10 runs groups at k = 0 and 4, and the loop below takes spectra 8 and 9 one
    // by one.
    for (; k + 4 <= count; k += 4)
    {
        const float* a = spectra + (size_t) k * (size_t) bins;
        const float* b = a + bins;
        const float* c = b + bins;
        const float* e = c + bins;
        // Each spectrum has its own set of eight sums, so the four groups of additions do not
        // depend on each other.
        EightSums sa (d), sb (d), sc (d), se (d);

        for (int i = 0; i < main; i += 8)
        {
            sa.add (d, a + i, row + i);
            sb.add (d, b + i, row + i);
            sc.add (d, c + i, row + i);
            se.add (d, e + i, row + i);
        }

        out[k] = sa.total (d, a, row, main, bins);
        out[k + 1] = sb.total (d, b, row, main, bins);
        out[k + 2] = sc.total (d, c, row, main, bins);
        out[k + 3] = se.total (d, e, row, main, bins);
    }

    for (; k < count; ++k)
    {
        const float* a = spectra + (size_t) k * (size_t) bins;
        EightSums sa (d);

        for (int i = 0; i < main; i += 8)
            sa.add (d, a + i, row + i);

        out[k] = sa.total (d, a, row, main, bins);
    }
}

} // namespace talven::factoriser_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace talven::factoriser_kernels
{
// Each HWY_EXPORT builds a table of the per-target versions of one kernel; HWY_ONCE limits this
// block to a single compilation.
HWY_EXPORT (addScaled);
HWY_EXPORT (addScaledTwo);
HWY_EXPORT (divideInto);
HWY_EXPORT (sumSpectraForTwo);
HWY_EXPORT (dotEach);
}

namespace talven::factoriser
{
void addScaled (float* sums, const float* values, float scale, int n) noexcept
{
    // HWY_DYNAMIC_DISPATCH picks, at run time, the version for the best target the CPU supports
    // and calls it.
    HWY_DYNAMIC_DISPATCH (factoriser_kernels::addScaled) (sums, values, scale, n);
}

void addScaledTwo (float* sums, const float* first, float firstScale, const float* second, float secondScale, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (factoriser_kernels::addScaledTwo) (sums, first, firstScale, second, secondScale, n);
}

void divideInto (float* out, const float* values, float scale, const float* model, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (factoriser_kernels::divideInto) (out, values, scale, model, n);
}

void sumSpectraForTwo (float* firstOut, float* secondOut, const float* spectra,
                       const float* firstScales, const float* secondScales, int count, int bins) noexcept
{
    HWY_DYNAMIC_DISPATCH (factoriser_kernels::sumSpectraForTwo) (firstOut, secondOut, spectra, firstScales, secondScales, count, bins);
}

void dotEach (float* out, const float* spectra, const float* row, int count, int bins) noexcept
{
    HWY_DYNAMIC_DISPATCH (factoriser_kernels::dotEach) (out, spectra, row, count, bins);
}
} // namespace talven::factoriser
#endif
