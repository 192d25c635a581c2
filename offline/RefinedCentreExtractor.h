#pragma once

#include <talven_utils/talven_utils.h>
#include <talven_utils/dsp/talven_NonNegativeFactoriser.h>

#include <complex>

/** An offline estimate of the centre that looks about two seconds either side of each frame, and
    models what the centre sounds like over blocks of about six seconds.

    Per bin, with the mid M = (L + R)/2 and the side D = (L − R)/2 (which holds no centre):
    over ±40 frames, the complex regression β of M on D, each frame weighted by 1/(|M|² + |D|²)
    so that loud centre content does not bias it, says how much of what is not centre shows in the
    mid: 1 for a part panned hard to one side, 2.5 for a part panned 70/30, 0 for sides that are
    uncorrelated. A part recorded by a spaced pair reaches one channel a fraction of a millisecond
    after the other, which turns its mid against its side by a phase that grows with frequency:
    β's phase follows it, where a real β would fall to nothing wherever that phase passes 90
    degrees. e = M − βD cancels that part; a(1 − |β|²)⟨|D|²⟩ (a = 1.4, ⟨|D|²⟩ the side's
    power averaged over ±20 frames of the bin) is the power of what the regression cannot
    cancel; the per-bin rule's own centre, (|M| − |D|)² averaged over the bin's 3 × 3
    neighbourhood, is the prior for the centre's power. The centre is e times the Wiener gain of
    the two: a linear combination of the bin's left and right.

    A centre that holds a note while a panned part plays the same pitches correlates with D over
    the window, and the weights alone do not stop it from pulling β off. So β is fitted twice:
    the first fit gives a first centre, and the second fits M minus that centre on D, over the
    ±40 frames around the frame that comes out and over the bin and its two neighbours: a
    partial spreads over neighbouring bins, and the centre's chance correlation with the side
    averages out further over three times the terms. The centre comes from the second fit.

    A part panned by d = gL − gR (gains summing to 1) gives |β| = 1/d. One within a few per cent of
    the centre is taken for centre and not cancelled: a level imbalance between the channels,
    dither, or a codec's coarse side channel would otherwise give a huge β whose cancellation
    takes a centred voice apart. The cancellation fades out from |d| = 0.2 (60/40) to 0.05 by
    default: how wide the centre is (setCentreWidth) moves both, the one always a quarter of the
    other.

    Where the centre falls silent (between a voice's words, in a bar without the lead) the estimate
    holds only what the sides leak into it: a few tonal bins, heard as musical noise. So each
    frame's centre is weighed against the mix, below and above faintCentreSplitHz apart (a steady
    bass would otherwise hold the upper band open): where its power is under faintCentreShare of
    the mix's, the band is scaled by its share over that, a downward expander that leaves a
    centre that carries the frame alone.

    The gain's prior, the rule's power, knows nothing of what the centre sounds like. So the
    centres are gathered in blocks of modelBlockFrames and their magnitudes factorised into
    modelComponents spectra and their activations (a non-negative factorisation whose spectra carry
    from block to block): a low-rank model that holds the centre's recurring notes and sounds and
    not the scattered bins the sides leak into it. The square of the model, four parts of it to one
    of the rule's power, is the prior of a second Wiener gain on the same cancelled e (the rule's
    part covers what the model misses); the expander then weighs that centre.

    The noise term, a(1 − β²)⟨|D|²⟩, is the same for every bin of a window whatever the sides
    play, and the centre's model may hold what the sides leak into e. D holds the sides alone, so
    its magnitudes, factorised the same way, give spectra of the side parts. The block's |e| is
    then fitted by the centre's spectra and the sides' together, starting from both models'
    activations. The sides' activations stay as D's model has them: a side part sounds in e when
    it sounds in D, and a side component that is silent in D cannot claim the centre. How loud
    each side part is in e, per bin, is fitted instead: what the regression leaves of a part is
    (β_part − β) times its side, nothing for a part it cancels, several times its side for a part
    panned near the middle that β does not cancel. Those spectra start at sidesStartingWeight of
    the sides' own. Where the centre's part of that fit is below the centre's own model (the
    sides took what the centre's model had wrongly held), it replaces that model in the prior;
    the sides' part, squared, is averaged into the noise term, and says which bins of e hold a
    side part.

    Where a centred part's own reverb return sounds with it, the cancellation and the gain together
    can leave that part quieter than the rule does, in the bins where it clearly dominates and most
    below a few hundred hertz: a return decorrelated between the channels still carries the part's
    notes, and that side correlates with the part over the regression's window. So below
    ruleFloorTopHz, where the rule finds the centre dominant (its magnitude at least ruleFloorFrom
    of |e|), the gain keeps at least ruleFloorShare of the rule's magnitude. It is a floor on the
    gain of e: where the cancellation has rightly taken a panned part out of e, nothing of it comes
    back. It stays below the band where what the sides leak into the centre is heard most, and
    the expander weighs the centre as it was before the floor, so that the floor cannot hold a
    faint centre open.

    The output comes latencyHops late, 7.9 s at 44.1 kHz and 7.2 s at 48 kHz and about as long at
    every rate (see frameSizeForRate; the processor's latency says so, and offline renders
    compensate it), and the factorisation runs in the one hop
    that completes a block: this is for files, not for a live stream. One frame out, channel 0, in
    the form the per-bin rule gives its centre, scaled for the processor's chain (see
    LumoraAudioProcessor::replaceCentreSource). This is one framing of the method; what renders
    use is RefinedCentreBlend, which runs two. */
class RefinedCentreExtractor : public talven::STFTProcessor
{
public:
    /** frameScale 2 (or 4) frames two (four) times as long: its spans, lookahead and models'
        blocks follow. The models fit the bins below modelTopHz; above it, bins are weighed
        without them. */
    explicit RefinedCentreExtractor (int frameScale = 1, double modelTopHz = 24000.0);

    static constexpr int regressionSpan = 40;           // frames either side of each fit
    static constexpr int framesAhead = 2 * regressionSpan; // the second fit looks past the first
    static constexpr int sidePowerSpan = 20;   // frames either side
    static constexpr double uncancelledWeight = 1.4;
    static constexpr double clearlyPanned = 0.2;    // |d| from which a part is cancelled in full
    static constexpr double nearlyCentred = 0.05;   // |d| up to which it is left in the centre
    static constexpr double narrowestCentre = 0.04; // the range of clearlyPanned setCentreWidth takes:
    static constexpr double widestCentre = 0.6;     // 52/48 to 80/20
    static constexpr double faintCentreShare = 0.3;     // of the mix's power in a frame's band
    static constexpr double faintCentreSplitHz = 250.0;
    static constexpr int modelBlockFrames = 256;        // about six seconds at 44.1 and 48 kHz
    static constexpr int modelComponents = 24;
    static constexpr int firstModelIterations = 30;     // from the starting spectra
    static constexpr int modelIterations = 10;          // from the last block's spectra
    static constexpr double modelPriorShare = 0.8;      // the rest of the prior is the rule's power
    static constexpr int sideModelComponents = 24;
    static constexpr int cancelledModelIterations = 10;
    static constexpr double sidesStartingWeight = 0.8;
    static constexpr double modelNoiseShare = 0.4;      // the rest of the noise is a(1 − β²)⟨|D|²⟩
    static constexpr double ruleFloorShare = 0.7;
    static constexpr double ruleFloorFrom = 0.45;       // the rule's magnitude over |e|
    static constexpr double ruleFloorTopHz = 1000.0;
    static constexpr int latencyHops = framesAhead + modelBlockFrames;

    /** Before prepare: the |d| = |gL − gR| from which a part counts as panned and is cancelled in
        full (clearlyPanned by default); parts within a quarter of it stay in the centre, and
        between the two they are cancelled in part. Limited to narrowestCentre … widestCentre. */
    void setCentreWidth (double panning);

    /** Before prepare, for a blend of framings: each bin gives out lowShare of its centre below
        crossoverHz / √2, highShare above crossoverHz · √2, and in that octave a share straight
        between the two in log frequency. Unset, every bin gives out all of it. */
    void setBandShares (double lowShare, double highShare, double crossoverHz);

    /** Frames of about the plug-in's 4096 samples at 44.1 kHz at every rate (a power of two, no
        longer than the plug-in's own frame): every span above counts frames, tuned where a frame
        is 85 to 93 ms. The plug-in's frame doubles with each further 44.1 kHz, which would
        stretch the spans, the lookahead and the rings with it (2^19 samples, 1.4 s, at
        352.8 kHz). */
    static int frameSizeForRate (double sampleRate) noexcept;

protected:
    int frameSizeFor (double sampleRate) const noexcept override;
    void processFrameBuffer (FrameBuffer& frameBuffer) override;
    void resetFrames() override;

private:
    // The oldest frame a sum still has to take out is one past the second fit's window.
    static constexpr int framesKept = 3 * regressionSpan + 2;
    static constexpr int keptTerms = 6;

    /** Per-bin sums of one kind of per-frame terms over the frames nearFrame to farFrame back. */
    struct WindowSum
    {
        int nearFrame = 0, farFrame = 0;
        std::vector<double> values;
    };

    int slotAt (int framesBack) const noexcept  { return (newestSlot + framesKept - framesBack) % framesKept; }
    float* midAndSide (int slot) noexcept       { return spectra.data() + (size_t) slot * 4 * (size_t) bins; }
    double* fitTerms (int slot) noexcept        { return terms.data() + (size_t) slot * keptTerms * (size_t) bins; }
    double* windowStats (int slot) noexcept     { return stats.data() + (size_t) slot * 3 * (size_t) bins; }
    float* rulePower (int slot) noexcept        { return prior.data() + (size_t) slot * (size_t) bins; }
    double* mixPowers (int slot) noexcept       { return bandPowers.data() + (size_t) slot * 2; }

    /** Mid, side, the newest frame's regression terms, the rule's centre power and the mix's power
        in the expander's two bands. */
    void analyse (const float* left, const float* right);

    /** Adds (sign 1) or takes out (−1) one of a frame's kept terms. */
    void addTerms (WindowSum& sum, int termIndex, int framesBack, double sign) noexcept;
    void rebuild (WindowSum& sum, int termIndex) noexcept;

    /** The first fit of the frame regressionSpan back: keeps what the second fit of the same
        window reuses, and that frame's terms for the second fit. */
    void fitFirst() noexcept;

    /** The second fit of the frame framesAhead back (over each bin and its neighbours): its
        cancelled e into the block being gathered, and what the models need of it (its prior,
        uncancelled power, the magnitude of the centre they give, |D| and |e|) into gathered. */
    void fitSecond (int blockFrame) noexcept;

    /** Models the gathered block's centre and sides and replaces each of its frames' e by the
        centre the models' prior and noise give, quietened where faint. */
    void finishBlock (double outputScale) noexcept;

    /** Fits the block's |e| with the centre's and the sides' models; false if either has not
        heard anything yet. */
    bool modelCancelled() noexcept;

    std::complex<double> cancellationFor (std::complex<double> fitted) const noexcept;

    /** Scales each band of a frame's centre by the centre's share of the mix's power there over
        faintCentreShare, where that is under 1. The centre's powers are given, unscaled: what
        the gain gives before the rule's floor, which must not make a faint centre count as
        heard. */
    void quietenFaintCentre (float* centre, const double* centreBandPowers, const double* bandMixPowers) noexcept;

    /** What the second fit leaves of the block being gathered, for the models: only the block's
        spectra are kept once it is modelled, so one of these serves both blocks. */
    struct GatheredTerms
    {
        // Per frame and bin:
        std::vector<float> priors;              // the rule's power around it
        std::vector<float> uncancelled;         // what the cancellation leaves
        // Per frame and modelled bin:
        std::vector<float> centreMagnitudes;    // the centre's magnitude before the models
        std::vector<float> sideMagnitudes;      // |D|
        std::vector<float> cancelledMagnitudes; // |e|
        std::vector<double> bandMixPowers;      // per frame: the mix's power in the expander's bands

        void resize (int bins, int modelBins);
    };

    float scale;
    int frameScale;
    double modelTopHz;
    double clearlyPannedFrom = clearlyPanned, nearlyCentredUpTo = nearlyCentred;
    struct { double low = 1.0, high = 1.0, crossoverHz = 0.0; } bandShares;
    std::vector<float> binShares;   // per bin, twice (re, im); empty where every bin gives out all
    double reconstructionGain = 1.0;
    int bins = 0;                   // the bins estimated: all of the frame's, unless shares say otherwise
    int spectrumBins = 0;           // the frame's
    int faintCentreSplitBin = 0;
    int ruleFloorBins = 0;          // the bins below ruleFloorTopHz
    int modelBins = 0;              // the bins the models fit: at high rates, fewer than the frame has
    int newestSlot = 0;
    int framesSinceSums = 0;
    std::vector<float> spectra;     // per slot: M (re, im), then D (re, im), per bin
    std::vector<double> terms;      // per slot: w·Re(M D̄), w·|D|², w·Re((M − first centre) D̄), |D|²,
                                    // w·Im(M D̄), then w·Im((M − first centre) D̄), per bin
    std::vector<double> stats;      // per slot, from its first fit: Σ w·|D|² over the window, Σ |D|²
                                    // over ±sidePowerSpan frames, the prior's centre power, per bin
    std::vector<float> prior;       // per slot: (|M| − |D|)² where positive
    std::vector<double> bandPowers; // per slot: |M|² + |D|² summed below faintCentreSplitBin, then from it

    // The first fit is of the frame regressionSpan back, the second of the frame framesAhead
    // back. Both fit a frame over the same window; only the second's numerator differs.
    WindowSum firstFit { 0, 2 * regressionSpan, {} }, firstFitImaginary { 0, 2 * regressionSpan, {} };
    WindowSum weights { 0, 2 * regressionSpan, {} };
    WindowSum sidePower { regressionSpan - sidePowerSpan, regressionSpan + sidePowerSpan, {} };
    WindowSum secondFit { regressionSpan, 3 * regressionSpan, {} }, secondFitImaginary { regressionSpan, 3 * regressionSpan, {} };

    // The block being gathered and the one whose frames are going out, a frame of each per hop:
    // per frame, e (re, im) per bin, the centre once modelled.
    std::vector<float> blockSpectra[2];
    GatheredTerms gathered;
    int gatheringBlock = 0;
    int blockFrame = 0;
    bool modelStarted = false, sidesStarted = false;
    talven::NonNegativeFactoriser centreModel, sideModel, cancelledModel;
    std::vector<float> modelledCentre;  // one frame's, per modelled bin
};

