#pragma once

namespace lumora
{

/** The centre extractor's per-bin rule over interleaved (re, im) pairs: writes
    g × (L + R) × outputScale into left, with g = clamp(gainScale × (|L + R| − |L − R|) / |L + R|, 0, 1).
    numFloats must be a multiple of 4; right is read only. */
void extractCentre (float* left, const float* right, int numFloats, float gainScale, float outputScale) noexcept;

} // namespace lumora
