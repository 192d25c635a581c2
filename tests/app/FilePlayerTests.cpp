// The application's file player, driven as an audio device drives it, against the processor fed
// the same file directly: what is heard after Play, after a seek and after a Mix change.

#include <gtest/gtest.h>

#include "FilePlayer.h"
#include "Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // The song, the reference and the player all share one rate and block length, so device
    // callbacks and reference blocks cover the same samples.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // Four seconds of stereo noise and sines, written as a temporary WAV file when constructed and
    // deleted when destroyed. The samples buffer is kept so that Reference can feed the same audio
    // to a processor directly.
    struct Song
    {
        Song()
        {
            // 4 * 48000 gives 192000 samples per channel.
            samples.setSize (2, 4 * (int) rate);
            // A fixed seed of 3 makes the noise, and so the file, the same on every run.
            juce::Random random (3);

            for (int i = 0; i < samples.getNumSamples(); ++i)
            {
                // Both channels share this sine and differ only in what is added to each.
                const float centre = 0.3f * std::sin (0.031f * (float) i);
                samples.setSample (0, i, centre + 0.1f * (random.nextFloat() - 0.5f));
                samples.setSample (1, i, centre + 0.2f * std::sin (0.007f * (float) i));
            }

            // 32-bit float: read back exactly what was written.
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
            // The writer is destroyed when the constructor ends, so the file is complete before
            // any test opens it.
            writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        }

        ~Song()     { file.deleteFile(); }

        std::unique_ptr<lumora::render::AudioFileReader> open() const
        {
            juce::String error;
            auto reader = lumora::render::AudioFileReader::open (file, error);
            // A non-fatal check: a failed open reports the reader's error and hands back null.
            EXPECT_NE (reader, nullptr) << error;
            return reader;
        }

        juce::File file = juce::File::createTempFile (".wav");
        juce::AudioBuffer<float> samples;
    };

    void setMix (LumoraAudioProcessor& processor, float percent)
    {
        // Percent is converted through the parameter's own range to its 0 to 1 value, then set
        // with host notification, as automation would set it.
        auto* p = processor.mParameters.getParameter ("MIX");
        p->setValueNotifyingHost (p->convertTo0to1 (percent));
    }

    /** The processor at mix, fed the song from start: its latency's worth unheard, then block by block. */
    struct Reference
    {
        // Mix is set before prepareToPlay, and then the processor is fed its latency's worth of
        // song, starting at start, with the output thrown away. After that, the first next()
        // returns the processor's output for the song from sample start onwards.
        Reference (const Song& s, juce::int64 start, float mix = 0.0f) : song (s), position (start)
        {
            setMix (processor, mix);
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
            const int latency = processor.getLatencySamples();
            juce::AudioBuffer<float> preroll (2, latency);
            fill (preroll);
            processor.processBlock (preroll, midi);
        }

        void fill (juce::AudioBuffer<float>& block)
        {
            block.clear();
            // n is the number of song samples left for this block, held between 0 and the block
            // length. With position 191800 and 512 samples, n is 200 and the rest stays silent.
            const int n = (int) std::clamp<juce::int64> (song.samples.getNumSamples() - position, 0, block.getNumSamples());

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, song.samples, c, (int) position, n);

            // Position advances by the whole block even past the song's end, so the following
            // blocks get n = 0 and are all silence.
            position += block.getNumSamples();
        }

        juce::AudioBuffer<float> next()
        {
            juce::AudioBuffer<float> block (2, blockSize);
            fill (block);
            processor.processBlock (block, midi);
            return block;
        }

        // Song is held by reference and has to outlive the Reference.
        const Song& song;
        juce::int64 position;
        LumoraAudioProcessor processor;
        juce::MidiBuffer midi;
    };

    // Compares two channels over a's length, and b has to have at least as many samples.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return largest;
    }

    struct PlayerOnADevice
    {
        explicit PlayerOnADevice (const Song& song)
        {
            player.open (song.open());
            player.prepare (rate, blockSize, 0);
        }

        /** One device callback, once the reading thread has had its head start. */
        juce::AudioBuffer<float> next()
        {
            juce::AudioBuffer<float> out (2, blockSize);
            // There is no input: two null pointers, passed with an input channel count of 0.
            const float* noInput[2] = {};
            player.audioDeviceIOCallbackWithContext (noInput, 0, out.getArrayOfWritePointers(), 2, blockSize, {});
            return out;
        }

        LumoraAudioProcessor processor;
        // The player drives its own processor, which the tests reach to change Mix.
        lumora::app::FilePlayer player { processor };
    };
}

TEST (FilePlayer, PlaysTheProcessorsOutputFromTheFirstSampleAndAMixChangeAsItsOwnRamp)
{
    Song song;
    PlayerOnADevice device (song);
    Reference reference (song, 0);
    // Both sides start at Mix 0, and the sleep gives the reading thread 200 ms to fill ahead
    // before the first callback.
    device.player.setPlaying (true);
    juce::Thread::sleep (200);

    float largest = 0.0f;

    // 150 blocks of 512 is 76800 samples, inside the 192000-sample song.
    for (int block = 0; block < 150; ++block)
    {
        // Both processors change Mix just before the same block, so each ramps from the same
        // sample and the outputs stay identical, to exactly 0.
        if (block == 60)
            for (auto* processor : { &device.processor, &reference.processor })
                setMix (*processor, 100.0f);

        largest = std::max (largest, largestDifference (device.next(), reference.next()));
        // After each callback, the heard position is the song position of that callback's first
        // sample: 0 after the first and 512 after the second.
        EXPECT_EQ (device.player.getHeardPosition(), (juce::int64) block * blockSize);
    }

    EXPECT_EQ (largest, 0.0f);
    // No callback may find the reading thread behind.
    EXPECT_EQ (device.player.getStarvedCallbacks(), 0);
}

TEST (FilePlayer, AfterASeekTheFirstSampleHeardIsTheOneSought)
{
    Song song;
    PlayerOnADevice device (song);
    setMix (device.processor, -100.0f);
    device.player.setPlaying (true);
    juce::Thread::sleep (100);

    for (int block = 0; block < 20; ++block)
        device.next();

    // A seek forward to 100000 and then back to 7, which is not a multiple of the block length.
    for (const juce::int64 target : { (juce::int64) 100000, (juce::int64) 7 })
    {
        device.player.seek (target);
        // The heard position changes at once on seek, before any callback plays from the target.
        EXPECT_EQ (device.player.getHeardPosition(), target);
        juce::Thread::sleep (100);

        // A fresh processor at the same Mix of -100, fed from the target, is what the player has
        // to match after the seek.
        Reference reference (song, target, -100.0f);

        float largest = 0.0f;

        for (int block = 0; block < 40; ++block)
            largest = std::max (largest, largestDifference (device.next(), reference.next()));

        EXPECT_EQ (largest, 0.0f) << "after a seek to " << target;
        // After 40 callbacks, the position is the first sample of the last one: 100000 + 39 * 512
        // = 119968.
        EXPECT_EQ (device.player.getHeardPosition(), target + 39 * blockSize);
    }
}
