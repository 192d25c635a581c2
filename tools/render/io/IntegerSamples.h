#pragma once

#include <cstdint>

namespace lumora::render
{

/** n frames of numChannels channels as integers of `bits` (8 to 32), interleaved into `out` and
    left-aligned in 32 bits: scaled by 2^(bits − 1), rounded half to even, limited to the
    format's range. Returns how many samples were clipped: a value that rounds up to full scale
    counts, as does one below −full scale. */
std::int64_t toIntegers (const float* const* samples, int numChannels, int n, int bits, int* out) noexcept;

} // namespace lumora::render
