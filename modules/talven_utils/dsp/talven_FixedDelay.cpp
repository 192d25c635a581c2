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

void FixedDelay::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        processChunk (buffer, offset, juce::jmin (chunkSize, numSamples - offset));
}

void FixedDelay::processChunk (juce::AudioBuffer<float>& buffer, int offset, int numSamples) noexcept
{
    const int length = ring.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), ring.getNumChannels());
    int readPosition = writePosition - delay;

    if (readPosition < 0)
        readPosition += length;

    // Copies from and into the ring in at most two pieces each.
    auto copyRing = [length] (float* ringData, int position, float* other, int count, bool intoRing)
    {
        const int first = juce::jmin (count, length - position);
        auto* target = intoRing ? ringData + position : other;
        auto* source = intoRing ? other : ringData + position;
        std::memcpy (target, source, sizeof (float) * (size_t) first);

        if (count > first)
        {
            target = intoRing ? ringData : other + first;
            source = intoRing ? other + first : ringData;
            std::memcpy (target, source, sizeof (float) * (size_t) (count - first));
        }
    };

    for (int c = 0; c < channels; ++c)
    {
        float* data = buffer.getWritePointer (c, offset);
        float* ringData = ring.getWritePointer (c);
        copyRing (ringData, writePosition, data, numSamples, true);
        copyRing (ringData, readPosition, data, numSamples, false);
    }

    writePosition = (writePosition + numSamples) % length;
}

} // namespace talven
