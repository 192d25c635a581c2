/*
 * Synthesises an eight-second stereo test mix of five parts at a fixed 48 kHz, writes it as a
 * 24-bit WAV, then renders it twice through the same uncommitted-then-committed path an ordinary
 * input takes (mix 100 and mix -100). It reads both results back and prints each part's
 * least-squares share of each. Every generator fills a full-length vector. mixOf pans those
 * vectors with each part's gains, and shareOf reuses the same gains so that it measures the part
 * exactly as it was mixed. A failure prints one line on standard error, and runDemo returns 1.
 */
#include "Demo.h"

#include "AudioFiles.h"
#include "Render.h"

#include <iostream>

namespace lumora::render
{

namespace
{
    // Shared by every generator, the written mix and the read-back: length is 48000 * 8 = 384000
    // samples per channel.
    constexpr double rate = 48000.0;
    constexpr int seconds = 8;
    constexpr int length = (int) rate * seconds;

    // One source with linear gains into left and right: 0.7/0.7 is centred and 0.8/0.0 is left
    // only.
    struct Part
    {
        const char* name;
        float leftGain, rightGain;
        std::vector<float> signal;
    };

    std::vector<float> melody()
    {
        // A little tune of harmonic-rich notes, an eighth of a second's fade at each end.
        const double notes[] = { 440.0, 494.0, 523.3, 587.3, 659.3, 587.3, 523.3, 494.0 };
        std::vector<float> s ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // Two notes per second: at t = 1.3 s the index is 2, giving 523.3 Hz. The eight notes
            // last 4 s, so the tune plays twice.
            const double f = notes[(int) (t * 2.0) % 8];
            const double phase = juce::MathConstants<double>::twoPi * f * t;
            // The envelope is 0 at each half-second boundary and rises linearly to 1 after 1/40 s
            // (1200 samples). Because it is 0 exactly where the note changes, it hides the jump in
            // phase caused by recomputing 2πft with a new frequency.
            const double envelope = std::min (1.0, std::min (std::fmod (t, 0.5), 0.5 - std::fmod (t, 0.5)) * 40.0);
            s[(size_t) i] = (float) (0.25 * envelope * (std::sin (phase) + 0.3 * std::sin (2 * phase) + 0.15 * std::sin (3 * phase)));
        }

        return s;
    }

    std::vector<float> kick()
    {
        std::vector<float> s ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            // The time restarts every half second, so one hit starts at each of the 16 half-second
            // marks.
            const double t = std::fmod (i / rate, 0.5);
            // The pitch falls from 140 Hz at the hit towards 50 Hz, while the level decays from
            // 0.5 as exp(-9t).
            const double f = 50.0 + 90.0 * std::exp (-t * 30.0);
            s[(size_t) i] = (float) (0.5 * std::exp (-t * 9.0) * std::sin (juce::MathConstants<double>::twoPi * f * t));
        }

        return s;
    }

    std::vector<float> noiseTone (juce::int64 seed, double hertz, float level)
    {
        // A tone with a noisy bow: no part of it is shared with the other sides.
        juce::Random random (seed);
        std::vector<float> s ((size_t) length);
        float smoothed = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            // A one-pole low-pass of uniform noise in [-0.5, 0.5). The fixed seed makes a part
            // repeat exactly from run to run, and the different seeds keep the parts' noise
            // unrelated.
            smoothed = 0.97f * smoothed + 0.03f * (random.nextFloat() - 0.5f);
            // The sine at half amplitude plus the smoothed noise raised sixfold, all scaled by
            // level.
            s[(size_t) i] = level * ((float) std::sin (juce::MathConstants<double>::twoPi * hertz * i / rate) * 0.5f + smoothed * 6.0f);
        }

        return s;
    }

    juce::AudioBuffer<float> mixOf (const std::vector<Part>& parts)
    {
        juce::AudioBuffer<float> mix (2, length);
        // addFrom accumulates, so the buffer starts silent.
        mix.clear();

        for (const auto& part : parts)
        {
            mix.addFrom (0, 0, part.signal.data(), length, part.leftGain);
            mix.addFrom (1, 0, part.signal.data(), length, part.rightGain);
        }

        return mix;
    }

    /** Renders the mix file as lumora-render would with --mix mixText into target, and reads
        the result back; an empty buffer (and a message) when either fails. */
    juce::AudioBuffer<float> renderMix (const juce::File& mixFile, const juce::File& target, const char* mixText, bool force)
    {
        Options options;
        options.inputs.add (mixFile);
        options.output = target;
        options.parameters[ParameterTable::mix] = juce::String (mixText);
        options.force = force;

        Summary summary;
        UncommittedOutputs outputs;
        // The commit runs only after the render has succeeded.
        auto result = renderFileUncommitted (options, mixFile, summary, outputs, {}, {});

        if (result.wasOk())
            result = outputs.commit();

        juce::String error;
        auto reader = result.wasOk() ? AudioFileReader::open (target, error) : nullptr;
        juce::AudioBuffer<float> out (2, length);

        // A read shorter than length counts as a failure, just as a reader that could not open
        // does.
        if (reader == nullptr || reader->read (out, 0, length) != length)
        {
            // Reports the first failure: the render's or commit's message, otherwise the open
            // error, otherwise the reader's own text.
            std::cerr << "lumora-render: " << (result.failed() ? result.getErrorMessage() : reader == nullptr ? error : reader->failure()) << "\n";
            // An empty buffer is the failure signal that runDemo tests with getNumSamples.
            return {};
        }

        return out;
    }

    // How much of a part a rendered output holds: the least-squares gain of the part (as mixed)
    // in the output, in percent.
    double shareOf (const Part& part, const juce::AudioBuffer<float>& out)
    {
        double dot = 0.0, energy = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const double l = part.leftGain * part.signal[(size_t) i];
            const double r = part.rightGain * part.signal[(size_t) i];
            dot += l * out.getSample (0, i) + r * out.getSample (1, i);
            energy += l * l + r * r;
        }

        // dot/energy is the gain g that minimises the squared difference between out and g times
        // the part. An output holding exactly the part gives 100, twice the part gives 200, and an
        // inverted part gives a negative value. Silent parts give 0 rather than dividing by zero.
        return energy > 0.0 ? 100.0 * dot / energy : 0.0;
    }

    bool write (const juce::AudioBuffer<float>& buffer, const juce::File& file, bool force)
    {
        // The mix is always a 24-bit WAV at the demo rate.
        const auto written = writeAudioFile (file, buffer, rate, sampleFormatForBits ("24", *containerNamed ("wav")), force);

        if (written.failed())
            std::cerr << "lumora-render: " << written.getErrorMessage() << "\n";

        return written.wasOk();
    }
}

int runDemo (const juce::File& folder, bool force)
{
    if (! folder.createDirectory())
    {
        std::cerr << "lumora-render: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // The gains set where each part sits: melody and kick are equal in both channels, pad and
    // guitar sit in one channel each, and keys at 0.75/0.25 are three times as loud on the left,
    // about 9.5 dB.
    const std::vector<Part> parts {
        { "melody, centred", 0.7f, 0.7f, melody() },
        { "kick, centred", 0.7f, 0.7f, kick() },
        { "pad, left only", 0.8f, 0.0f, noiseTone (1, 220.0, 0.12f) },
        { "guitar, right only", 0.0f, 0.8f, noiseTone (2, 330.0, 0.12f) },
        { "keys, partly left", 0.75f, 0.25f, noiseTone (3, 277.2, 0.12f) },
    };

    // The mix is written, then rendered as any input is.
    const auto mixFile = folder.getChildFile ("mix.wav");
    const auto centreFile = folder.getChildFile ("mix.centre.wav");
    const auto karaokeFile = folder.getChildFile ("mix.without-centre.wav");

    if (! write (mixOf (parts), mixFile, force))
        return 1;

    // Both renders read the same mix file: 100 keeps only the centre, and -100 removes it.
    const auto centre = renderMix (mixFile, centreFile, "100", force);
    const auto karaoke = renderMix (mixFile, karaokeFile, "-100", force);

    // A failed render has already printed its message.
    if (centre.getNumSamples() == 0 || karaoke.getNumSamples() == 0)
        return 1;

    std::cout << "Lumora demo: an " << seconds << " s stereo mix at " << (int) rate << " Hz, rendered twice\n"
              << "  " << mixFile.getFullPathName() << "  (the mix)\n"
              << "  " << centreFile.getFullPathName() << "  (Mix 100 %: the centre)\n"
              << "  " << karaokeFile.getFullPathName() << "  (Mix -100 %: centre removed)\n\n"
              << "  part                   in centre   in centre removed\n";

    for (const auto& part : parts)
        std::cout << "  " << juce::String (part.name).paddedRight (' ', 22)
                  << juce::String (juce::roundToInt (shareOf (part, centre))).paddedLeft (' ', 8) << " %"
                  << juce::String (juce::roundToInt (shareOf (part, karaoke))).paddedLeft (' ', 15) << " %\n";

    return 0;
}

} // namespace lumora::render
