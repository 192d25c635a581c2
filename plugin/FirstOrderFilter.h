#pragma once

#include <juce_core/juce_core.h>

/** First-order high-pass or low-pass (bilinear transform, −3 dB at the cut-off) whose cut-off
    glides geometrically to a new target over M steps of J samples, recomputing its coefficients
    only on that step grid and from polynomials rather than trigonometric calls.

    The target may be requested from any thread; the audio thread takes it up at its next process
    call or reset, so a glide is never restarted halfway through a block by another thread. */
class FirstOrderFilter
{
public:
    enum class Mode { highPass, lowPass };

    explicit FirstOrderFilter (Mode filterMode) noexcept;

    /** Audio thread, between blocks: stepSamples is J, stepCount is M. */
    void prepare (double sampleRate, juce::int64 stepSamples, int stepCount) noexcept;

    /** Jumps to the requested cut-off and clears the state: no glide, no memory. The stream
        goes on: its sample pairs stay where they were. */
    void reset() noexcept;

    /** reset() for a new stream: its first sample starts a pair, as after prepare(). */
    void restartStream() noexcept;

    /** Any thread. A value equal to the last request starts nothing. */
    void setTargetFrequency (float hertz) noexcept  { requestedFrequency.store (hertz); }

    float getTargetFrequency() const noexcept       { return requestedFrequency.load(); }
    float getCurrentFrequency() const noexcept      { return currentFrequency; }

    /** Filters samples in place. */
    void process (float* samples, int numSamples) noexcept;

    /** Samples that went past the filter while it was switched out: counted, so that its sample
        pairs stay those of the stream (see filter()), and its memory is cleared, as it never
        saw them. */
    void skip (int numSamples) noexcept;

    /** first, then second, over the same samples, exactly as two process() calls give them:
        afterFirst receives what first makes, samples what second makes of it. While neither
        glides, both run in one loop, so their sample-to-sample chains overlap. */
    static void processCascade (FirstOrderFilter& first, FirstOrderFilter& second,
                                float* samples, float* afterFirst, int numSamples) noexcept;

    /** Coefficients (a, b) for a cut-off: a = −C / (1 + S) with truncated sine and cosine series
        (the bilinear section's (S − 1) / C without its 0 / 0 at a quarter of the rate). A cut-off
        at or above highestCornerRatio × the sample rate acts as that limit. */
    static std::pair<float, float> coefficientsFor (Mode mode, float hertz, float radiansPerHertz) noexcept;

    /** The highest cut-off, as a fraction of the sample rate: 0.45 (19.8 kHz at 44.1 kHz, 3.6 kHz
        at 8 kHz), where the series still give the section's response within 0.1 dB. */
    static constexpr float highestCornerRatio = 0.45f;
    static constexpr float highestCornerRadians = 6.2831855f * highestCornerRatio;

private:
    void takeUpRequestedTarget() noexcept;
    void step() noexcept;
    void updateCoefficients() noexcept;
    void filter (float* samples, int numSamples) noexcept;

    /** The one sample of a pair that a call boundary splits: the second, whose first ended the
        last call, or the first, keeping what the next call needs. Each returns the output. The
        arithmetic, here and in the loops, with fused multiply-adds (fused) or without: see the
        .cpp. */
    template <bool fused> float endSplitPair (float x) noexcept;
    template <bool fused> float beginSplitPair (float x) noexcept;
    template <bool fused> void filterPairs (float* samples, int numSamples) noexcept;
    template <bool fused> static void cascadePairs (FirstOrderFilter& first, FirstOrderFilter& second,
                                                    float* samples, float* afterFirst, int numSamples) noexcept;

    /** The pair loops built for each instruction set, fused where it has FMA (the .cpp). */
    friend struct FirstOrderFilterLoops;

    /** After every run of samples: the count moves on, and a non-finite state is cleared. */
    void endRun (int numSamples) noexcept;
    void clearStateIfNotFinite() noexcept;

    /** The transposed form as one multiply-add per sample on the state: z ← −a·z + k·x. */
    float stateGain() const noexcept    { return mode == Mode::highPass ? -b * (1.0f + a) : b * (1.0f - a); }

    const Mode mode;
    std::atomic<float> requestedFrequency { 1000.0f };

    // The state before the next sample, z[m − 1]; for a pair whose first sample ended the last
    // call, the state before that one, its input term k·x[m − 1] and its −a; m itself.
    float state = 0.0f;
    float earlierState = 0.0f;
    float earlierInputTerm = 0.0f;
    float earlierFeedback = 0.0f;
    juce::uint64 sampleIndex = 0;
    float b = 0.0f;
    float a = 0.0f;
    float currentFrequency = 1000.0f;
    float radiansPerHertz = 6.2831855f / 44100.0f;
    float targetFrequency = 1000.0f;
    float multiplier = 1.0f;
    float logRatio = 0.0f;
    float inverseStepCount = 1.0f;
    juce::int64 samplesPerStep = 1;
    juce::uint64 stepPosition = 0;
    int stepCount = 1;
    int stepsRemaining = 0;
};
