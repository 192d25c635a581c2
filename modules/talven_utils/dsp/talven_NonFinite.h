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

} // namespace talven
