#pragma once

#include "Options.h"
#include "PendingFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

class LumoraAudioProcessor;

namespace lumora::render
{

/** What one render measured, per output file. */
struct Summary
{
    struct Output
    {
        juce::File file;
        float peak = 0.0f;              // linear
        float meanCorrelation = 0.0f;   // the meter's measurement, averaged over audible windows
        juce::int64 clippedSamples = 0; // integer outputs only
        SampleFormat format = 0;
    };

    double seconds = 0.0;               // duration of the audio
    double speed = 0.0;                 // seconds of audio per second of rendering
    std::vector<Output> outputs;
};

/** The processor built into this program, or the plug-in in options.plugin loaded as a host loads
    it; not yet prepared. */
std::unique_ptr<juce::AudioProcessor> createEngine (const Options& options, double sampleRate, juce::String& error);

/** Sets the engine's parameters to the options' values, found by parameter name and read through
    the engine's own text conversion (--stems sets mix -100 for the pass that gives both). */
void applyParameters (juce::AudioProcessor& engine, const Options& options);

/** Drives an engine as a host does, in whole blocks of the engine's block size; OutputWindow says
    which of its output samples line up with the input. With stems, the engine is the built-in
    processor and each block has four channels: the centre-removed pair, then the centre pair. */
class AlignedRenderer
{
public:
    /** Prepares the engine, then lets configure set it up (parameters), then runs silence through
        it until its ramps and fades have settled. */
    AlignedRenderer (juce::AudioProcessor& engine, double sampleRate, int blockSize,
                     const std::function<void (juce::AudioProcessor&)>& configure = {}, bool stems = false);

    int getLatency() const noexcept     { return latency; }
    int getNumOutputChannels() const    { return block.getNumChannels(); }

    /** Runs the first numSamples of a buffer of getNumOutputChannels() channels through the engine
        in place, one block at a time (numSamples is whole blocks): the input in channels 0 and 1,
        the output in their place (and the centre pair in 2 and 3, with stems). The output is the
        engine's stream: see OutputWindow for which of its samples line up with the input. */
    void processInPlace (juce::AudioBuffer<float>& samples, int numSamples);

    int getBlockSize() const noexcept   { return blockSize; }

    /** Finds the centre of a part panned leftShare : 1 − leftShare (0.5: the middle) instead:
        the channels are weighted so that such a part sits in the middle while the engine runs,
        and weighted back after, so a part in the middle comes out as one panned the other way. */
    void centreAt (double leftShare);

private:
    void processBlock (float* const* channels);

    juce::AudioProcessor& engine;
    LumoraAudioProcessor* stemsEngine = nullptr;
    int blockSize;
    int latency = 0;
    juce::AudioBuffer<float> block;     // two channels, or four with stems
    std::vector<float*> channels;       // processInPlace()'s view of one block, a pointer per channel
    float inputWeights[2] { 1.0f, 1.0f }, outputWeights[2] { 1.0f, 1.0f };   // see centreAt()
};

/** Which samples of an engine's output stream line up with its input: the first `latency` are
    the engine's delay, then come `length` samples, one for each input sample. */
struct OutputWindow
{
    juce::int64 latency = 0;
    juce::int64 length = 0;

    /** The aligned part [first, end) of count stream samples starting at stream sample position. */
    std::pair<int, int> within (juce::int64 position, int count) const noexcept
    {
        const auto first = std::clamp<juce::int64> (latency - position, 0, count);
        const auto end = std::clamp<juce::int64> (remainingFrom (position), first, count);
        return { (int) first, (int) end };
    }

    /** Stream samples from position to the end of the aligned output. A header may state a
        length near the int64 limit (an Ogg stream's last granule, say): the sum then stops at the
        limit rather than overflow. */
    juce::int64 remainingFrom (juce::int64 position) const noexcept
    {
        juce::int64 remaining = 0;
        return __builtin_add_overflow (length, latency - position, &remaining) ? std::numeric_limits<juce::int64>::max()
                                                                               : remaining;
    }

    /** Whether a stream of this many samples holds the whole aligned output. */
    bool isCoveredBy (juce::int64 streamLength) const noexcept    { return length == 0 || remainingFrom (streamLength) <= 0; }
};

/** Accumulates the output's peak and the correlation meter's measurement of each consecutive
    window (the meter's own arithmetic, without its smoothing over time). */
class OutputStatistics
{
public:
    explicit OutputStatistics (double sampleRate);
    void add (const float* left, const float* right, int n);
    float peak() const noexcept     { return peakLevel; }
    float meanCorrelation() const noexcept;

private:
    int windowLength;
    std::vector<float> windowLeft, windowRight;
    int filled = 0;
    bool windowAudible = false;
    double correlationSum = 0.0;
    int windows = 0;
    float peakLevel = 0.0f;
};

/** The files an input renders to: -o, or beside the input (or in the -o folder) with a name
    saying what was done; two with --stems. */
juce::Array<juce::File> outputFilesFor (const Options& options, const juce::File& input);

/** Refuses a batch in which two renders would write the same file, or one would write over an
    input, before anything renders. */
juce::Result checkOutputsAreDistinct (const Options& options);

/** A render's output files, written and closed but not yet in place. */
struct UncommittedOutputs
{
    std::vector<std::unique_ptr<PendingFile>> files;
    bool replace = false;

    /** Syncs each file to disk and gives it its name (see PendingFile::commit), in order. */
    juce::Result commit();
};

/** Renders one input into its output files. Reading, processing and writing overlap where threads
    are free (see renderInChunks). progress gets the samples done so far. The files are complete
    when it returns, but appear only with outputs.commit() (the wait for the disk), which can run
    beside the next render. */
juce::Result renderFileUncommitted (const Options& options, const juce::File& input, Summary& summary,
                                    UncommittedOutputs& outputs,
                                    const std::function<void (juce::int64 done, juce::int64 total)>& progress,
                                    const std::function<bool()>& shouldStop);

/** Writes a whole buffer as a new file (used by the demo and tests); replaces an existing one only
    when replace is true. */
juce::Result writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& buffer, double sampleRate,
                             SampleFormat format, bool replace);

} // namespace lumora::render
