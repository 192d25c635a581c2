#pragma once

namespace talven
{

/** Click-free switch around a stretch of processing.

    The requested state is latched once per block, and never while a fade or a wait runs. On a
    change it keeps a copy of the signal entering the stretch and cross-fades linearly between
    the processed signal and that copy. In a steady bypass processIn returns false and the caller
    skips the stretch. Switching back in runs a restart action and can keep the processed signal
    muted for a number of samples (counted in whole blocks) while the stretch refills. */
template <typename SampleType>
class BypassProcessor
{
public:
    /** Atomic: called from whichever thread changed the parameter. */
    void request (bool shouldBeBypassed) noexcept   { mRequestedBypass.store (shouldBeBypassed); }

    bool isRequested() const noexcept               { return mRequestedBypass.load(); }

    /** Audio thread, before processIn: while held, the switch goes to bypass (and stays there)
        whatever is requested, as for a host that bypasses the whole processor; releasing the hold
        returns it to the request, through the same fades. */
    void holdBypassed (bool shouldHold) noexcept    { mHeld = shouldHold; }

    /** Settles directly on the requested state, without a fade. */
    void prepare (int fadeLengthSamples, int numChannels, int maximumBlockSize, int waitLengthSamples)
    {
        mCurrentBypass = mPreviousBypass = mRequestedBypass.load();

        mProcessedGain.reset (fadeLengthSamples);
        mStoredGain.reset (fadeLengthSamples);
        mProcessedGain.setCurrentAndTargetValue (mCurrentBypass ? SampleType (0) : SampleType (1));
        mStoredGain.setCurrentAndTargetValue (mCurrentBypass ? SampleType (1) : SampleType (0));

        mStoredBuffer.setSize (numChannels, maximumBlockSize);
        mWaitRemaining = 0;
        mWaitLength = waitLengthSamples;
    }

    /** Before the stretch. Returns false when the stretch is to be skipped (steady bypass). */
    template <typename RestartAction>
    bool processIn (const juce::AudioBuffer<SampleType>& buffer, RestartAction&& restart)
    {
        if (! isFading())
            mCurrentBypass = mRequestedBypass.load() || mHeld;

        if (mCurrentBypass && mPreviousBypass)
            return false;

        if (mCurrentBypass != mPreviousBypass)
        {
            mStoredBuffer.makeCopyOf (buffer, true);

            if (mCurrentBypass)
            {
                setTargets (SampleType (0), SampleType (1));
            }
            else
            {
                if (! isFading() && mWaitRemaining <= 0)
                {
                    restart();
                    mWaitRemaining = mWaitLength;
                }

                setTargets (SampleType (1), SampleType (0));
            }
        }

        return true;
    }

    /** After the stretch, only when processIn returned true. */
    void processOut (juce::AudioBuffer<SampleType>& buffer)
    {
        if (mCurrentBypass == mPreviousBypass)
            return;

        const int numSamples = buffer.getNumSamples();

        if (mWaitRemaining > 0)
        {
            mWaitRemaining -= numSamples;
            buffer.clear();
        }
        else
        {
            mProcessedGain.applyGain (buffer, numSamples);
            mStoredGain.applyGain (mStoredBuffer, mStoredBuffer.getNumSamples());

            if (! isFading())
                mPreviousBypass = mCurrentBypass;
        }

        if (numSamples < 1)
            return;

        const bool silent = buffer.hasBeenCleared();
        const int channels = juce::jmin (buffer.getNumChannels(), mStoredBuffer.getNumChannels());
        const int length = juce::jmin (numSamples, mStoredBuffer.getNumSamples());

        for (int c = 0; c < channels; ++c)
        {
            if (silent)
                buffer.copyFrom (c, 0, mStoredBuffer, c, 0, length);
            else
                buffer.addFrom (c, 0, mStoredBuffer, c, 0, length);
        }
    }

    bool isFading() const noexcept          { return mProcessedGain.isSmoothing(); }

    /** After processIn: the stretch runs and processOut has nothing to do this block. */
    bool isSteadyIn() const noexcept        { return ! mCurrentBypass && ! mPreviousBypass; }

    /** Before processIn: the next block finds the stretch steadily in, unless a request arrives
        in between (processIn latches it then, and its fades work as ever). */
    bool expectsSteadyIn() const noexcept   { return isSteadyIn() && ! isFading() && ! mHeld && ! mRequestedBypass.load(); }

private:
    void setTargets (SampleType processed, SampleType stored) noexcept
    {
        mProcessedGain.setTargetValue (processed);
        mStoredGain.setTargetValue (stored);
    }

    juce::AudioBuffer<SampleType> mStoredBuffer;
    std::atomic<bool> mRequestedBypass { false };
    bool mHeld = false;
    bool mCurrentBypass = false;
    bool mPreviousBypass = false;
    int mWaitRemaining = 0;
    int mWaitLength = 0;
    juce::SmoothedValue<SampleType, juce::ValueSmoothingTypes::Linear> mProcessedGain;
    juce::SmoothedValue<SampleType, juce::ValueSmoothingTypes::Linear> mStoredGain;
};

} // namespace talven
