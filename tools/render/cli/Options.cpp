#include "Options.h"


namespace lumora::render
{

juce::Result parseOptions (const juce::StringArray& args, Options& options)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    bool optionsEnded = false;
    bool demoFolderGiven = false;

    if (args.isEmpty())
        options.demo = true;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        auto value = [&] (juce::String& out) -> juce::Result
        {
            if (i + 1 >= args.size())
                return juce::Result::fail (arg + " needs a value");

            out = args[++i];
            return juce::Result::ok();
        };

        juce::String text;

        if (! optionsEnded)
            if (auto read = readParameterOption (args, i, options.parameters); read.has_value())
            {
                if (read->failed())
                    return *read;

                continue;
            }

        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            options.inputs.add (cwd.getChildFile (arg));
        }
        else if (arg == "--")
        {
            optionsEnded = true;
        }
        else if (arg == "-h" || arg == "--help")
        {
            options.help = true;
        }
        else if (arg == "--version")
        {
            options.version = true;
        }
        else if (arg == "--stems")
        {
            options.stems = true;
        }
        else if (arg == "--method")
        {
            if (auto r = value (text); r.failed())
                return r;

            if (text != "rule" && text != "refined")
                return juce::Result::fail ("--method takes rule or refined, not \"" + text + "\"");

            options.refined = text == "refined";
        }
        else if (arg == "--block" || arg == "--jobs")
        {
            if (auto r = value (text); r.failed())
                return r;

            const int limit = arg == "--block" ? 65536 : 1024;
            const int number = text.getIntValue();

            if (! text.containsOnly ("0123456789") || text.isEmpty() || number < 1 || number > limit)
                return juce::Result::fail (arg + " takes a whole number from 1 to " + juce::String (limit) + ", not \"" + text + "\"");

            (arg == "--block" ? options.blockSize : options.jobs) = number;
        }
        else if (arg == "--bits")
        {
            if (auto r = value (text); r.failed())
                return r;

            if (sampleFormatForBits (text, *containerNamed ("wav")) == 0)
                return juce::Result::fail ("--bits takes 8, 16, 24, 32, 32f or 64f, not \"" + text + "\"");

            options.bits = text;
        }
        else if (arg == "--format")
        {
            if (auto r = value (text); r.failed())
                return r;

            options.format = containerNamed (text);

            if (options.format == nullptr)
                return juce::Result::fail ("--format takes " + containerNamesText() + ", not \"" + text + "\"");
        }
        else if (arg == "-o")
        {
            if (auto r = value (text); r.failed())
                return r;

            options.output = cwd.getChildFile (text);
            options.outputIsFolder = text.endsWith ("/") || options.output.isDirectory();
        }
        else if (arg == "--force")
        {
            options.force = true;
        }
        else if (arg == "--plugin")
        {
            if (auto r = value (text); r.failed())
                return r;

            options.plugin = cwd.getChildFile (text);
        }
        else if (arg == "--demo")
        {
            options.demo = true;
        }
        else if (arg == "--demo-folder")
        {
            if (auto r = value (text); r.failed())
                return r;

            options.demoFolder = cwd.getChildFile (text);
            options.demo = demoFolderGiven = true;
        }
        else
        {
            return juce::Result::fail ("unknown option " + arg + " (see --help)");
        }
    }

    if (options.help || options.version)
        return juce::Result::ok();

    if (options.demo && ! options.inputs.isEmpty())
        return juce::Result::fail (juce::String (demoFolderGiven ? "--demo-folder" : "--demo") + " takes no input files");

    if (! options.demo && options.inputs.isEmpty())
        return juce::Result::fail ("no input files (see --help; lumora-render alone, or with --demo, renders the demo)");

    const bool bypassGiven = options.parameters[ParameterTable::bypass].has_value();

    if (options.stems && (options.parameters[ParameterTable::mix].has_value() || bypassGiven))
        return juce::Result::fail ("--stems writes both mix 100 and mix -100: leave out " + juce::String (bypassGiven ? "--bypass" : "--mix"));

    if (options.stems && options.plugin != juce::File())
        return juce::Result::fail ("--stems runs the built-in processor once for both stems; it cannot be combined with --plugin");

    if (options.refined && options.plugin != juce::File())
        return juce::Result::fail ("--method refined runs in this program only; it cannot be combined with --plugin");

    if (options.output != juce::File() && ! options.outputIsFolder)
    {
        if (options.inputs.size() > 1 || options.stems)
            return juce::Result::fail ("-o names a file, but " + juce::String (options.stems ? "--stems writes two" : juce::String (options.inputs.size()) + " inputs make as many")
                                       + ": give a folder (ending in /)");

        const auto* named = containerForFile (options.output);

        if (named == nullptr)
            return juce::Result::fail ("-o " + options.output.getFileName() + ": write .wav, .rf64, .w64, .aiff, .flac, .ogg, .opus or .mp3, or give a folder (ending in /)");

        if (options.format != nullptr && options.format != named)
            return juce::Result::fail ("-o names a ." + options.output.getFileExtension().substring (1) + " file, but --format says " + options.format->name);
    }

    return juce::Result::ok();
}

juce::String helpText()
{
    return juce::String (R"(NAME
    lumora-render - extract or remove the centre of stereo audio files with Lumora

SYNOPSIS
    lumora-render [OPTIONS] [--] INPUT...
    lumora-render [--demo] [--demo-folder FOLDER]

DESCRIPTION
    Runs each stereo INPUT through Lumora exactly as a host would and writes the result beside it
    (or where -o says). The output has the input's length, rate, container and sample format, and
    is aligned with it sample for sample: Lumora's latency is compensated.

    With no arguments at all, or with --demo, renders a built-in demo: a short synthesised stereo
    mix, written as its centre (mix 100) and its karaoke version (mix -100), with a report of where
    each part of the mix went.

    Parameter values are read as the host's text fields read them ("120 Hz", 2.5k, off, -6); a
    value outside a parameter's range is limited to it, as a host does, with a note of the value
    used.

OPTIONS
)") + parameterOptionsHelp() + R"(    --stems           Write both NAME.centre.EXT (mix 100) and NAME.without-centre.EXT
                      (mix -100) from one pass; the two add up to the input.
    --method M        How the centre is found. rule (the default): the plug-in's own per-bin
                      rule, sample for sample what the plug-in plays. refined: an offline
                      estimate that also looks a few seconds either side of each moment,
                      learns per frequency how the parts that are not centre are panned and
                      cancels them; cleaner stems (see the README's table), files only. The
                      filters, mix and output gain act on either in the same way.
    --block N         Samples per processing call, 1 ... 65536. Default 512.
    --bits B          Output samples: 8, 16, 24, 32 (integer), 32f or 64f (float).
                      Default: the input's.
    --format F        Output container: )" + containerNamesText() + R"(.
                      Default: the input's. Large WAV outputs become RF64 past 4 GB.
    -o PATH           Output file (one input) or folder (one that exists, or a path ending in
                      /, which is created). Default: beside each input, named NAME.centre.EXT
                      (mix above 0), NAME.without-centre.EXT (below 0) or NAME.lumora.EXT.
    --force           Replace existing output files. An input is never replaced.
    --jobs N          Render N files at once. Default: one per processor core.
    --plugin BUNDLE   Render through a built Lumora.vst3 or Lumora.lv2 bundle, loaded as a host
                      loads it, instead of the processor built into this program (one file at
                      a time).
    --demo            Render the demo.
    --demo-folder F   Where the demo writes (default: ./lumora-demo).
    --                Everything after it is an input, even if it starts with -.
    --version         The version.
    -h, --help        This text.

FILES
    Reads )" + containerTitlesText() + R"(; writes the same (MP3 where the
    installed libsndfile can encode it). Inputs must be stereo. A file that ends before its header
    says, or that cannot be decoded, is an error and gives no output. Each output is written as an
    unnamed file in its folder and linked in under its name only when complete and on disk: an
    error, a signal or a power cut leaves no partial or hidden file behind.

EXIT STATUS
    0 when every input was rendered; 1 when any failed (each failure is one line on standard
    error); 2 for a command line that cannot be read; 128 + the signal's number when stopped by
    SIGINT (130), SIGTERM (143), SIGHUP (129), SIGQUIT (131) or SIGPIPE (141).
)";
}

} // namespace lumora::render
