/*
 * Reads the application's command line into AppOptions and supplies its help text. Each argument
 * is first offered to the shared parameter reader. What the reader does not take is a file, a flag
 * or an unknown option, and everything after -- is a file. Two combinations are refused once all
 * arguments have been read.
 */
#include "AppOptions.h"

#include "AudioFiles.h"

namespace lumora::app
{

juce::Result parseAppOptions (const juce::StringArray& args, AppOptions& options)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! optionsEnded)
            if (auto read = readParameterOption (args, i, options.parameters); read.has_value())
            {
                if (read->failed())
                    return *read;

                continue;
            }

        // A desktop launcher may hand over file:// URIs.
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
            options.files.add (arg.startsWith ("file://") ? juce::URL (arg).getLocalFile() : cwd.getChildFile (arg));
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--play")
            options.play = true;
        else if (arg == "--live")
            options.liveInput = true;
        else if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else
            return juce::Result::fail ("unknown option " + arg + " (see --help)");
    }

    // These checks run even with --help or --version, so --play without a file fails regardless.
    if (options.play && options.files.isEmpty())
        return juce::Result::fail ("--play needs a file to play");

    if (options.play && options.liveInput)
        return juce::Result::fail ("--play plays a file; --live plays the audio input: give one of them");

    return juce::Result::ok();
}

// The container list and the parameter options' help are spliced in from the shared render and
// parameter code, so the text names the same containers and options that code reads.
juce::String appHelpText()
{
    return juce::String (R"(NAME
    lumora - open a song, hear its centre or its karaoke version, export what you hear

SYNOPSIS
    lumora [OPTIONS] [--] [FILE...]

DESCRIPTION
    Lumora's window: the plug-in's controls (Mix, HPF, LPF, Output, Bypass) over an overview of
    the open file, with play, loop and export. Mix -100 removes the centre (the lead voice of most
    songs: a karaoke version), 0 leaves the song untouched, 100 keeps only the centre (an
    acapella, or the dialogue of a film). The overview shows the file's level and, in green, what
    Lumora takes for centre, so you can see where the voice is before you listen.

    Files open from the command line, by dropping them on the window or with File > Open (Ctrl+O);
    the first is played, the others go to File > Recent. Lumora reads
    )" + lumora::render::containerTitlesText() + R"(, as lumora-render does,
    and refuses a damaged file with the same one-line reason. Playback runs through Lumora on the system's default audio output; the
    controls act while it plays. File > Export (Ctrl+E) writes what you hear, the centre, the
    centre removed or both, exactly as lumora-render writes them with the same settings.

    Keys: Space plays or pauses, Home goes back to the start, L loops, Ctrl+O opens, Ctrl+E
    exports, Ctrl+Z and Ctrl+Y undo and redo a control's change, Ctrl+Q quits; Tab moves between
    the controls, and on the overview the arrow keys move 5 s and Page Up and Down a tenth.

    The settings, the last folder, the window's place and the recent files are kept in
    $XDG_CONFIG_HOME/lumora/lumora.settings (~/.config/lumora/lumora.settings).

OPTIONS
)") + parameterOptionsHelp() + R"(    --play            Start playing the (first) file at once.
    --live            Run the audio input through Lumora instead of a file (also in the
                      Audio settings); off by default, as a microphone near the speakers
                      would feed back.
    --version         The version.
    -h, --help        This text.

EXIT STATUS
    0 when the window was closed; 2 for a command line that cannot be read.
)";
}

} // namespace lumora::app
