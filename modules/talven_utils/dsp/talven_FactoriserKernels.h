#pragma once

/** The factoriser's loops over spectra, written once on Highway (see talven_VectorKernels.h):
    the same results on every instruction set, each sum added in the order given here. */
namespace talven::factoriser
{

/** The values are divided by their mean: this floor keeps every ratio above zero, so no update
    can stall a weight at zero, and is far below anything that counts. */
constexpr float floorValue = 1.0e-6f;

/** Keeps a division by a sum that may be zero finite. */
constexpr float tiny = 1.0e-30f;

/** sums[i] += scale × values[i] */
void addScaled (float* sums, const float* values, float scale, int n) noexcept;

/** sums[i] = (sums[i] + firstScale × first[i]) + secondScale × second[i]: two addScaled calls,
    each sum read and written once. */
void addScaledTwo (float* sums, const float* first, float firstScale, const float* second, float secondScale, int n) noexcept;

/** out[i] = (values[i] × scale + floorValue) / (model[i] + tiny) */
void divideInto (float* out, const float* values, float scale, const float* model, int n) noexcept;

/** The weighted sums of `count` spectra (each `bins` long, one after another) for two sets of
    weights at once: firstOut[f] = Σk firstScales[k] × spectra[k][f], added from k = 0 up, as a
    row of addScaled calls from zero would add them; the same for secondOut. */
void sumSpectraForTwo (float* firstOut, float* secondOut, const float* spectra,
                       const float* firstScales, const float* secondScales, int count, int bins) noexcept;

/** out[k] = the dot product of spectrum k (of `count`, each `bins` long) with `row`, summed in
    eight running sums (bin f in sum f mod 8, the bins past the last whole eight in the first),
    which are then added up pairwise. */
void dotEach (float* out, const float* spectra, const float* row, int count, int bins) noexcept;

} // namespace talven::factoriser
