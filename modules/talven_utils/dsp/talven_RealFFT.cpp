#include <fftw3.h>

namespace talven
{

namespace
{
    bool isAligned (const float* p) noexcept
    {
        return reinterpret_cast<std::uintptr_t> (p) % RealFFT::alignment == 0;
    }

    // FFTW's planner is not thread-safe; plug-in instances may be prepared on several threads.
    std::mutex& plannerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    // Measured plans where this machine keeps FFTW wisdom for the size (the system's wisdom file,
    // /etc/fftw/wisdomf, which fftwf-wisdom from Debian's libfftw3-bin makes once): they are a
    // fifth faster, cost nothing to make, and stay the same from run to run. Elsewhere the
    // estimate: measuring here would cost about half a second per size in every process and
    // could pick different plans in different runs, so renders would differ in their last bits.
    template <typename MakePlan>
    void* planFromWisdomOrEstimate (MakePlan&& makePlan)
    {
        static const bool imported = fftwf_import_system_wisdom() != 0;

        if (imported)
            if (auto* plan = makePlan (FFTW_MEASURE | FFTW_WISDOM_ONLY))
                return plan;

        return makePlan (FFTW_ESTIMATE);
    }
}

RealFFT::RealFFT (int order)
    : size (1 << order),
      inverseScale (1.0f / static_cast<float> (1 << order))
{
    // Each spectrum starts on a vector boundary: N + 4 floats rounded up to whole 64-byte lines.
    scratch.setSize (2, (size + 4 + 15) & ~15);

    // Planned on arrays aligned like every array it will be given, so FFTW may use its
    // vectorised codelets (an unaligned plan is about twice as slow).
    FrameBuffer frame;
    frame.setSize (1, size);
    auto* spectrum = reinterpret_cast<fftwf_complex*> (scratch.getWritePointer (0));

    const std::lock_guard<std::mutex> lock (plannerMutex());
    forwardPlan = planFromWisdomOrEstimate ([&] (unsigned flags) { return fftwf_plan_dft_r2c_1d (size, frame.getWritePointer (0), spectrum, flags); });
    inversePlan = planFromWisdomOrEstimate ([&] (unsigned flags) { return fftwf_plan_dft_c2r_1d (size, spectrum, frame.getWritePointer (0), flags); });
    scratch.clear();
}

RealFFT::~RealFFT()
{
    const std::lock_guard<std::mutex> lock (plannerMutex());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
}

void RealFFT::forward (const float* frame, float* spectrum) const noexcept
{
    jassert (isAligned (frame) && isAligned (spectrum));

    // FFTW's out-of-place real-to-complex transform leaves its input as it was.
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (frame),
                           reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFFT::inverseUnscaled (float* spectrum, float* frame) const noexcept
{
    jassert (isAligned (frame) && isAligned (spectrum));

    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (spectrum), frame);
}

float* RealFFT::getScratchSpectrum (int index) noexcept
{
    return scratch.getWritePointer (index);
}

} // namespace talven
