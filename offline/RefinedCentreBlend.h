#pragma once

#include "RefinedCentreExtractor.h"

/** The refined method run at two frame lengths: the method's own frames, and below a few
    kilohertz also frames twice as long, averaged with them. The longer frames resolve close
    partials and fit over twice the time, and err in other bins and other frames than the shorter
    ones, so on average their mean is nearer the centre than either alone. Higher up, where the
    centre falls silent the longer frames let more of the sides through for longer, heard as
    musical noise, so there the shorter frames stand alone (an octave's crossfade between, each
    frame's bins weighted in its own spectrum).
    Both are linear combinations of each bin's left and right, and so is the blend: the stems
    still add up to the input. The shorter frames' centre is delayed to the longer ones' latency,
    so the blend comes out as late as the longer frames alone, about 16 s. */
class RefinedCentreBlend : public talven::StereoToMonoStage
{
public:
    static constexpr double crossoverHz = 2000.0;

    /** centreWidth: see RefinedCentreExtractor::setCentreWidth. */
    explicit RefinedCentreBlend (double centreWidth = RefinedCentreExtractor::clearlyPanned);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void pushSamples (const juce::AudioBuffer<float>& source, int numSamples) override;
    void pullSamples (juce::AudioBuffer<float>& destination, int numSamples) override;
    int getLatencySamples() const noexcept override  { return longFrames.getLatencySamples(); }

private:
    // The longer frames count only below the crossover's octave: their models need go no higher.
    static constexpr double longFramesModelTopHz = 3000.0;

    RefinedCentreExtractor shortFrames { 1 }, longFrames { 2, longFramesModelTopHz };
    talven::FixedDelay shortFramesDelay;
    juce::AudioBuffer<float> longFramesCentre { 1, 0 };
};
