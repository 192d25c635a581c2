#pragma once

namespace talven
{

/** A low-rank model of a block of non-negative spectra: frames × bins ≈ activations × spectra,
    with `components` spectra, fitted by the multiplicative updates that lower the generalised
    Kullback–Leibler divergence. The spectra carry over from one block to the next, so a stream cut
    into blocks is fitted as one piece of music; the activations start afresh in each block. A
    block can also be explained by components taken from other factorisers (takeComponents, then
    refine), some of whose spectra stay as they were learned: a mixture split between the sources
    those spectra were learned from. Others may keep their activations instead: a source that
    sounds when it sounded where it was learned, at whatever level the block has it.

    The fit is made on the block divided by its mean, so it is the same at any level. Everything is
    sized by prepare: factorise, refine, takeComponents and modelFrame allocate nothing, and the
    same blocks after reset give the same model. */
class NonNegativeFactoriser
{
public:
    /** Allocates for blocks of up to maxFrames frames of `bins` values each. */
    void prepare (int maxFrames, int bins, int components);

    /** The spectra return to their fixed starting values. */
    void reset() noexcept;

    /** Fits the model to `frames` rows of `bins` non-negative values (row after row) over the given
        iterations, starting from the spectra the last block left. A block that is all zeros (or
        not finite) is modelled as zeros, leaves the spectra as they were and returns false. */
    bool factorise (const float* values, int frames, int iterations) noexcept;

    /** Takes another factoriser's spectra (of the same bins), and its last block's activations
        times `weight`, as components firstComponent onwards: the start for refine. With
        activationsHeld, refine keeps those activations as they are and fits the components'
        spectra instead, at whatever level the block has them: each component then sounds exactly
        where it sounded in the block it was learned from, as loud as this block says. */
    void takeComponents (const NonNegativeFactoriser& source, int firstComponent, float weight, bool activationsHeld = false) noexcept;

    /** Fits a block from the components taken, rather than from the last block's fit: every
        activation but the held ones, the spectra of the first fittedSpectra components and of the
        components whose activations are held, the others kept as they were learned. Returns
        false, as factorise does, for a block of no sound. */
    bool refine (const float* values, int frames, int iterations, int fittedSpectra) noexcept;

    /** The last block's model of one frame: `bins` values, valid until the next call. */
    const float* modelFrame (int frame) noexcept     { return modelFrame (frame, 0, numComponents); }

    /** The part of that model that `count` components from firstComponent on give. */
    const float* modelFrame (int frame, int firstComponent, int count) noexcept;

private:
    float* spectrum (int component) noexcept    { return spectra.data() + (size_t) component * (size_t) numBins; }
    float* weights (int frame) noexcept         { return activations.data() + (size_t) frame * (size_t) numComponents; }

    void startSpectrum (int component) noexcept;

    /** The block's mean, by which its values are divided; false for a block of no sound. */
    bool measureBlock (const float* values, int frames) noexcept;

    float* ratioRow (int row) noexcept          { return ratioRows.data() + (size_t) row * (size_t) numBins; }

    /** The normalised values over their model of `frame` and, if the block has it, the frame
        after: into ratioRow (0) and ratioRow (1), the models into modelRows. Returns how many. */
    int computeRatios (const float* values, int frame, int frames) noexcept;
    void updateActivations (const float* values, int frames) noexcept;
    void updateSpectra (const float* values, int frames, int fittedSpectra) noexcept;
    bool spectrumFitted (int component, int fittedSpectra) const noexcept
    {
        return component < fittedSpectra || activationsHeld[(size_t) component] != 0;
    }

    /** Where refine starts every activation: a weight of 0 could never grow again. */
    float smallestActivation() const noexcept   { return 1.0e-3f * (float) numBins / (float) numComponents; }

    int numBins = 0, numComponents = 0, maxFrames = 0;
    float blockMean = 0.0f;             // the last block's, by which its values are divided
    std::vector<float> spectra;         // per component, its spectrum over the bins; each sums to 1
                                        // but where its activations are held
    std::vector<float> activations;     // per frame, each component's weight
    std::vector<char> activationsHeld;  // per component: kept by refine as taken
    std::vector<float> spectraNumerators;
    std::vector<float> modelRows, ratioRows;    // two frames' worth each
    std::vector<float> componentProducts;       // per component, its spectrum's product with a ratio row
};

} // namespace talven
