/*
 * Shared helpers for the processing tests: a two-channel signal held as two equal-length float
 * vectors, generators for sine tones and seeded noise, a driver that feeds a signal through an
 * AudioProcessor block by block and collects what comes back, an RMS level with a decibel
 * conversion, and a way to set a parameter by its plain value. The probe at the end reads the
 * processor's filter, bypass and gain state directly, so tests can check targets without going
 * through audio.
 */
#pragma once

#include "Processor.h"

#include <cmath>
#include <vector>

/** Signals, block drivers and measurements shared by the processing tests. */
namespace testing_signals
{
    struct Stereo
    {
        std::vector<float> left, right;

        Stereo() = default;
        /* Both channels start as zeros of the same length; size() reports only the left channel,
           so the two must stay the same length. */
        explicit Stereo (size_t length) : left (length), right (length) {}
        size_t size() const { return left.size(); }
    };

    inline std::vector<float> sine (size_t length, double hertz, double sampleRate, float amplitude, double phase = 0.0)
    {
        std::vector<float> out (length);

        for (size_t i = 0; i < length; ++i)
            out[i] = amplitude * (float) std::sin (phase + juce::MathConstants<double>::twoPi * hertz * (double) i / sampleRate);

        return out;
    }

    inline std::vector<float> noise (size_t length, juce::int64 seed, float amplitude = 0.5f)
    {
        /* The same seed always yields the same samples, which keeps tests that use noise
           repeatable; values fall in [-amplitude, amplitude). */
        juce::Random random (seed);
        std::vector<float> out (length);

        for (auto& s : out)
            s = amplitude * (2.0f * random.nextFloat() - 1.0f);

        return out;
    }

    /** Runs the whole signal through processBlock in blocks whose sizes come from nextBlockSize. */
    template <typename NextBlockSize>
    Stereo process (juce::AudioProcessor& processor, const Stereo& input, NextBlockSize&& nextBlockSize)
    {
        Stereo output (input.size());
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        size_t position = 0;

        while (position < input.size())
        {
            /* The last block is cut short so the total never passes the input length; with 1000
               samples and blocks of 300, the sizes are 300, 300, 300 and 100. */
            const auto n = std::min ((size_t) nextBlockSize(), input.size() - position);
            /* The buffer is resized to exactly n samples each round because processBlock takes its
               block length from the buffer; the last argument avoids reallocating when the buffer
               shrinks. */
            buffer.setSize (2, (int) n, false, false, true);
            std::copy_n (input.left.data() + position, n, buffer.getWritePointer (0));
            std::copy_n (input.right.data() + position, n, buffer.getWritePointer (1));

            /* Processing is done in place: the same buffer carries the input in and the output
               back. */
            processor.processBlock (buffer, midi);

            std::copy_n (buffer.getReadPointer (0), n, output.left.data() + position);
            std::copy_n (buffer.getReadPointer (1), n, output.right.data() + position);
            position += n;
        }

        return output;
    }

    inline Stereo process (juce::AudioProcessor& processor, const Stereo& input, int blockSize)
    {
        return process (processor, input, [blockSize] { return blockSize; });
    }

    inline double rms (const std::vector<float>& signal, size_t from, size_t to)
    {
        double sum = 0.0;

        for (size_t i = from; i < to; ++i)
            sum += (double) signal[i] * signal[i];

        /* The range must satisfy from < to ≤ signal.size(); the mean is taken over to - from
           samples. */
        return std::sqrt (sum / (double) (to - from));
    }

    /* A ratio of 0.5 gives about -6.02 dB, and a ratio of 0 gives negative infinity. */
    inline double decibels (double ratio)   { return 20.0 * std::log10 (ratio); }

    inline void setPlain (LumoraAudioProcessor& processor, const char* id, float value)
    {
        auto* p = processor.mParameters.getParameter (id);
        /* The plain value is first mapped into the parameter's normalised 0..1 range, then set
           through the path that notifies the host and listeners. */
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
}

/** Read access to the processing state for tests. */
struct LumoraAudioProcessorProbe
{
    /* It is held by reference, so the probe must not outlive the processor it reads. */
    LumoraAudioProcessor& processor;

    float highPassTarget() const    { return processor.highPass.getTargetFrequency(); }
    float lowPassTarget() const     { return processor.lowPass.getTargetFrequency(); }
    float highPassCurrent() const   { return processor.highPass.getCurrentFrequency(); }
    bool highPassOff() const        { return processor.highPassBypass.isRequested(); }
    bool lowPassOff() const         { return processor.lowPassBypass.isRequested(); }
    bool bypassRequested() const    { return processor.bypass.isRequested(); }
    float wetTarget() const         { return processor.wetTarget.load(); }
    float dryTarget() const         { return processor.dryTarget.load(); }
    float outputTarget() const      { return processor.outputTarget.load(); }
    auto& wetGain()                 { return processor.wetGain; }
    auto& dryGain()                 { return processor.dryGain; }
    auto& outputGain()              { return processor.outputGain; }
};
