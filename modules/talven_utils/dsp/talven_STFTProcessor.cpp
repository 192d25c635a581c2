namespace talven
{

using vector::multiplyInto;
using vector::addProductInto;

int STFTProcessor::frameSizeForSampleRate (double sampleRate) noexcept
{
    // Each further 44.1 kHz doubles the frame, up to the 2^19 of 384 kHz: past that the rule would
    // ask for gigabytes at rates hosts do offer (2^28 at 768 kHz), so the frame stops growing.
    constexpr int largestOrder = 19;
    const double rate = std::isfinite (sampleRate) ? juce::jlimit (0.0, 1.0e9, sampleRate) : 0.0;
    const auto order = juce::jmin (static_cast<int> (rate) / 44100 + 11, largestOrder);
    return 1 << order;
}

void STFTProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    const int n = frameSizeFor (sampleRate);
    mSampleRate = sampleRate;
    mFrameSize = mFftSize = n;
    mHopSize = n / 4;
    mOverlapSize = n - mHopSize;
    mLatencySamples = n - 1 + mLookaheadHops * mHopSize;

    const int order = juce::roundToInt (std::log2 (static_cast<double> (n)));

    if (order != mFftOrder || mFft == nullptr)
    {
        mFftOrder = order;
        mFft = std::make_unique<RealFFT> (order);
    }

    // Symmetric Hann, zero at both ends, computed in single precision with the reciprocal first.
    mWindow.resize (static_cast<size_t> (n));
    const float reciprocal = 1.0f / static_cast<float> (n - 1);

    for (int i = 0; i < n; ++i)
    {
        const float angle = static_cast<float> (2 * i) * 3.1415927f * reciprocal;
        mWindow[(size_t) i] = 0.5f - 0.5f * std::cos (angle);
    }

    float windowSum = 0.0f;

    for (auto& w : mWindow)
    {
        w = std::sqrt (w);
        windowSum += w;
    }

    mOverlapAddScale = static_cast<float> (mHopSize) / windowSum;

    mSynthesisWindow.resize (mWindow.size());
    juce::FloatVectorOperations::copyWithMultiply (mSynthesisWindow.data(), mWindow.data(), mOverlapAddScale, n);

    const int maxBlock = juce::jmax (1, maximumBlockSize);
    mInputBuffer.setSize (2, n);
    mFrameBuffer.setSize (2, 2 * n);
    mOutputBuffer.setSize (1, (int) juce::nextPowerOfTwo (n + maxBlock));
    mOutputMask = mOutputBuffer.getNumSamples() - 1;

    reset();
}

double STFTProcessor::getReconstructionGain() const noexcept
{
    double sumOfSquares = 0.0;

    for (float w : mWindow)
        sumOfSquares += (double) w * w;

    return mHopSize > 0 ? mOverlapAddScale * sumOfSquares / mHopSize : 1.0;
}

void STFTProcessor::reset()
{
    mInputBuffer.clear();
    mFrameBuffer.clear();
    mOutputBuffer.clear();
    mInputWritePosition = 0;
    mOutputReadPosition = 0;
    mOutputWritePosition = mHopSize - 1;
    mSamplesSinceFrame = 0;
    resetFrames();
}

void STFTProcessor::writeToRing (const juce::AudioBuffer<float>& source, int sourceOffset, int numSamples) noexcept
{
    // Frames are taken exactly on multiples of the hop, so a write never crosses the ring's end.
    for (int c = 0; c < mInputBuffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::copy (mInputBuffer.getWritePointer (c, mInputWritePosition),
                                           source.getReadPointer (c, sourceOffset),
                                           numSamples);

    mInputWritePosition = (mInputWritePosition + numSamples) & (mFrameSize - 1);
}

void STFTProcessor::pushSamples (const juce::AudioBuffer<float>& source, int numSamples)
{
    int offset = 0;
    int remaining = numSamples;

    if (mSamplesSinceFrame > 0)
    {
        const int toHop = mHopSize - mSamplesSinceFrame;
        const int first = juce::jmin (toHop, numSamples);
        writeToRing (source, 0, first);

        if (numSamples < toHop)
        {
            mSamplesSinceFrame += first;
        }
        else
        {
            CopyToFrameAndProcess();
            mSamplesSinceFrame = 0;
        }

        offset = first;
        remaining = numSamples - first;
    }

    while (remaining >= mHopSize)
    {
        writeToRing (source, offset, mHopSize);
        CopyToFrameAndProcess();
        offset += mHopSize;
        remaining -= mHopSize;
    }

    if (remaining > 0)
    {
        writeToRing (source, offset, remaining);
        mSamplesSinceFrame = remaining;
    }
}

void STFTProcessor::CopyToFrameAndProcess()
{
    const int n = mFrameSize;
    const int oldest = mInputWritePosition;
    const float* window = mWindow.data();

    // Unroll the ring, oldest sample first, windowing on the way, into the first N floats of
    // each frame channel.
    for (int c = 0; c < mInputBuffer.getNumChannels(); ++c)
    {
        float* frame = mFrameBuffer.getWritePointer (c);
        const float* ring = mInputBuffer.getReadPointer (c);

        multiplyInto (frame, ring + oldest, window, n - oldest);
        multiplyInto (frame + (n - oldest), ring, window + (n - oldest), oldest);
    }

    processFrameBuffer (mFrameBuffer);

    // Synthesis window and overlap-add scale in one multiply, on the way into the accumulator;
    // the newest hop is written, not added, since nothing earlier reaches that far. The
    // accumulator is a ring: each piece may wrap once.
    const float* frame = mFrameBuffer.getReadPointer (0);
    const float* synthesisWindow = mSynthesisWindow.data();

    const int start = (mOutputReadPosition + mOutputWritePosition) & mOutputMask;
    forEachRingPiece (start, mOverlapSize, [&] (float* ring, int offset, int count)
    {
        addProductInto (ring, frame + offset, synthesisWindow + offset, count);
    });
    forEachRingPiece ((start + mOverlapSize) & mOutputMask, n - mOverlapSize, [&] (float* ring, int offset, int count)
    {
        multiplyInto (ring, frame + mOverlapSize + offset, synthesisWindow + mOverlapSize + offset, count);
    });

    mOutputWritePosition += mHopSize;
}

void STFTProcessor::pullSamples (juce::AudioBuffer<float>& destination, int numSamples)
{
    float* out = destination.getWritePointer (0);

    forEachRingPiece (mOutputReadPosition, numSamples, [&] (float* ring, int offset, int count)
    {
        juce::FloatVectorOperations::copy (out + offset, ring, count);
    });

    mOutputReadPosition = (mOutputReadPosition + numSamples) & mOutputMask;
    mOutputWritePosition -= numSamples;
}

void STFTProcessor::processFrameBuffer (FrameBuffer&) {}

} // namespace talven
