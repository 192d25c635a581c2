// lumora-live: Lumora on the desktop's own audio. A PipeWire sink named "Lumora" that lifts or
// removes the centre of whatever plays into it and plays the result on. See helpText().

#include "LiveSink.h"
#include "ParameterOptions.h"

#include <iostream>

namespace
{
    // The option and key lists come from the parameter helpers, so the text follows the parameter
    // table.
    juce::String helpText()
    {
        return juce::String (R"(NAME
    lumora-live - lift or remove the centre of whatever the desktop plays, through PipeWire

SYNOPSIS
    lumora-live [--preset NAME] [--mix VALUE] [--hpf FREQUENCY] [--lpf FREQUENCY] [--output DB]
                [--bypass] [--target NODE] [--make-default] [--name NAME]
    lumora-live --version

DESCRIPTION
    Adds a virtual stereo output device, "Lumora", to the PipeWire graph. Whatever plays into it
    runs through Lumora's processor, on PipeWire's real-time thread at the graph's rate and block
    size, and plays on to the default output (or NODE). Desktop settings, wpctl and pactl list it
    like any output; choose it for one application, or make it the default.

    Lumora adds its latency (4095 samples at 44.1 or 48 kHz, about 85 ms) and reports it to
    PipeWire, so players that compensate keep picture and sound together.

OPTIONS
)") + lumora::parameterOptionsHelp() + R"(    --target NODE     Play to this node (its node.name or id) instead of the default output.
    --make-default    Make "Lumora" the default output while it runs; the previous default is
                      given back when it stops.
    --name NAME       The sink's node name (default Lumora), to run more than one.
    --version         The version.
    -h, --help        This text.

LIVE CONTROL
    While it runs, its controls are the sink's properties:
        pw-cli set-param Lumora Props '{ params = [ "lumora:mix" -100 ] }'
        pw-cli set-param Lumora Props '{ params = [ "lumora:hpf" "150 Hz" "lumora:output" 3 ] }'
    Keys, each a number or text as the options above read it (a switch true or false):
        )" + lumora::parameterKeysText ("lumora:") + R"(.
    pw-cli enum-params Lumora Props shows the present values and what each key does. Each change
    is printed.

SIGNALS
    SIGINT (Ctrl-C), SIGTERM and SIGHUP remove the sink and give the default output back.

EXIT STATUS
    0 when stopped by a signal; 1 when PipeWire cannot be reached or ends; 2 for a command line
    that cannot be read.
)";
    }

    // Writes to stderr and returns the code, so main can return it directly.
    int fail (const juce::String& message, int code)
    {
        std::cerr << "lumora-live: " << message << std::endl;
        return code;
    }
}

// Reads the whole command line before any JUCE or PipeWire setup; a bad argument exits with 2 and
// nothing is started.
int main (int argc, char** argv)
{
    using namespace lumora;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    live::SinkOptions sinkOptions;
    ParameterSettings settings;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Checked only for --target and --name, the two options here that take a value.
        const bool hasValue = i + 1 < args.size();

        // Help and version exit at once, even if later arguments could not be read.
        if (arg == "-h" || arg == "--help")
        {
            std::cout << helpText();
            return 0;
        }

        if (arg == "--version")
        {
            std::cout << "lumora-live " TALVEN_PRODUCT_VERSION << std::endl;
            return 0;
        }

        if (arg == "--make-default")
        {
            sinkOptions.makeDefault = true;
            continue;
        }

        // A value means the argument was one of the parameter options; an error result carries the
        // reason.
        if (auto read = readParameterOption (args, i, settings); read.has_value())
        {
            if (read->failed())
                return fail (read->getErrorMessage(), 2);

            continue;
        }

        // Anything left that is not --target or --name is unknown.
        if (arg != "--target" && arg != "--name")
            return fail ("unknown option " + arg + " (see --help)", 2);

        if (! hasValue)
            return fail (arg + " needs a value", 2);

        // Consumes the value, so the loop resumes after it.
        const auto value = args[++i];

        if (arg == "--target")
        {
            sinkOptions.target = value.toStdString();
        }
        else if (arg == "--name")
        {
            // The name becomes the sink's node name and part of the output's; empty, spaced,
            // quoted or backslashed names are refused with exit code 2.
            if (value.isEmpty() || value.containsAnyOf ("\"\\ "))
                return fail ("--name takes a node name without spaces or quotes, not \"" + value + "\"", 2);

            sinkOptions.name = value.toStdString();
        }
    }

    // Declared before the engine, so it is destroyed after the engine.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;   // the processor's parameters live on a message thread: this one
    live::LiveEngine engine;

    // Only parameters given on the command line are set, as text through the same path live
    // control uses; a note is printed when a value was limited.
    for (const auto* parameter : ParameterTable::all)
        if (const auto text = settings.textFor (*parameter); text.has_value())
            if (const auto note = engine.set (*parameter, *text); note.isNotEmpty())
                std::cout << "lumora-live: note: " << note << std::endl;

    // Blocks until the sink stops; its result is the exit status.
    return live::LiveSink (engine, sinkOptions).run();
}
