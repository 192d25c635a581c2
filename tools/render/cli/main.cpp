// lumora-render: Lumora's offline mode. Extracts or removes the centre of stereo audio files,
// driving the processor exactly as a host does. See --help, or helpText() in Options.cpp.

#include "Batch.h"
#include "Demo.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
    using namespace lumora::render;

    // The signal that asked us to stop, or 0. Every render polls it between blocks.
    std::atomic<int> stopSignal { 0 };

    // Keeps only the first signal: the exchange stores signalNumber only while the value is still
    // 0, so a second Ctrl-C, or a SIGPIPE after SIGTERM, leaves the reported signal and the exit
    // status as the first one set them.
    extern "C" void onStopSignal (int signalNumber)
    {
        int none = 0;
        stopSignal.compare_exchange_strong (none, signalNumber);
    }

    // Replaces the default action of each signal, which would end the process at once, with
    // onStopSignal. The renders then notice stopSignal between blocks and end on their own,
    // leaving unfinished files unwritten.
    void handleStopSignals()
    {
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset (&action.sa_mask);

        // SIGPIPE too: a closed pipe on standard output ends the run like Ctrl-C, not mid-write.
        for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
            sigaction (s, &action, nullptr);
    }

    juce::String decibels (float level)
    {
        // 20·log10 of a linear peak, to one decimal: 0.5 gives -6.0 dBFS, 1.0 gives +0.0 dBFS and
        // 2.0 gives +6.0 dBFS. The plus sign is added by hand because negative values already
        // carry their minus. Zero or below reads as silent rather than minus infinity.
        return level > 0.0f ? (level >= 1.0f ? "+" : "") + juce::String (20.0 * std::log10 (level), 1) + " dBFS"
                            : juce::String ("silent");
    }

    juce::String summaryLine (const Summary& summary, const Summary::Output& output)
    {
        auto line = output.file.getFullPathName() + ": " + juce::String (summary.seconds, 2) + " s, peak "
                  + decibels (output.peak) + ", mean correlation " + juce::String (output.meanCorrelation, 2) + ", "
                  + juce::String (juce::roundToInt (summary.speed)) + "x real time";

        // The suggested cut is the peak in dB plus a 0.1 dB margin, rounded to one decimal: a peak
        // of 1.5 is +3.5 dB, so the line asks for 3.6 dB.
        if (output.clippedSamples > 0)
            line << "; " << output.clippedSamples << " samples clipped at full scale (" << describeSampleFormat (output.format)
                 << "): lower --output by " << juce::String (20.0 * std::log10 (output.peak) + 0.1, 1)
                 << " dB, or write floats with --bits 32f";

        return line;
    }

    /** One progress line on a terminal for the whole batch: files done, share of samples done. */
    class Progress
    {
    public:
        Progress (int files, bool shown) : numFiles (files), visible (shown) {}

        void fileDone()             { ++filesDone; show(); }

        // Called from any rendering thread, hence the lock. fractions grows to hold index file,
        // and inputs not yet reported stay at 0; a total of 0 counts as wholly done.
        void samples (size_t file, juce::int64 done, juce::int64 total)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            fractions.resize (std::max (fractions.size(), file + 1));
            fractions[file] = total > 0 ? (double) done / (double) total : 1.0;
            showLocked();
        }

        // Writes spaces over the progress text and returns to column 0, so the summary or error
        // printed next does not share its line.
        void clear()
        {
            if (visible)
                std::cerr << "\r" << juce::String::repeatedString (" ", 60) << "\r" << std::flush;
        }

    private:
        void show()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            showLocked();
        }

        // Redraws at most once every 100 ms of the millisecond counter. The share is the sum of
        // the per-file fractions over the file count: 3 files at 1, 0.5 and 0 show 50 %. max (1,
        // numFiles) keeps an empty batch from dividing by zero.
        void showLocked()
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (! visible || now - lastShown < 100)
                return;

            lastShown = now;
            double sum = 0.0;

            for (double f : fractions)
                sum += f;

            std::cerr << "\r  " << filesDone.load() << " of " << numFiles << " files, "
                      << juce::roundToInt (100.0 * sum / std::max (1, numFiles)) << " %   " << std::flush;
        }

        const int numFiles;
        const bool visible;
        std::atomic<int> filesDone { 0 };
        std::mutex mutex;
        std::vector<double> fractions;
        juce::uint32 lastShown = 0;
    };
}

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;

    if (const auto parsed = parseOptions (args, options); parsed.failed())
    {
        std::cerr << "lumora-render: " << parsed.getErrorMessage() << "\n";
        return 2;
    }

    if (options.help)
    {
        std::cout << helpText();
        return 0;
    }

    if (options.version)
    {
        std::cout << "lumora-render " TALVEN_PRODUCT_VERSION "\n";
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;   // hosted plug-ins need a message thread

    if (options.demo)
        return runDemo (options.demoFolder != juce::File() ? options.demoFolder
                                                           : juce::File::getCurrentWorkingDirectory().getChildFile ("lumora-demo"),
                        options.force);

    if (const auto distinct = checkOutputsAreDistinct (options); distinct.failed())
    {
        std::cerr << "lumora-render: " << distinct.getErrorMessage() << "\n";
        return 2;
    }

    for (const auto& note : limitNotes (options.parameters))
        std::cerr << "lumora-render: " << note << "\n";

    if (options.outputIsFolder)
    {
        if (const auto created = options.output.createDirectory(); created.failed())
        {
            std::cerr << "lumora-render: cannot create " << options.output.getFullPathName() << ": "
                      << created.getErrorMessage() << "\n";
            return 1;
        }
    }

    handleStopSignals();

    // A hosted plug-in is loaded and driven on the message thread: one file at a time.
    const int cores = (int) std::max (1u, std::thread::hardware_concurrency());
    // --jobs, or one job per core, is capped at the number of inputs, so 8 cores and 3 inputs give
    // 3 jobs. With --plugin it is always 1.
    const int jobs = options.plugin != juce::File() ? 1 : std::min (options.jobs > 0 ? options.jobs : cores, options.inputs.size());

    Progress progress (options.inputs.size(), isatty (STDERR_FILENO) != 0);
    std::atomic<int> failures { 0 };

    BatchCallbacks callbacks;
    callbacks.progress = [&] (int input, juce::int64 done, juce::int64 total) { progress.samples ((size_t) input, done, total); };
    callbacks.shouldStop = [] { return stopSignal.load() != 0; };
    callbacks.finished = [&] (int, const juce::Result& result, const Summary& summary)
    {
        progress.fileDone();
        progress.clear();

        if (result.failed())
        {
            // After a stop, the failures are the renders it cut short; they are counted but not
            // printed.
            if (stopSignal.load() == 0)
                std::cerr << "lumora-render: " << result.getErrorMessage() << "\n";

            ++failures;
            return;
        }

        for (const auto& output : summary.outputs)
            std::cout << summaryLine (summary, output) << "\n";

        std::cout << std::flush;
    };

    renderBatch (options, jobs, callbacks);
    progress.clear();

    // The exit status follows the shell's 128 + signal convention, for example 130 after SIGINT
    // (2), and it takes precedence over per-file failures.
    if (const int s = stopSignal.load(); s != 0)
    {
        std::cerr << "lumora-render: stopped by " << (s == SIGPIPE ? "a closed pipe (SIGPIPE)" : juce::String (strsignal (s)))
                  << "; unfinished files were not written\n";
        return 128 + s;
    }

    return failures == 0 ? 0 : 1;
}
