#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

class LumoraAudioProcessor;

namespace lumora::live
{

/** Lumora's processor as the live sink runs it: prepared and set on the main thread, fed on the
    graph's real-time thread. Blocks of any length go through (the processor takes a longer one
    than it was prepared for in pieces), so only a new rate needs preparing again. */
class LiveEngine
{
public:
    LiveEngine();
    ~LiveEngine();

    /** Main thread, while process() cannot run. */
    void prepare (double sampleRate, int maximumBlockSize);
    bool isPrepared() const noexcept    { return preparedRate > 0.0; }
    double getSampleRate() const noexcept { return preparedRate; }
    int getLatencySamples() const;

    /** Real-time thread: n samples of the two inputs into the two outputs (which may be the
        inputs). Allocates nothing, takes no lock. */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;

    /** Main thread: sets a parameter from text as a host's text field reads it ("2.5k", "off",
        "-6") or from a number, limited to its range as a host limits it. Returns a note when
        the value was limited, else an empty string. */
    juce::String set (const ParameterTable::Definition&, const juce::String& text);
    juce::String set (const ParameterTable::Definition&, float plainValue);

    /** Main thread: a parameter's present plain value. */
    float get (const ParameterTable::Definition&) const;
    juce::String describe() const;   // "Mix 60 %, HPF 150 Hz, ..." as the parameters show them

private:
    juce::RangedAudioParameter& parameterFor (const ParameterTable::Definition&) const;
    juce::String setLimited (const ParameterTable::Definition&, float plainValue, const juce::String& shown);

    std::unique_ptr<LumoraAudioProcessor> processor;
    juce::MidiBuffer noMidi;
    double preparedRate = 0.0;
};

} // namespace lumora::live
