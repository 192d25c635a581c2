// lumora-live: Lumora on the desktop's own audio. A PipeWire sink named "Lumora" that lifts or
// removes the centre of whatever plays into it and plays the result on. See helpText().

#include "LiveSink.h"
#include "Processor.h"

#include <iostream>

namespace
{
    juce::String helpText()
    {
        return R"(NAME
    lumora-live - lift or remove the centre of whatever the desktop plays, through PipeWire

SYNOPSIS
    lumora-live [--mix VALUE] [--hpf FREQUENCY] [--lpf FREQUENCY] [--output DB]
                [--target NODE] [--make-default] [--name NAME]

DESCRIPTION
    Adds a virtual stereo output device, "Lumora", to the PipeWire graph. Whatever plays into it
    runs through Lumora's processor, on PipeWire's real-time thread at the graph's rate and block
    size, and plays on to the default output (or NODE). Desktop settings, wpctl and pactl list it
    like any output; choose it for one application, or make it the default.

    Lumora adds its latency (4095 samples at 44.1 or 48 kHz, about 85 ms) and reports it to
    PipeWire, so players that compensate keep picture and sound together.

OPTIONS
    --mix VALUE       -100 (centre removed, for singing along) ... 0 (untouched) ... 100 (centre
                      only: the dialogue or the voice). Default 0.
    --hpf FREQUENCY   High-pass on the centre, 25 Hz ... 16 kHz, or off (the default).
    --lpf FREQUENCY   Low-pass on the centre, 25 Hz ... 16 kHz, or off (the default).
    --output DB       Output gain, -12 ... 12 dB. Default 0.
    --target NODE     Play to this node (its node.name or id) instead of the default output.
    --make-default    Make "Lumora" the default output while it runs; the previous default is
                      given back when it stops.
    --name NAME       The sink's node name (default Lumora), to run more than one.
    -h, --help        This text.

LIVE CONTROL
    While it runs, its controls are the sink's properties:
        pw-cli set-param Lumora Props '{ params = [ "lumora:mix" -100 ] }'
        pw-cli set-param Lumora Props '{ params = [ "lumora:hpf" "150 Hz" "lumora:output" 3 ] }'
    Keys: lumora:mix, lumora:hpf, lumora:lpf, lumora:output (numbers, or text as the options
    above read it) and lumora:bypass (true or false). pw-cli enum-params Lumora Props shows the
    present values. Each change is printed.

SIGNALS
    SIGINT (Ctrl-C), SIGTERM and SIGHUP remove the sink and give the default output back.

EXIT STATUS
    0 when stopped by a signal; 1 when PipeWire cannot be reached or ends; 2 for a command line
    that cannot be read.
)";
    }

    int fail (const juce::String& message, int code)
    {
        std::cerr << "lumora-live: " << message << std::endl;
        return code;
    }
}

int main (int argc, char** argv)
{
    using namespace lumora;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    live::SinkOptions sinkOptions;
    std::vector<std::pair<juce::String, juce::String>> settings;   // key, text

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();

        if (arg == "-h" || arg == "--help")
        {
            std::cout << helpText();
            return 0;
        }

        if (arg == "--make-default")
        {
            sinkOptions.makeDefault = true;
            continue;
        }

        if (arg != "--mix" && arg != "--hpf" && arg != "--lpf" && arg != "--output" && arg != "--target" && arg != "--name")
            return fail ("unknown option " + arg + " (see --help)", 2);

        if (! hasValue)
            return fail (arg + " needs a value", 2);

        const auto value = args[++i];

        if (arg == "--target")
        {
            sinkOptions.target = value.toStdString();
        }
        else if (arg == "--name")
        {
            if (value.isEmpty() || value.containsAnyOf ("\"\\ "))
                return fail ("--name takes a node name without spaces or quotes, not \"" + value + "\"", 2);

            sinkOptions.name = value.toStdString();
        }
        else
        {
            const auto key = arg.substring (2);
            const auto id = key.toUpperCase();

            if (! LumoraAudioProcessor::canReadText (id, value))
                return fail ("cannot read " + arg + " \"" + value + "\" (" + LumoraAudioProcessor::readableTextHint (id) + ")", 2);

            settings.emplace_back (key, value);
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;   // the processor's parameters live on a message thread: this one
    live::LiveEngine engine;

    for (const auto& [key, text] : settings)
        if (const auto note = engine.set (key, text); note.isNotEmpty())
            std::cout << "lumora-live: note: " << note << std::endl;

    return live::LiveSink (engine, sinkOptions).run();
}
