// lumora-render: Lumora's offline mode. Extracts or removes the centre of stereo audio files,
// driving the processor exactly as a host does. See --help, or helpText() in Options.cpp.

#include "Demo.h"
#include "Render.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
    // Written by the signal handler and read through the lambda handed to renderFile; atomic so
    // that the handler's store is seen there.
    std::atomic<bool> interrupted { false };

    extern "C" void onInterrupt (int)   { interrupted = true; }

    juce::String decibels (float level)
    {
        // Level is a linear amplitude: 1.0 gives 0.0 dBFS and 0.5 about -6.0; zero or below prints
        // silent rather than taking the log of zero.
        return level > 0.0f ? juce::String (20.0 * std::log10 (level), 1) + " dBFS" : juce::String ("silent");
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    lumora::render::Options options;

    if (const auto parsed = lumora::render::parseOptions (args, options); parsed.failed())
    {
        std::cerr << "lumora-render: " << parsed.getErrorMessage() << "\n";
        // Exit codes: 2 for bad options, 1 when any input fails, 130 on interruption, 0 otherwise.
        return 2;
    }

    if (options.help)
    {
        std::cout << lumora::render::helpText();
        return 0;
    }

    // Started only after parsing and help, so those exit without it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;   // hosted plug-ins need a message thread

    if (options.inputs.isEmpty())
    {
        // No inputs runs the demo, by default into lumora-demo in the working directory.
        const auto folder = options.demoFolder != juce::File() ? options.demoFolder
                                                               : juce::File::getCurrentWorkingDirectory().getChildFile ("lumora-demo");
        return lumora::render::runDemo (folder, options.force);
    }

    // Installed only for rendering: a signal sets the flag instead of ending the process at once.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
    // Progress goes only to a terminal, never into a redirected log.
    const bool showProgress = isatty (STDERR_FILENO) != 0;
    int failures = 0;

    for (const auto& input : options.inputs)
    {
        const auto target = lumora::render::outputFileFor (options, input);
        lumora::render::Summary summary;

        auto progress = [&] (double fraction, double speed)
        {
            if (showProgress)
                std::cerr << "\r  " << input.getFileName() << "  "  << juce::roundToInt (fraction * 100.0) << " %  "
                          << juce::roundToInt (speed) << "x real time   " << std::flush;
        };

        const auto result = lumora::render::renderFile (options, input, target, summary, progress,
                                                        [] { return interrupted.load(); });

        // Blanks the progress line with 72 spaces before any result is printed.
        if (showProgress)
            std::cerr << "\r" << juce::String::repeatedString (" ", 72) << "\r" << std::flush;

        if (result.failed())
        {
            std::cerr << "lumora-render: " << result.getErrorMessage() << "\n";
            ++failures;

            // The remaining inputs are not tried; 130 is returned for SIGTERM as well as SIGINT.
            if (interrupted)
                return 130;

            continue;
        }

        std::cout << target.getFullPathName() << ": " << juce::String (summary.seconds, 2) << " s, peak "
                  << decibels (summary.peak) << ", mean correlation " << juce::String (summary.meanCorrelation, 2)
                  << ", " << juce::roundToInt (summary.speed) << "x real time\n";
    }

    return failures == 0 ? 0 : 1;
}
