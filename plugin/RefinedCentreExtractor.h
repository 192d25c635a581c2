#pragma once

#include <talven_utils/talven_utils.h>

/** An offline estimate of the centre that looks about a second either side of each frame.

    Per bin, with the mid M = (L + R)/2 and the side D = (L − R)/2 (which holds no centre):
    over ±40 frames, the real regression β of M on D, each frame weighted by 1/(|M|² + |D|²) so
    that loud centre content does not bias it, says how much of what is not centre shows in the
    mid: 1 for a part panned hard to one side, 2.5 for a part panned 70/30, 0 for sides that are
    uncorrelated. e = M − βD cancels that part; a(1 − β²)⟨|D|²⟩ (a = 1.4, ⟨|D|²⟩ the side's
    power averaged over ±20 frames of the bin) is the power of what the regression cannot
    cancel; the per-bin rule's own centre, (|M| − |D|)² averaged over the bin's 3 × 3
    neighbourhood, is the prior for the centre's power. The centre is e times the Wiener gain of
    the two: a linear combination of the bin's left and right.

    A part panned by d = gL − gR (gains summing to 1) gives β = 1/d. One within a few per cent of
    the centre is taken for centre and not cancelled: a level imbalance between the channels,
    dither, or a codec's coarse side channel would otherwise give a huge β whose cancellation
    takes a centred voice apart. The cancellation fades out from |d| = 0.2 (60/40) to 0.05.

    The output comes framesAhead hops late (the processor's latency says so, and offline
    renders compensate it). One frame out, channel 0, as the per-bin rule gives it, scaled for
    the processor's chain (see LumoraAudioProcessor::replaceCentreSource). */
class RefinedCentreExtractor : public talven::STFTProcessor
{
public:
    RefinedCentreExtractor();

    static constexpr int framesAhead = 40;
    static constexpr int sidePowerSpan = 20;   // frames either side
    static constexpr double uncancelledWeight = 1.4;
    static constexpr double clearlyPanned = 0.2;    // |d| from which a part is cancelled in full
    static constexpr double nearlyCentred = 0.05;   // |d| up to which it is left in the centre

protected:
    void processFrameBuffer (FrameBuffer& frameBuffer) override;
    void resetFrames() override;

private:
    static constexpr int framesKept = 2 * framesAhead + 1;

    int slotAt (int framesBack) const noexcept  { return (newestSlot + framesKept - framesBack) % framesKept; }
    float* midAndSide (int slot) noexcept       { return spectra.data() + (size_t) slot * 4 * (size_t) bins; }
    double* regressionTerms (int slot) noexcept { return terms.data() + (size_t) slot * 2 * (size_t) bins; }
    float* rulePower (int slot) noexcept        { return prior.data() + (size_t) slot * (size_t) bins; }

    /** Mid, side, the newest frame's regression terms and the rule's centre power. */
    void analyse (const float* left, const float* right);
    void recomputeSums();
    void addSidePower (int slot, double sign) noexcept;

    float scale;
    double reconstructionGain = 1.0;
    int bins = 0;
    int newestSlot = 0;
    int framesSinceSums = 0;
    std::vector<float> spectra;     // per slot: M (re, im), then D (re, im), per bin
    std::vector<double> terms;      // per slot: w·Re(M D̄), then w·|D|², per bin
    std::vector<float> prior;       // per slot: (|M| − |D|)² where positive
    std::vector<double> sums;       // the two terms summed over the kept frames
    std::vector<double> sidePowers; // |D|² summed over the frames within sidePowerSpan of the output frame
};

