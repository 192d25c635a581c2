#pragma once

namespace talven
{

/** What a chain needs of a stage that reads two channels and writes one, a fixed latency late
    whatever the block sizes: the frame engine is one, and so is a stage that blends several. */
class StereoToMonoStage
{
public:
    virtual ~StereoToMonoStage() = default;

    /** Sizes everything for the rate and the longest block, then resets. */
    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;

    /** Silence until new input has travelled through. */
    virtual void reset() = 0;

    /** Reads numSamples of source channels 0 and 1. */
    virtual void pushSamples (const juce::AudioBuffer<float>& source, int numSamples) = 0;

    /** Writes numSamples finished samples to destination channel 0; call after pushSamples with
        the same count. */
    virtual void pullSamples (juce::AudioBuffer<float>& destination, int numSamples) = 0;

    /** How late each input sample comes out, once prepared. */
    virtual int getLatencySamples() const noexcept = 0;
};

} // namespace talven
