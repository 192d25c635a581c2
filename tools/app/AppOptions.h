#pragma once

#include "ParameterOptions.h"

namespace lumora::app
{

/** What the application's command line asks for: the files to open, the parameters read as
    lumora-render reads them (--preset, --mix, --hpf, --lpf, --output, --bypass), and --play. */
struct AppOptions
{
    juce::Array<juce::File> files;
    ParameterSettings parameters;
    bool play = false;
    bool liveInput = false;
    bool help = false;
    bool version = false;
};

/** Parses arguments (without the program name); a failed result says what is wrong in one line. */
juce::Result parseAppOptions (const juce::StringArray& args, AppOptions& options);

/** The text of --help (also the manual page). */
juce::String appHelpText();

} // namespace lumora::app
