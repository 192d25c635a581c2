#include <fftw3.h>

#if ! defined (_WIN32)
 #include <dlfcn.h>
#endif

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

    // The wisdom an installation made for this machine, read once (under the planner lock).
    const std::string& installedWisdom()
    {
        static const std::string wisdom = []
        {
            for (const auto& file : RealFFT::wisdomLocations())
                if (file.existsAsFile())
                    return file.loadFileAsString().toStdString();

            return std::string();
        }();

        return wisdom;
    }

    std::string exportedWisdom()
    {
        char* text = fftwf_export_wisdom_to_string();
        std::string copy = text != nullptr ? text : "";
        fftwf_free (text);
        return copy;
    }

    /** While it lives, FFTW's wisdom is the given text alone; what was there before (another
        FFTW user's in the same process) comes back afterwards. */
    struct ScopedWisdom
    {
        explicit ScopedWisdom (const std::string& text) : previous (exportedWisdom())
        {
            fftwf_forget_wisdom();
            fftwf_import_wisdom_from_string (text.c_str());
        }

        ~ScopedWisdom()
        {
            fftwf_forget_wisdom();
            fftwf_import_wisdom_from_string (previous.c_str());
        }

        std::string previous;
    };
}

juce::Array<juce::File> RealFFT::wisdomLocations()
{
    const auto fileName = "fftwf-wisdom";

   #if defined (_WIN32)
    // Nothing installs wisdom on Windows: plans are estimated unless a user has measured them.
    return { juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
                 .getChildFile (TALVEN_PRODUCT_NAME).getChildFile (fileName) };
   #else
    const auto product = juce::String (TALVEN_PRODUCT_NAME).toLowerCase();
    auto userData = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    if (! juce::File::isAbsolutePath (userData))
        userData = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share").getFullPathName();

    juce::Array<juce::File> places { juce::File (userData).getChildFile (product).getChildFile (fileName),
                                     juce::File ("/var/lib").getChildFile (product).getChildFile (fileName) };

    // The binary holding this code: a program in PREFIX/bin, a plug-in somewhere under PREFIX/lib.
    Dl_info info {};
    auto binary = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    if (dladdr (reinterpret_cast<const void*> (&RealFFT::wisdomLocations), &info) != 0 && info.dli_fname != nullptr
        && juce::File::isAbsolutePath (info.dli_fname))
        binary = juce::File (info.dli_fname);

    for (auto folder = binary.getParentDirectory(); ! folder.isRoot(); folder = folder.getParentDirectory())
    {
        if (folder.getFileName() == "bin" || folder.getFileName() == "lib")
        {
            places.add (folder.getParentDirectory().getChildFile ("share").getChildFile (product).getChildFile (fileName));
            break;
        }
    }

    return places;
   #endif
}

std::string RealFFT::measureWisdom (int firstOrder, int lastOrder)
{
    const std::lock_guard<std::mutex> lock (plannerMutex());
    const ScopedWisdom scope ({});

    for (int order = firstOrder; order <= lastOrder; ++order)
    {
        // The same arrays as every transform plans on: the problems must match the wisdom's.
        const int n = 1 << order;
        FrameBuffer frame, spectrum;
        frame.setSize (1, n);
        spectrum.setSize (1, n + 4);
        auto* complex = reinterpret_cast<fftwf_complex*> (spectrum.getWritePointer (0));

        fftwf_destroy_plan (fftwf_plan_dft_r2c_1d (n, frame.getWritePointer (0), complex, FFTW_MEASURE));
        fftwf_destroy_plan (fftwf_plan_dft_c2r_1d (n, complex, frame.getWritePointer (0), FFTW_MEASURE));
    }

    return exportedWisdom();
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

    auto planForward = [&] (unsigned flags) { return fftwf_plan_dft_r2c_1d (size, frame.getWritePointer (0), spectrum, flags); };
    auto planInverse = [&] (unsigned flags) { return fftwf_plan_dft_c2r_1d (size, spectrum, frame.getWritePointer (0), flags); };
    const std::lock_guard<std::mutex> lock (plannerMutex());

    // Measured plans from the wisdom the installation made for this machine: faster, free to
    // make, and the same in every process, so renders, the live sink and the plug-in agree to the
    // bit. Without it, the estimate: measuring here would cost about half a second per size in
    // every process and could pick different plans in different runs.
    if (const auto& wisdom = installedWisdom(); ! wisdom.empty())
    {
        const ScopedWisdom scope (wisdom);
        forwardPlan = planForward (FFTW_MEASURE | FFTW_WISDOM_ONLY);
        inversePlan = planInverse (FFTW_MEASURE | FFTW_WISDOM_ONLY);
    }

    measured = forwardPlan != nullptr && inversePlan != nullptr;

    if (forwardPlan == nullptr)
        forwardPlan = planForward (FFTW_ESTIMATE);

    if (inversePlan == nullptr)
        inversePlan = planInverse (FFTW_ESTIMATE);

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
