#pragma once

/** The frame engine's and the processor's element-wise loops, written once on Highway and run
    on the widest instruction set the processor has (chosen once, when the program or plug-in
    loads). Each element's arithmetic is the same on every instruction set, rounded step by step
    as written (nothing is fused), so the results do not depend on which one runs. */
namespace talven::vector
{

/** out[i] = a[i] × b[i] */
void multiplyInto (float* out, const float* a, const float* b, int n) noexcept;

/** sums[i] += a[i] × b[i], the product rounded before the sum. */
void addProductInto (float* sums, const float* a, const float* b, int n) noexcept;

/** samples[i] = (dry × samples[i] + wet × other[i]) × gain, in that order of rounding; a result
    that is not finite (an overflow on the way) becomes silence. */
void mixInto (float* samples, const float* other, float dry, float wet, float gain, int n) noexcept;

} // namespace talven::vector
