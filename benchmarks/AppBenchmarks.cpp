// The application's goals, measured: how soon a song opens and its overview is whole, how soon
// play is heard, and what playing costs. Each runs once on real time or a real file, so it is a
// measurement, not a loop of microseconds: the figures are reported as counters.
//
//   lumora_app_benchmarks [--benchmark_filter=...]    (LUMORA_LONG_SONG: a long FLAC to open;
//                                                      made with sox on first use otherwise)

#include <benchmark/benchmark.h>

#include "MainComponent.h"
#include "MessageLoop.h"

#include <sys/resource.h>

namespace
{
    using namespace lumora::app;

    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
             + 1.0e-6 * ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec);
    }

    double now()    { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

    /** An hour of pink noise at 44.1 kHz, 16-bit FLAC: what a long concert recording costs to read. */
    juce::File longSong()
    {
        const auto given = juce::SystemStats::getEnvironmentVariable ("LUMORA_LONG_SONG", {});

        if (given.isNotEmpty())
            return juce::File (given);

        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumora-benchmark-60min.flac");

        if (! file.existsAsFile())
            std::system (("sox -n -r 44100 -c 2 -b 16 " + file.getFullPathName().quoted() + " synth 3600 pinknoise vol 0.3").toRawUTF8());

        return file;
    }

    std::unique_ptr<lumora::render::AudioFileReader> openSong (const juce::File& file)
    {
        juce::String error;
        auto reader = lumora::render::AudioFileReader::open (file, error);

        if (reader == nullptr)
            throw std::runtime_error (error.toStdString());

        return reader;
    }
}

// The window's open: the reader (header, length), the player's reading thread and the overview's
// threads started. Then how long the overview takes to be whole.
static void OpenAnHourLongFlac (benchmark::State& state)
{
    const auto file = longSong();
    juce::ScopedJuceInitialiser_GUI gui;
    AppSettings settings;

    for (auto _ : state)
    {
        MainComponent window (settings, {});
        const auto started = now();
        const bool opened = window.openFile (file);
        const auto open = now() - started;

        while (! window.getOverview()->isComplete())
            juce::Thread::sleep (10);

        state.SetIterationTime (open);
        state.counters["open_s"] = open;
        state.counters["overview_s"] = now() - started;
        state.counters["opened"] = opened ? 1 : 0;
    }
}

// From Play to the first sound out of the player's callback, with a device calling it in real
// time (the file was opened a moment before, as a user opens and then presses Space), plus the
// device's own buffer, which the application asks to be 2048 samples.
static void FirstSoundAfterPlay (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512, deviceBuffer = 2048;
    const auto file = longSong();

    for (auto _ : state)
    {
        LumoraAudioProcessor processor;
        FilePlayer player (processor);
        player.open (openSong (file));
        player.prepare (rate, blockSize, deviceBuffer);
        juce::Thread::sleep (100);

        juce::AudioBuffer<float> out (2, blockSize);
        const float* noInput[2] = {};
        const auto pressed = now();
        player.setPlaying (true);

        for (;;)
        {
            player.audioDeviceIOCallbackWithContext (noInput, 0, out.getArrayOfWritePointers(), 2, blockSize, {});

            if (out.getMagnitude (0, blockSize) > 0.0f)
                break;

            juce::Thread::sleep ((int) (1000.0 * blockSize / rate));
        }

        const auto heard = now() - pressed + deviceBuffer / rate;
        state.SetIterationTime (heard);
        state.counters["first_sound_s"] = heard;
    }
}

// Playing in real time, reading included: the process's CPU time over the time played, at the
// application's device buffer.
static void PlaybackShareOfOneCore (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    const int blockSize = (int) state.range (0);
    const auto file = longSong();

    for (auto _ : state)
    {
        LumoraAudioProcessor processor;
        FilePlayer player (processor);
        player.open (openSong (file));
        player.prepare (rate, blockSize, 0);
        player.setPlaying (true);
        juce::Thread::sleep (500);   // the first read-ahead is not steady playing

        juce::AudioBuffer<float> out (2, blockSize);
        const float* noInput[2] = {};
        const int blocks = (int) (10.0 * rate / blockSize);
        const auto cpuStart = processCpuSeconds();
        const auto started = now();

        for (int b = 0; b < blocks; ++b)
        {
            player.audioDeviceIOCallbackWithContext (noInput, 0, out.getArrayOfWritePointers(), 2, blockSize, {});
            const auto due = started + (b + 1) * blockSize / rate;

            if (const auto wait = due - now(); wait > 0.0)
                juce::Thread::sleep ((int) (1000.0 * wait));
        }

        const auto played = now() - started;
        state.SetIterationTime (played);
        state.counters["cpu_share_of_one_core"] = (processCpuSeconds() - cpuStart) / played;
        state.counters["starved_callbacks"] = player.getStarvedCallbacks();
    }
}

BENCHMARK (OpenAnHourLongFlac)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (FirstSoundAfterPlay)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (PlaybackShareOfOneCore)->Arg (512)->Arg (2048)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
