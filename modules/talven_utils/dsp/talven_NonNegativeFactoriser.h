#pragma once

namespace talven
{

/** A low-rank model of a block of non-negative spectra: frames × bins ≈ activations × spectra,
    with `components` spectra, fitted by the multiplicative updates that lower the generalised
    Kullback–Leibler divergence. The spectra carry over from one block to the next, so a stream cut
    into blocks is fitted as one piece of music; the activations start afresh in each block.

    Everything is sized by prepare: factorise allocates nothing, and gives the same model for the
    same blocks after reset. */
class NonNegativeFactoriser
{
public:
    /** Allocates for blocks of up to maxFrames frames of `bins` values each. */
    void prepare (int maxFrames, int bins, int components);

    /** The spectra return to their fixed starting values. */
    void reset() noexcept;

    /** Fits the model to `frames` rows of `bins` non-negative values (row after row) over the given
        iterations, starting from the spectra the last block left; model() then holds the fit. An
        all-zero block is modelled as zeros, leaves the spectra as they were and returns false. */
    bool factorise (const float* values, int frames, int iterations) noexcept;

    /** The fitted block, laid out like the values. */
    const float* model() const noexcept    { return fitted.data(); }

    int getBins() const noexcept           { return numBins; }
    int getMaxFrames() const noexcept      { return maxFrames; }

private:
    /** Values over the model, per frame and bin, into ratios; the model itself into fitted. */
    void computeRatios (const float* values, int frames) noexcept;
    void updateActivations (int frames) noexcept;
    void updateSpectra (int frames) noexcept;

    int numBins = 0, numComponents = 0, maxFrames = 0;
    float floor = 0.0f;                 // added to every value, so no update can stall at zero
    std::vector<float> spectra;         // per component, its spectrum over the bins; each sums to 1
    std::vector<float> activations;     // per frame, each component's weight
    std::vector<float> ratios;          // per frame and bin: value over model
    std::vector<float> fitted;          // per frame and bin: the model
    std::vector<float> spectraNumerators;
};

} // namespace talven
