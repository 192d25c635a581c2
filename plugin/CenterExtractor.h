#pragma once

#include <talven_utils/talven_utils.h>

/** The frame hook that extracts the centre: per frequency bin, the sum of left and right scaled by
    g = clamp(0.70710677 × (|L + R| − |L − R|) / |L + R|, 0, 1), a measure of how much of the bin
    is common to both channels. The result is one time-domain frame, the centre. */
class CenterExtractor : public talven::STFTProcessor
{
public:
    CenterExtractor() = default;
    ~CenterExtractor() override = default;

    /** The per-bin rule over interleaved (re, im) pairs: writes g × (L + R) × outputScale into
        left. numFloats must be a multiple of 4; right is read only. */
    static void extractCentre (float* left, const float* right, int numFloats, float outputScale = 1.0f) noexcept;

protected:
    void processFrameBuffer (FrameBuffer& frameBuffer) override;
};
