#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumora::render
{

/** What one render measured. */
struct Summary
{
    double seconds = 0.0;           // duration of the audio
    float peak = 0.0f;              // of the output, linear
    float meanCorrelation = 0.0f;   // the meter's measurement, averaged over the output's audible windows
    double speed = 0.0;             // seconds of audio per second of processing
};

/** Parameter values as normalised host values, by parameter name, read from the typed texts by
    the parameters' own conversions. */
std::vector<std::pair<juce::String, float>> parameterValues (const Options& options);

/** The processor built into this program, or the plug-in in options.plugin loaded as a host loads
    it; not yet prepared. */
std::unique_ptr<juce::AudioProcessor> createEngine (const Options& options, double sampleRate, juce::String& error);

/** Sets the engine's parameters to the options' values, found by parameter name. */
void applyParameters (juce::AudioProcessor& engine, const Options& options);

/** Drives an engine as a host does, with its latency compensated: after prepare(), every call to
    process() takes input blocks of the engine's block size and hands back the output aligned with
    the input, sample for sample. */
class AlignedRenderer
{
public:
    /** Prepares the engine, then lets configure set it up (parameters), then runs silence through
        it until its ramps and fades have settled. */
    AlignedRenderer (juce::AudioProcessor& engine, double sampleRate, int blockSize,
                     const std::function<void (juce::AudioProcessor&)>& configure = {});

    int getLatency() const noexcept     { return latency; }

    /** Renders numInputSamples read by readInput (fills a buffer's first n samples from a given
        position) and hands the aligned output to writeOutput (buffer, first sample, count).
        Stops early, returning false, when shouldStop says so. */
    bool render (juce::int64 numInputSamples,
                 const std::function<void (juce::AudioBuffer<float>&, juce::int64 position, int n)>& readInput,
                 const std::function<void (const juce::AudioBuffer<float>&, int start, int n)>& writeOutput,
                 const std::function<bool()>& shouldStop = {});

private:
    juce::AudioProcessor& engine;
    int blockSize;
    int latency = 0;
    juce::AudioBuffer<float> buffer;
};

/** Accumulates the output's peak and the correlation meter's measurement of each consecutive
    window (the processor's own meter code, without its smoothing over time). */
class OutputStatistics
{
public:
    explicit OutputStatistics (double sampleRate);
    ~OutputStatistics();
    void add (const juce::AudioBuffer<float>& buffer, int start, int n);
    float peak() const noexcept     { return peakLevel; }
    float meanCorrelation() const noexcept;

private:
    struct Meter;
    std::unique_ptr<Meter> meter;
    int windowLength;
    int filled = 0;
    bool windowAudible = false;
    double correlationSum = 0.0;
    int windows = 0;
    float peakLevel = 0.0f;
};

/** Renders one file into target (through a temporary file renamed when complete). */
juce::Result renderFile (const Options& options, const juce::File& input, const juce::File& target,
                         Summary& summary, const std::function<void (double progress, double speed)>& onProgress,
                         const std::function<bool()>& shouldStop);

/** The output file for an input: -o, or beside the input with a name saying what was done. */
juce::File outputFileFor (const Options& options, const juce::File& input);

} // namespace lumora::render
