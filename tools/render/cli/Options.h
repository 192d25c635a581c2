#pragma once

#include <juce_core/juce_core.h>

#include "AudioFiles.h"
#include "ParameterOptions.h"
#include "RefinedCentreExtractor.h"

namespace lumora::render
{

/** What the command line asks for. Parameter values stay as typed: they are read by the
    parameters' own text conversions, as a host's text fields are. */
struct Options
{
    juce::Array<juce::File> inputs;
    juce::File output;                              // -o: a file for one input, or a folder
    bool outputIsFolder = false;                    // -o names a folder (it exists, or ends in /)
    ParameterSettings parameters;                   // --mix, --hpf, --lpf, --output, --bypass
    bool stems = false;                             // --stems: the centre and the rest, in one pass
    bool refined = false;                           // --method refined: the offline estimate of the centre
    double centreWidth = RefinedCentreExtractor::clearlyPanned;  // --centre-width, as |gL − gR|
    double centreLeftShare = 0.5;                   // --pan: the left share of the part taken as the centre
    int blockSize = 512;
    std::optional<juce::String> bits;               // --bits; otherwise the input's sample format
    const Container* format = nullptr;              // --format; otherwise the input's container
    bool force = false;
    int jobs = 0;                                   // --jobs; 0: one per core
    juce::File plugin;                              // --plugin: render through a built bundle
    bool demo = false;                              // --demo, or no arguments at all
    juce::File demoFolder;                          // where the demo writes
    bool help = false;
    bool version = false;                          // --version
};

/** Parses arguments (without the program name); a failed result names what is wrong. */
juce::Result parseOptions (const juce::StringArray& args, Options& options);

/** The text of --help (also the manual page). */
juce::String helpText();

} // namespace lumora::render
