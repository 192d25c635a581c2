/*
 * Holds channels of samples in one zero-filled heap block aligned to Alignment bytes and hands out
 * a pointer per channel into it. setSize must run before any pointer accessor. It frees the old
 * block, allocates the new one, rebuilds the pointer table and clears the samples, so every
 * pointer taken earlier becomes invalid.
 */
#pragma once

namespace talven
{

/** Channels of samples in one heap block whose start is aligned for vector loads. Channel c
    starts c × samplesPerChannel samples into the block. */
template <typename SampleType, size_t Alignment>
class AlignedBuffer
{
public:
    // Aligned operator new takes only power-of-two alignments; the first test keeps every sample
    // at least as aligned as its type needs.
    static_assert (Alignment >= alignof (SampleType) && (Alignment & (Alignment - 1)) == 0,
                   "alignment must be a power of two");

    /** Releases the old block, allocates the new one and zero-fills it. */
    void setSize (int numChannels, int samplesPerChannel)
    {
        mData.reset();
        mChannels.clear();

        mNumChannels = juce::jmax (0, numChannels);
        mNumSamples = juce::jmax (0, samplesPerChannel);
        // Example: 2 channels of 512 floats give 1024 samples (4096 bytes), and channel 1 starts
        // 512 samples in.
        mSize = static_cast<size_t> (mNumChannels) * static_cast<size_t> (mNumSamples);

        // An empty size allocates nothing and leaves mData null; clear then skips the fill.
        if (mSize > 0)
            mData.reset (static_cast<SampleType*> (::operator new[] (mSize * sizeof (SampleType),
                                                                   std::align_val_t (Alignment))));

        for (int c = 0; c < mNumChannels; ++c)
            mChannels.push_back (mData.get() + static_cast<size_t> (c) * static_cast<size_t> (mNumSamples));

        clear();
    }

    void clear() noexcept
    {
        if (mSize > 0)
            std::fill_n (mData.get(), mSize, SampleType());
    }

    SampleType* getWritePointer (int channel) noexcept              { return mChannels[(size_t) channel]; }
    const SampleType* getReadPointer (int channel) const noexcept   { return mChannels[(size_t) channel]; }
    SampleType* const* getArrayOfWritePointers() noexcept           { return mChannels.data(); }

    int getNumChannels() const noexcept     { return mNumChannels; }
    int getNumSamples() const noexcept      { return mNumSamples; }
    size_t getSize() const noexcept         { return mSize; }

private:
    struct AlignedDelete
    {
        // A block from aligned operator new[] has to be freed by the aligned delete with the same
        // alignment, which the default deleter does not do.
        void operator() (SampleType* p) const noexcept  { ::operator delete[] (p, std::align_val_t (Alignment)); }
    };

    std::unique_ptr<SampleType, AlignedDelete> mData;
    std::vector<SampleType*> mChannels;
    int mNumChannels = 0;
    int mNumSamples = 0;
    size_t mSize = 0;
};

} // namespace talven
