/*
 * Blends two RefinedCentreExtractor framings of one input. The short frames weigh their bins 0.5
 * below the crossover and 1 above; the long frames weigh theirs 0.5 below and 0 above. Through the
 * crossfade both shares add to one in every bin. Both framings receive every pushed block, and
 * pullSamples aligns and sums them.
 */
#include "RefinedCentreBlend.h"

RefinedCentreBlend::RefinedCentreBlend (double centreWidth)
{
    shortFrames.setBandShares (0.5, 1.0, crossoverHz);
    longFrames.setBandShares (0.5, 0.0, crossoverHz);

    shortFrames.setCentreWidth (centreWidth);
    longFrames.setCentreWidth (centreWidth);
}

void RefinedCentreBlend::prepare (double sampleRate, int maximumBlockSize)
{
    shortFrames.prepare (sampleRate, maximumBlockSize);
    longFrames.prepare (sampleRate, maximumBlockSize);
    // At the largest frames the engine gives, both framings are the same.
    jassert (longFrames.getLatencySamples() >= shortFrames.getLatencySamples());
    // Example: a long latency L and a short latency S give a delay of L − S samples, so both
    // centres come out at L.
    shortFramesDelay.prepare (1, longFrames.getLatencySamples() - shortFrames.getLatencySamples(), maximumBlockSize);
    longFramesCentre.setSize (1, juce::jmax (1, maximumBlockSize));
}

void RefinedCentreBlend::reset()
{
    shortFrames.reset();
    longFrames.reset();
    shortFramesDelay.reset();
}

void RefinedCentreBlend::pushSamples (const juce::AudioBuffer<float>& source, int numSamples)
{
    shortFrames.pushSamples (source, numSamples);
    longFrames.pushSamples (source, numSamples);
}

void RefinedCentreBlend::pullSamples (juce::AudioBuffer<float>& destination, int numSamples)
{
    // Channel 0 of destination ends as the delayed short centre plus the long centre.
    // longFramesCentre must hold numSamples, and prepare sizes it to maximumBlockSize.
    shortFrames.pullSamples (destination, numSamples);
    shortFramesDelay.process (destination, numSamples);
    longFrames.pullSamples (longFramesCentre, numSamples);

    // Each framing has already weighted its bins by its share.
    juce::FloatVectorOperations::add (destination.getWritePointer (0), longFramesCentre.getReadPointer (0), numSamples);
}
