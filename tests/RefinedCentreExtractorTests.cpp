#include <gtest/gtest.h>

#include "RefinedCentreBlend.h"
#include "TestSignals.h"

using namespace testing_signals;

namespace
{
    void checkMonoBurstsAt (double rate, std::unique_ptr<talven::StereoToMonoStage> centreSource)
    {
        constexpr int blockSize = 512;
        const double burstStartSeconds[] = { 7.0, 9.7, 13.0, 17.0 };
        const int burstLength = (int) (0.5 * rate), fadeLength = (int) (0.02 * rate);
        int burstStarts[4];

        for (int b = 0; b < 4; ++b)
            burstStarts[b] = (int) std::lround (burstStartSeconds[b] * rate);

        LumoraAudioProcessor processor;
        processor.replaceCentreSource (std::move (centreSource));
        setPlain (processor, "MIX", 100.0f);
        processor.prepareToPlay (rate, blockSize);
        const int latency = processor.getLatencySamples();
        const int length = burstStarts[3] + burstLength + latency + blockSize;

        std::vector<float> input ((size_t) length, 0.0f), output ((size_t) length, 0.0f);

        for (const int start : burstStarts)
            for (int i = 0; i < burstLength; ++i)
            {
                const float fade = std::min (1.0f, (float) std::min (i, burstLength - 1 - i) / (float) fadeLength);
                const float t = (float) (start + i) / (float) rate;
                input[(size_t) (start + i)] = fade * (0.3f * std::sin (6.2831853f * 440.0f * t) + 0.1f * std::sin (6.2831853f * 1320.0f * t)
                                                      + 0.05f * std::sin (6.2831853f * 3080.0f * t));
            }

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int position = 0; position + blockSize <= length; position += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input.data() + position, blockSize);

            processor.processBlock (block, midi);
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + blockSize, output.begin() + position);
        }

        for (const int start : burstStarts)
        {
            double error = 0.0, power = 0.0;

            for (int i = start; i < start + burstLength; ++i)
            {
                error += std::pow ((double) output[(size_t) (i + latency)] - input[(size_t) i], 2.0);
                power += std::pow ((double) input[(size_t) i], 2.0);
            }

            // A sample early or late would leave an error near −19 dB with these tones.
            EXPECT_LT (10.0 * std::log10 (error / power), -40.0) << "burst at " << start;
        }
    }
}

// A centre with no sides is all centre. Tone bursts after a silent first block (so the model starts
// in the second), then one across the end of a block and one in each of the next two: each comes
// out whole and exactly the processor's latency late, whichever block it was modelled in. At 96 kHz
// the models fit the bins below 24 kHz only, and the rest of each frame must line up with them; at
// 192 kHz the method's frame is also half the plug-in's. The blend of two frame lengths must line
// the two up to the sample.
TEST (RefinedCentreExtractor, MonoBurstsComeOutWholeAndOneLatencyLateInEveryBlock)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        checkMonoBurstsAt (rate, std::make_unique<RefinedCentreExtractor>());
    }

    for (const double rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE ("blend at " + std::to_string (rate));
        checkMonoBurstsAt (rate, std::make_unique<RefinedCentreBlend>());
    }
}

// The method's spans count frames, so its frames keep about the same length at every rate: the
// lookahead stays near 7 to 8 s where the plug-in's own frame would make it minutes at 384 kHz.
TEST (RefinedCentreExtractor, FramesAndLookaheadKeepTheirLengthInSecondsAtEveryRate)
{
    const struct { double rate; int frame; } cases[] = {
        { 8000.0, 2048 }, { 22050.0, 2048 }, { 44100.0, 4096 }, { 48000.0, 4096 }, { 88200.0, 8192 },
        { 96000.0, 8192 }, { 176400.0, 16384 }, { 192000.0, 16384 }, { 352800.0, 32768 }, { 384000.0, 32768 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (RefinedCentreExtractor::frameSizeForRate (c.rate), c.frame);

        if (c.rate >= 22050.0)
        {
            LumoraAudioProcessor processor;
            processor.replaceCentreSource (std::make_unique<RefinedCentreExtractor>());
            processor.prepareToPlay (c.rate, 512);
            const double lookaheadSeconds = processor.getLatencySamples() / c.rate;
            EXPECT_GT (lookaheadSeconds, 7.0);
            EXPECT_LT (lookaheadSeconds, 8.0);
        }
    }

    // A rate that is no rate prepares as the plug-in does.
    EXPECT_EQ (RefinedCentreExtractor::frameSizeForRate (std::nan ("")), talven::STFTProcessor::frameSizeForSampleRate (0.0));
}
