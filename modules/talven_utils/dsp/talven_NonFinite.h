#pragma once

namespace talven
{

/** Replaces every NaN and infinity in the first numSamples samples of each channel by silence.

    x − x is 0 for every finite x and NaN otherwise, so the test compiles to a compare and a mask
    per vector with no branch (and stays correct because the build never assumes finite maths). */
inline void silenceNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* samples = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = (samples[i] - samples[i] == 0.0f) ? samples[i] : 0.0f;
    }
}

/** Copies numSamples of each channel the two buffers share, with every NaN and infinity as
    silence: one pass where a copy and silenceNonFinite would take two. */
inline void copyFinite (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source, int numSamples) noexcept
{
    for (int c = 0; c < std::min (source.getNumChannels(), destination.getNumChannels()); ++c)
    {
        const float* in = source.getReadPointer (c);
        float* out = destination.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            out[i] = (in[i] - in[i] == 0.0f) ? in[i] : 0.0f;
    }
}

} // namespace talven
