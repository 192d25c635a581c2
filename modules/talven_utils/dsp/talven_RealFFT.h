#pragma once

namespace talven
{

/** Real-only FFT of size 2^order on FFTW's single-precision out-of-place plans.

    The framework's FFT runs FFTW's real transforms in place, and FFTW's in-place real plans
    allocate scratch memory on every call; out-of-place plans never do, so this class is safe on
    the audio thread. Spectra are N/2 + 1 interleaved (re, im) pairs: bin k's real part at float
    2k, its imaginary part at 2k + 1, as the framework lays them out. */
class RealFFT
{
public:
    /** Byte alignment of every frame and spectrum passed in: a cache line, enough for any
        vector width FFTW may use. */
    static constexpr size_t alignment = 64;
    using FrameBuffer = AlignedBuffer<float, alignment>;

    explicit RealFFT (int order);
    ~RealFFT();

    /** FFTW wisdom for both transforms at every order from firstOrder to lastOrder, measured on
        this machine: what an installation keeps in one of wisdomLocations(), made once. */
    static std::string measureWisdom (int firstOrder, int lastOrder);

    /** Where the product's wisdom is looked for, in order: the user's own (an installation
        without root), the package's, then the installation prefix this code was loaded from
        (PREFIX/share/product, found from PREFIX/bin or PREFIX/lib above the binary). */
    static juce::Array<juce::File> wisdomLocations();

    int getSize() const noexcept    { return size; }

    /** Whether both plans came from the installed wisdom (otherwise: estimated). */
    bool isMeasured() const noexcept    { return measured; }

    /** N real samples → N/2 + 1 pairs (N + 2 floats). The frame is left as it was. */
    void forward (const float* frame, float* spectrum) const noexcept;

    /** N/2 + 1 pairs → N real samples, N times larger than the frame forward started from
        (callers fold getInverseScale() into work they do anyway). The spectrum is used as
        workspace and left undefined. */
    void inverseUnscaled (float* spectrum, float* frame) const noexcept;

    /** The factor inverseUnscaled leaves out: 1/N. */
    float getInverseScale() const noexcept  { return inverseScale; }

    /** Two spectra of at least N + 4 floats each (one pair of padding past Nyquist), aligned,
        for callers to work in; zero when the transform is created. */
    float* getScratchSpectrum (int index) noexcept;

private:
    int size;
    float inverseScale;
    FrameBuffer scratch;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    bool measured = false;

    JUCE_DECLARE_NON_COPYABLE (RealFFT)
};

} // namespace talven
