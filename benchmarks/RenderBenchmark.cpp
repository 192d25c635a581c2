// lumora-render end to end against bare processing, and several files at once against one at a
// time, all in one run (the figures are ratios of times measured here, on this machine's load).
//
//   build/benchmarks/lumora_render_benchmark [MINUTES]     (default 10)

#include "AudioFiles.h"
#include "Processor.h"
#include "Render.h"

#include <sndfile.h>

#include <iostream>
#include <unistd.h>

namespace
{
    using namespace lumora::render;

    double secondsSince (double startMs)    { return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0; }

    juce::AudioBuffer<float> noise (int length, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (2, length);

        for (int i = 0; i < length; ++i)
        {
            const float common = 0.3f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, common + 0.2f * (random.nextFloat() - 0.5f));
            buffer.setSample (1, i, common + 0.2f * (random.nextFloat() - 0.5f));
        }

        return buffer;
    }

    // A 24-bit stereo file of the given length, written in pieces.
    void writeNoiseFile (const juce::File& file, juce::int64 length, juce::int64 seed)
    {
        const auto piece = noise (48000 * 10, seed);
        juce::AudioBuffer<float> whole (2, (int) length);

        for (juce::int64 start = 0; start < length; start += piece.getNumSamples())
            for (int c = 0; c < 2; ++c)
                whole.copyFrom (c, (int) start, piece, c, 0, (int) std::min<juce::int64> (piece.getNumSamples(), length - start));

        const auto written = writeAudioFile (file, whole, 48000.0, SF_FORMAT_PCM_24, true);

        if (written.failed())
            std::cerr << written.getErrorMessage() << "\n";
    }

    // The processor alone over the same length of audio, in memory, as the renderer drives it.
    double bareProcessingSeconds (juce::int64 length)
    {
        LumoraAudioProcessor processor;
        auto* mix = processor.mParameters.getParameter ("MIX");
        mix->setValueNotifyingHost (mix->convertTo0to1 (100.0f));
        processor.prepareToPlay (48000.0, 512);

        const auto source = noise (48000, 1);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        const auto started = juce::Time::getMillisecondCounterHiRes();

        for (juce::int64 done = 0; done < length; done += 512)
        {
            const int offset = (int) (done % (48000 - 512));

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, source, c, offset, 512);

            processor.processBlock (block, midi);
        }

        return secondsSince (started);
    }

    double renderToolSeconds (const juce::StringArray& args)
    {
        juce::ChildProcess process;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        juce::StringArray command { LUMORA_RENDER_TOOL };
        command.addArray (args);
        process.start (command);
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (-1);

        if (process.getExitCode() != 0)
            std::cerr << output;

        return secondsSince (started);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const double minutes = argc > 1 ? juce::String (argv[1]).getDoubleValue() : 10.0;
    const auto length = (juce::int64) (minutes * 60.0 * 48000.0);

    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    folder.createDirectory();
    const auto input = folder.getChildFile ("long.wav");
    writeNoiseFile (input, length, 2);

    // The inputs just written go to disk first: the kernel writing them back during a timed run
    // would take its time from the renderer (on 2 cores, a good part of it).
    ::sync();

    // One file: reading and writing on their own threads beside the processing.
    const double bare = bareProcessingSeconds (length);
    Options options;
    options.parameters[ParameterTable::mix] = juce::String ("100");
    options.inputs.add (input);
    options.force = true;
    Summary summary;
    UncommittedOutputs outputs;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto result = renderFileUncommitted (options, input, summary, outputs, {}, {});
    const double rendered = secondsSince (started);

    if (result.wasOk())
        result = outputs.commit();

    const double endToEnd = secondsSince (started);

    if (result.failed())
        std::cerr << result.getErrorMessage() << "\n";

    std::cout << "One " << minutes << "-minute 24-bit stereo file, mix 100:\n"
              << "  bare processing   " << juce::String (bare, 2) << " s (" << juce::roundToInt (60.0 * minutes / bare) << "x real time)\n"
              << "  end to end        " << juce::String (endToEnd, 2) << " s (" << juce::roundToInt (60.0 * minutes / endToEnd) << "x real time),"
              << " of which the final sync to disk " << juce::String (endToEnd - rendered, 2) << " s\n"
              << "  end to end speed / bare processing speed = " << juce::String (bare / endToEnd, 2)
              << " (" << juce::String (bare / rendered, 2) << " before the sync)\n\n";

    // Eight files: one job against one per core.
    juce::StringArray inputs;

    for (int k = 0; k < 8; ++k)
    {
        const auto file = folder.getChildFile ("file" + juce::String (k) + ".wav");
        writeNoiseFile (file, length / 8, 10 + k);
        inputs.add (file.getFullPathName());
    }

    ::sync();

    auto batch = [&] (const char* jobs)
    {
        auto args = inputs;
        args.addArray ({ "--mix", "100", "--force", "-o", folder.getChildFile (juce::String ("jobs") + jobs).getFullPathName() + "/", "--jobs", jobs });
        return renderToolSeconds (args);
    };

    const auto cores = juce::String (juce::SystemStats::getNumCpus());
    const double oneJob = batch ("1");
    const double allCores = batch (cores.toRawUTF8());

    std::cout << "Eight " << juce::String (minutes / 8.0, 2) << "-minute files:\n"
              << "  --jobs 1          " << juce::String (oneJob, 2) << " s\n"
              << "  --jobs " << cores << "          " << juce::String (allCores, 2) << " s\n"
              << "  speed-up = " << juce::String (oneJob / allCores, 2) << "\n";

    folder.deleteRecursively();
    return 0;
}
