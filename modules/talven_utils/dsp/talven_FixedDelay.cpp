namespace talven
{

void FixedDelay::prepare (int numChannels, int delaySamples, int maximumBlockSize)
{
    delay = juce::jmax (0, delaySamples);
    chunkSize = juce::jmax (1, maximumBlockSize);

    // A chunk is written before it is read back: the ring must keep the delay plus the chunk.
    ring.setSize (numChannels, delay + chunkSize);
    reset();
}

void FixedDelay::reset() noexcept
{
    ring.clear();
    writePosition = 0;
}

void FixedDelay::process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        processChunk (source, destination, offset, juce::jmin (chunkSize, numSamples - offset));
}

void FixedDelay::processChunk (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                               int offset, int numSamples) noexcept
{
    const int length = ring.getNumSamples();
    const int channels = std::min ({ source.getNumChannels(), destination.getNumChannels(), ring.getNumChannels() });
    int readPosition = writePosition - delay;

    if (readPosition < 0)
        readPosition += length;

    // Copies from and into the ring in at most two pieces each.
    for (int c = 0; c < channels; ++c)
    {
        const float* in = source.getReadPointer (c, offset);
        float* out = destination.getWritePointer (c, offset);
        float* ringData = ring.getWritePointer (c);

        // Into the ring, then out of it, each in at most two pieces.
        const int firstIn = juce::jmin (numSamples, length - writePosition);
        std::memcpy (ringData + writePosition, in, sizeof (float) * (size_t) firstIn);
        std::memcpy (ringData, in + firstIn, sizeof (float) * (size_t) (numSamples - firstIn));

        const int firstOut = juce::jmin (numSamples, length - readPosition);
        std::memcpy (out, ringData + readPosition, sizeof (float) * (size_t) firstOut);
        std::memcpy (out + firstOut, ringData, sizeof (float) * (size_t) (numSamples - firstOut));
    }

    writePosition = (writePosition + numSamples) % length;
}

} // namespace talven
