#pragma once

#include "Presets.h"

#include "../WavFiles.h"

/** What both preset doors are compared with: lumora-render --preset KEY on a short stereo file. */
namespace PresetRenders
{
    constexpr double rate = 48000.0;

    /** Half a second with a centre (a low tone, a voice-band tone, noise) and parts panned around
        it, so every preset's filters and mix change what comes out. */
    inline juce::AudioBuffer<float> testSignal()
    {
        constexpr int length = 24000;
        juce::AudioBuffer<float> signal (2, length);
        juce::Random random (11);

        for (int i = 0; i < length; ++i)
        {
            const auto t = (float) i / (float) rate;
            const float centre = 0.2f * std::sin (juce::MathConstants<float>::twoPi * 80.0f * t)
                               + 0.2f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * t)
                               + 0.1f * (random.nextFloat() - 0.5f);
            signal.setSample (0, i, centre + 0.2f * std::sin (juce::MathConstants<float>::twoPi * 3100.0f * t));
            signal.setSample (1, i, centre + 0.2f * (random.nextFloat() - 0.5f));
        }

        return signal;
    }

    inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)    { return WavFiles::write (file, audio, rate); }
    inline juce::AudioBuffer<float> readWav (const juce::File& file)                         { return WavFiles::read (file); }

    /** lumora-render --preset KEY on input, as its user runs it; empty when it fails. */
    inline juce::AudioBuffer<float> render (const juce::File& input, const char* key, juce::String& log)
    {
        const auto output = input.getSiblingFile (juce::String (key) + ".rendered.wav");
        juce::ChildProcess process;

        if (! process.start (juce::StringArray { LUMORA_RENDER_TOOL, "--preset", key, "--force",
                                                 input.getFullPathName(), "-o", output.getFullPathName() }))
            return {};

        log = process.readAllProcessOutput();
        return process.getExitCode() == 0 ? readWav (output) : juce::AudioBuffer<float>();
    }

    /** The largest difference of two stereo buffers; infinity when their sizes differ. */
    inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return std::numeric_limits<float>::infinity();

        float worst = 0.0f;

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return worst;
    }
}
