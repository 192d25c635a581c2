#pragma once

#include <juce_core/juce_core.h>

#include "AudioFiles.h"

namespace lumora::render
{

/** What the command line asks for. Parameter values stay as typed: they are read by the
    parameters' own text conversions, as a host's text fields are. */
struct Options
{
    juce::Array<juce::File> inputs;
    juce::File output;                              // -o: a file for one input, or a folder
    std::optional<juce::String> hpf, lpf, mix, outputGain;
    bool bypass = false;
    int blockSize = 512;
    std::optional<SampleFormat> sampleFormat;       // --bits; otherwise the input's
    bool force = false;
    juce::File plugin;                              // --plugin: render through a built bundle
    juce::File demoFolder;                          // where the demo writes, with no inputs
    bool help = false;
};

/** Parses arguments (without the program name); a failed result names what is wrong. */
juce::Result parseOptions (const juce::StringArray& args, Options& options);

/** The text of --help. */
juce::String helpText();

/** A parameter text that its parameter can read: "off" or a number for the corners, a leading
    number for mix and output. (The conversions themselves read anything, as 0.) */
bool isReadableParameterText (const juce::String& id, const juce::String& text);

} // namespace lumora::render
