#pragma once

namespace talven
{

/** Short-time Fourier framework: collects two input channels into a ring one frame long, and every
    hop (a quarter frame) windows the newest frame into an aligned frame buffer, hands it to
    processFrameBuffer, windows the result again and overlap-adds channel 0 into an accumulator.
    Every input sample leaves exactly one frame minus one sample later (plus any lookahead of the
    hook's), whatever the block sizes.

    The engine never transforms; it owns the FFT (transform()) and sizes it for the subclass, whose hook
    receives each channel's windowed frame in its first N floats (the other N are the hook's to
    use as it likes) and must leave the frame to synthesise in the first N floats of channel 0.
    The accumulator is a ring, so no block shifts it. */
class STFTProcessor : public StereoToMonoStage
{
public:
    // Aligned for the transform's vector code (more than the 16 bytes SSE needs: AVX).
    using FrameBuffer = RealFFT::FrameBuffer;

    STFTProcessor() = default;
    ~STFTProcessor() override = default;

    /** Sizes everything for the rate (frame frameSizeFor (fs)) and the longest block, then resets. */
    void prepare (double sampleRate, int maximumBlockSize) override;

    /** Empties ring, frame buffer and accumulator: silence until new input has travelled through. */
    void reset() override;

    /** Reads numSamples of source channels 0 and 1; runs a frame each time a hop completes. */
    void pushSamples (const juce::AudioBuffer<float>& source, int numSamples) override;

    /** Writes numSamples finished samples to destination channel 0; call after pushSamples with
        the same count. */
    void pullSamples (juce::AudioBuffer<float>& destination, int numSamples) override;

    int getLatencySamples() const noexcept override  { return mLatencySamples; }

    /** The framing a frame hook works with, once prepared: transform length, hop and rate. */
    int getFftSize() const noexcept         { return mFftSize; }
    double getSampleRate() const noexcept   { return mSampleRate; }

    /** The gain with which windowing, the synthesis window and overlap-add pass a steady signal
        at this framing; a hook that must reproduce its input level divides by it. */
    double getReconstructionGain() const noexcept;

    /** Hops by which the hook hands each frame back late (see mLookaheadHops). Before prepare. */
    void setLookaheadHops (int hops) noexcept  { mLookaheadHops = hops; }

    /** Frame length N for a host sample rate: 2^(fs / 44100 + 11), at most 2^19. */
    static int frameSizeForSampleRate (double sampleRate) noexcept;

protected:
    /** One frame: window the ring, run the hook, window again and overlap-add. */
    void CopyToFrameAndProcess();

    /** The subclass's work on one frame; the base leaves it as it is. */
    virtual void processFrameBuffer (FrameBuffer& frameBuffer);

    /** The frame length prepare gives this processor at a rate; frameSizeForSampleRate unless a
        hook needs its own. */
    virtual int frameSizeFor (double sampleRate) const noexcept  { return frameSizeForSampleRate (sampleRate); }

    /** Called by reset() (and so by prepare, sizes known): a hook that keeps frames forgets them. */
    virtual void resetFrames() {}

    /** The transform prepare made for the frame length, for the hook to use; null before. */
    RealFFT* transform() const noexcept  { return mFft.get(); }

private:
    std::unique_ptr<RealFFT> mFft;
    int mFftOrder = 0;
    std::vector<float> mWindow;
    float mOverlapAddScale = 0.0f;
    std::vector<float> mSynthesisWindow;   // mWindow × mOverlapAddScale, one pass fewer per frame
    juce::AudioBuffer<float> mInputBuffer;
    juce::AudioBuffer<float> mOutputBuffer;   // the overlap-add accumulator, a ring of 2^k samples
    FrameBuffer mFrameBuffer;
    int mInputWritePosition = 0;
    int mOutputReadPosition = 0;    // in the ring: the next sample pullSamples hands out
    int mOutputWritePosition = 0;   // where the next frame starts, counted from the read position
    int mOutputMask = 0;
    double mSampleRate = 0.0;
    int mFrameSize = 0;
    int mFftSize = 0;
    int mHopSize = 0;
    int mOverlapSize = 0;
    int mLatencySamples = 0;

    /** Hops by which a hook that looks ahead hands back each frame late: it receives frame t and
        leaves frame t − mLookaheadHops to synthesise. Set before prepare; adds to the latency. */
    int mLookaheadHops = 0;
    int mSamplesSinceFrame = 0;

    /** Calls work (ring pointer, offset into the run, count) for the one or two pieces in which
        a run of count samples starting at ring index start lies. */
    template <typename Work>
    void forEachRingPiece (int start, int count, Work&& work) noexcept
    {
        float* ring = mOutputBuffer.getWritePointer (0);
        const int first = juce::jmin (count, mOutputMask + 1 - start);
        work (ring + start, 0, first);

        if (count > first)
            work (ring, first, count - first);
    }

    void writeToRing (const juce::AudioBuffer<float>& source, int sourceOffset, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE (STFTProcessor)
};

} // namespace talven
