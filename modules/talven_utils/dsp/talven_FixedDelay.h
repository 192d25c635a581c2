#pragma once

namespace talven
{

/** Delays every channel by a fixed whole number of samples, in place, with straight block copies
    through a ring (a per-sample delay line with interpolation costs several times more, and a
    whole-sample delay needs none). */
class FixedDelay
{
public:
    /** Allocates the ring; the delay line starts silent. */
    void prepare (int numChannels, int delaySamples, int maximumBlockSize);

    /** Silence in the ring, as after prepare. */
    void reset() noexcept;

    /** Replaces each of the first numSamples samples of every channel (up to the prepared count)
        by the sample that came in delaySamples earlier. Blocks of any length are fine. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept  { process (buffer, buffer, numSamples); }

    /** The same out of place: destination gets source delayed (they may be the same buffer). */
    void process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination, int numSamples) noexcept;

    bool isPrepared() const noexcept    { return ring.getNumChannels() > 0; }
    int getDelay() const noexcept       { return delay; }

private:
    void processChunk (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination, int offset, int numSamples) noexcept;

    juce::AudioBuffer<float> ring;
    int delay = 0;
    int chunkSize = 1;
    int writePosition = 0;
};

} // namespace talven
