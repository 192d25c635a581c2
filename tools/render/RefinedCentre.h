#pragma once

#include <talven_utils/talven_utils.h>

namespace lumora::render
{

/** An offline estimate of the centre that sees each bin in its neighbourhood: the two channels'
    auto- and cross-spectra, averaged over the bin's neighbours (one each side) and over five
    frames centred on it (two ahead, so the output comes two hops late), give the covariance Φ
    of the pair. The centre's power is taken as the smaller of the real cross-spectrum (what
    uncorrelated sides leave of it) and the largest power an identical-in-both-channels component
    can have in Φ, 1 / (1ᵀ Φ⁻¹ 1), which is small when the bin's content is panned off centre.
    The centre is then the two-channel Wiener estimate Φ⁻¹ 1 × power applied to left and right,
    with Φ loaded on its diagonal so that a panned part is damped rather than cancelled exactly.

    One frame out, channel 0, as the per-bin rule gives it, times outputScale. */
class RefinedCentreExtractor : public talven::STFTProcessor
{
public:
    explicit RefinedCentreExtractor (float outputScale);

    static constexpr int framesAhead = 2;
    static constexpr int neighbourBins = 1;
    static constexpr double diagonalLoading = 0.15;   // of the mean channel power

protected:
    void processFrameBuffer (FrameBuffer& frameBuffer) override;
    void resetFrames() override;

private:
    static constexpr int framesKept = 2 * framesAhead + 1;

    /** The newest frame's spectra and its products (|L|², |R|², L·R̄), averaged over neighbours. */
    void analyse (const float* left, const float* right, int slot);

    float scale;
    double reconstructionGain = 1.0;
    int bins = 0;
    int newestSlot = -1;
    std::vector<float> spectra;      // per slot: left, then right, N + 4 floats each
    std::vector<double> products;    // per slot: four runs of bins values
    std::vector<double> raw;         // one frame's unaveraged products
};

} // namespace lumora::render
