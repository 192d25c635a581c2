/*
 * Reads the command line into Options in one pass and also holds the help text. Parameter values
 * are kept as typed; they are only checked for whether they start in a readable way. Each option
 * that needs a value consumes the following argument. Anything else that does not start with "-",
 * and a lone "-", is taken as an input path resolved against the working directory. After the
 * loop, a cross-check rejects an -o that is not a folder when there are several inputs.
 */
#include "Options.h"

namespace lumora::render
{

bool isReadableParameterText (const juce::String& id, const juce::String& text)
{
    // The corner frequencies accept any text with "off" or a digit anywhere in it, such as "120
    // Hz", "2.5k" or "OFF".
    if (id == "HPF" || id == "LPF")
        return text.containsIgnoreCase ("off") || text.containsAnyOf ("0123456789");

    // Other values must start, after leading spaces, with an optional sign, then an optional
    // point, then a digit. "-3", "+.5" and " 12dB" pass; "dB3", "-" and an empty text fail, the
    // last because the terminator is not a digit.
    auto cursor = text.trimStart().getCharPointer();

    if (*cursor == '-' || *cursor == '+')
        ++cursor;

    if (*cursor == '.')
        ++cursor;

    return cursor.isDigit();
}

juce::Result parseOptions (const juce::StringArray& args, Options& options)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Advances i past the consumed value, so that the value is never also read as an input or
        // an option. It fails when the option is the last argument.
        auto value = [&] (juce::String& out) -> juce::Result
        {
            if (i + 1 >= args.size())
                return juce::Result::fail (arg + " needs a value");

            out = args[++i];
            return juce::Result::ok();
        };

        juce::String text;

        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
        }
        else if (arg == "--hpf" || arg == "--lpf" || arg == "--mix" || arg == "--output")
        {
            if (auto r = value (text); r.failed())
                return r;

            // Builds the parameter ID from the option name, for example "--mix" becomes "MIX".
            const auto id = arg == "--output" ? juce::String ("OUTPUT") : arg.substring (2).toUpperCase();

            if (! isReadableParameterText (id, text))
                return juce::Result::fail ("cannot read " + arg + " \"" + text + "\""
                                           + (id == "HPF" || id == "LPF" ? " (a frequency such as 120 Hz or 2.5k, or off)"
                                                                          : " (a number)"));

            (id == "HPF" ? options.hpf : id == "LPF" ? options.lpf : id == "MIX" ? options.mix : options.outputGain) = text;
        }
        else if (arg == "--bypass")
        {
            options.bypass = true;
        }
        else if (arg == "--block")
        {
            if (auto r = value (text); r.failed())
                return r;

            // getIntValue reads only leading digits, so the check below also requires the text to
            // be digits only. "512x", "-1" and "1e3" are rejected, while "0512" is accepted as
            // 512.
            options.blockSize = text.getIntValue();

            if (! text.containsOnly ("0123456789") || options.blockSize < 1 || options.blockSize > 65536)
                return juce::Result::fail ("--block takes a whole number of samples from 1 to 65536, not \"" + text + "\"");
        }
        else if (arg == "--bits")
        {
            if (auto r = value (text); r.failed())
                return r;

            // "32" means integer samples; "32f" and "float" mean 32-bit float.
            if (text == "16" || text == "24" || text == "32")
                options.sampleFormat = SampleFormat { text.getIntValue(), false };
            else if (text == "32f" || text == "float")
                options.sampleFormat = SampleFormat { 32, true };
            else
                return juce::Result::fail ("--bits takes 16, 24, 32 or 32f, not \"" + text + "\"");
        }
        else if (arg == "-o")
        {
            if (auto r = value (text); r.failed())
                return r;

            // Relative paths are resolved against the working directory here, at parse time.
            options.output = cwd.getChildFile (text);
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
        else if (arg == "--demo-folder")
        {
            if (auto r = value (text); r.failed())
                return r;

            options.demoFolder = cwd.getChildFile (text);
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            // A lone "-" is excluded above, so it falls through to the inputs.
            return juce::Result::fail ("unknown option " + arg + " (see --help)");
        }
        else
        {
            // Inputs are kept in the order given; a path given twice is kept twice.
            options.inputs.add (cwd.getChildFile (arg));
        }
    }

    // An -o that does not exist yet is not a directory, so with several inputs the folder must
    // already exist.
    if (options.inputs.size() > 1 && options.output != juce::File() && ! options.output.isDirectory())
        return juce::Result::fail ("-o names a file, but there are " + juce::String (options.inputs.size())
                                   + " inputs: give a folder, or one input");

    return juce::Result::ok();
}

juce::String helpText()
{
    // A raw string, so its line breaks and indentation print exactly as written here.
    return R"(NAME
    lumora-render - extract or remove the centre of stereo audio files with Lumora

SYNOPSIS
    lumora-render [OPTIONS] INPUT...
    lumora-render [--demo-folder FOLDER]

DESCRIPTION
    Runs each stereo INPUT through Lumora exactly as a host would and writes the result beside it
    (or where -o says). The output has the input's length, rate and sample format, and is aligned
    with it sample for sample: Lumora's latency is compensated.

    With no INPUT, renders a built-in demo: a short synthesised stereo mix, written as its centre
    (mix 100) and its karaoke version (mix -100), with a report of where each part of the mix went.

    Parameter values are read as the host's text fields read them.

OPTIONS
    --mix VALUE       -100 (centre removed) ... 0 (untouched) ... 100 (centre only). Default 0.
    --hpf FREQUENCY   High-pass on the centre, 25 Hz ... 16 kHz, or off (the default).
                      e.g. "120 Hz", 2.5k, off
    --lpf FREQUENCY   Low-pass on the centre, 25 Hz ... 16 kHz, or off (the default).
    --output DB       Output gain, -12 ... 12 dB. Default 0.
    --bypass          Switch the effect out (the output is the input).
    --block N         Samples per processing call, 1 ... 65536. Default 512.
    --bits B          Output sample format: 16, 24, 32 (integer) or 32f (float).
                      Default: the input's. AIFF and FLAC outputs are 16- or 24-bit.
    -o PATH           Output file (one input) or folder. Default: beside each input, named
                      NAME.centre.EXT (mix above 0), NAME.without-centre.EXT (below 0) or
                      NAME.lumora.EXT.
    --force           Replace an existing output file. An input is never replaced.
    --plugin BUNDLE   Render through a built Lumora.vst3 or Lumora.lv2 bundle, loaded as a host
                      loads it, instead of the processor built into this program.
    --demo-folder F   Where the demo writes (default: ./lumora-demo).
    -h, --help        This text.

FILES
    Reads and writes WAV, AIFF and FLAC. Inputs must be stereo. Each output is written to a
    temporary file beside it and renamed only when complete: a failure or Ctrl-C leaves no
    half-written file.

EXIT STATUS
    0 when every input was rendered; 1 when any failed (each failure is one line on standard
    error); 2 for a command line that cannot be read; 130 when interrupted.
)";
}

} // namespace lumora::render
