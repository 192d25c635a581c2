// lumora-fftw-wisdom: measures the FFTW plans of every transform Lumora makes (the frame sizes of
// every sample rate it supports) on this machine, once, when Lumora is installed. The plug-in in
// any host, lumora-render and lumora-live then plan from it. See helpText().

#include <talven_utils/talven_utils.h>

#include <iostream>

namespace
{
    const char* helpText = R"(NAME
    lumora-fftw-wisdom - measure Lumora's FFT plans for this machine, once

SYNOPSIS
    lumora-fftw-wisdom [FILE]
    lumora-fftw-wisdom --status

DESCRIPTION
    Measures FFTW plans for every transform Lumora uses on this machine and writes them to FILE
    (default: the first place Lumora looks that can be written, the user's own for a user
    without root). Every Lumora process on this machine then plans from it: the transforms run
    at measured speed and every process picks the same plans. Installing Lumora runs this once
    (about half a minute).

OPTIONS
    --status          Where Lumora looks, and whether its transforms are planned from wisdom
                      found there.
    --version         The version.
    -h, --help        This text.

FILES
    $XDG_DATA_HOME/lumora/fftwf-wisdom (~/.local/share/lumora when unset: the user's),
    /var/lib/lumora/fftwf-wisdom (the Debian package's), PREFIX/share/lumora/fftwf-wisdom (the
    installation's), looked for in that order.
)";

    int status()
    {
        for (const auto& place : talven::RealFFT::wisdomLocations())
            std::cout << (place.existsAsFile() ? "found:   " : "absent:  ") << place.getFullPathName() << "\n";

        const talven::RealFFT transform (12);
        std::cout << "plans:   " << (transform.isMeasured() ? "measured (from the first found)" : "estimated") << "\n";
        return 0;
    }

    // Rounds log2 of the size to the nearest integer: 4096 gives 12, and 3000 (log2 ≈ 11.55) also
    // gives 12.
    int orderOf (int size)   { return juce::roundToInt (std::log2 ((double) size)); }
}

int main (int argc, char** argv)
{
    // With no arguments the argument stays empty, and the program later picks a default place to
    // write the wisdom.
    const juce::String argument = argc > 1 ? juce::String::fromUTF8 (argv[1]) : juce::String();

    // `--status` and `--version` are honoured only when they are the sole argument; with more
    // arguments they fall through to the "one FILE at most" error below.
    if (argument == "--status" && argc == 2)
        return status();

    if (argument == "--version" && argc == 2)
    {
        std::cout << "lumora-fftw-wisdom " TALVEN_PRODUCT_VERSION "\n";
        return 0;
    }

    // Help is checked before the argument count, so `-h` or `--help` prints the text even when
    // further arguments follow.
    if (argument == "-h" || argument == "--help")
    {
        std::cout << helpText;
        return 0;
    }

    // A lone "-" is not taken as an option: it passes this check and names a file called "-" in
    // the working directory.
    if (argc > 2 || (argument.startsWith ("-") && argument != "-"))
    {
        std::cerr << "lumora-fftw-wisdom: " << (argc > 2 ? juce::String ("one FILE at most") : "unknown option " + argument) << " (see --help)\n";
        return 2;
    }

    juce::File target;

    // A relative FILE is resolved against the working directory. Without FILE, the first location
    // whose parent directory can be created and written is kept; the empty-target test stops later
    // locations from replacing it.
    if (argument.isNotEmpty())
        target = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    else
        for (const auto& place : talven::RealFFT::wisdomLocations())
            if (target == juce::File() && place.getParentDirectory().createDirectory().wasOk() && place.getParentDirectory().hasWriteAccess())
                target = place;

    if (target == juce::File())
    {
        std::cerr << "lumora-fftw-wisdom: no place to write the wisdom\n";
        return 1;
    }

    // Frame sizes asked for a zero and an enormous sample rate bound the range of orders that
    // `measureWisdom` plans.
    const int first = orderOf (talven::STFTProcessor::frameSizeForSampleRate (0.0));
    const int last = orderOf (talven::STFTProcessor::frameSizeForSampleRate (1.0e12));
    const auto wisdom = talven::RealFFT::measureWisdom (first, last);

    // Written beside, then renamed: a process starting meanwhile reads all of it or none.
    const auto partial = target.getSiblingFile (target.getFileName() + ".partial");

    // Empty wisdom counts as a failure like any write error. The partial file is deleted on every
    // failure, so an existing target is left as it was.
    if (wisdom.empty() || ! target.getParentDirectory().createDirectory().wasOk()
        || ! partial.replaceWithText (wisdom, false, false, "\n") || ! partial.moveFileTo (target))
    {
        partial.deleteFile();
        std::cerr << "lumora-fftw-wisdom: cannot write " << target.getFullPathName() << "\n";
        return 1;
    }

    // The numbers printed are orders, so 2^first to 2^last points.
    std::cout << "lumora-fftw-wisdom: plans for transforms of 2^" << first << " to 2^" << last
              << " points in " << target.getFullPathName() << "\n";
    return 0;
}
