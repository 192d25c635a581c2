/*
 * Turns the command line into an Options value and then checks that the options fit together.
 * parseOptions walks the arguments once. Before "--", each argument is offered first to
 * readParameterOption, then matched against the flag table (switches set through a pointer to a
 * bool member) and the value-option table (each entry consumes the next argument and converts it).
 * Anything else becomes an input file. The first failure stops parsing, and checkCombination
 * judges the whole only once every argument has been read. The pan-position and level-difference
 * readers both produce a left share, which levelDifferenceOf and panPositionText turn back into
 * text for error messages.
 */
#include "Options.h"

#include <cmath>

namespace lumora::render
{

namespace
{
    /** The options that switch something on. */
    struct Flag
    {
        const char* name;
        // A pointer to a bool member, so one loop sets any flag; -h and --help share
        // &Options::help.
        bool Options::* field;
    };

    constexpr Flag flags[] {
        { "-h", &Options::help }, { "--help", &Options::help }, { "--version", &Options::version },
        { "--stems", &Options::stems }, { "--force", &Options::force }, { "--demo", &Options::demo },
    };

    /** The options that take a value: each reads it into the options, or says why it cannot. */
    struct ValueOption
    {
        const char* name;
        // Receives the option's name for messages, its value, and the working directory for paths.
        // The table's captureless lambdas convert to this pointer type.
        juce::Result (*read) (const juce::String& name, const juce::String& text, const juce::File& cwd, Options& options);
    };

    juce::Result wholeNumber (const juce::String& name, const juce::String& text, int limit, int& out)
    {
        const int number = text.getIntValue();

        // The digits-only test rejects "-5", "+5", "1.5" and "12ab" before the range is checked,
        // and the explicit emptiness test rejects "". For example, "600" with limit 1024 passes
        // and "0" fails.
        if (! text.containsOnly ("0123456789") || text.isEmpty() || number < 1 || number > limit)
            return juce::Result::fail (name + " takes a whole number from 1 to " + juce::String (limit) + ", not \"" + text + "\"");

        out = number;
        return juce::Result::ok();
    }

    bool isPlainNumber (const juce::String& text)
    {
        // indexOf equals lastIndexOf only when there is no point (both -1) or exactly one. With no
        // sign or exponent allowed, negatives never pass.
        return text.isNotEmpty() && text.containsOnly ("0123456789.") && text.indexOf (".") == text.lastIndexOf (".");
    }

    /** A pan position as "60/40" (left/right shares of a part's level that add up to 100) into
        the left share. */
    bool readPanPosition (const juce::String& text, double& leftShare)
    {
        const auto left = text.upToFirstOccurrenceOf ("/", false, false).trim();
        const auto right = text.fromFirstOccurrenceOf ("/", false, false).trim();

        // "60/40" splits into "60" and "40", which sum to 100, so leftShare becomes 0.6. "60/50"
        // fails on the sum, "60.5/39.5" passes, and "60/40/0" fails because "40/0" is not a plain
        // number. A text without "/" is rejected even though upToFirstOccurrenceOf returns all of
        // it.
        if (! text.contains ("/") || ! isPlainNumber (left) || ! isPlainNumber (right)
            || std::abs (left.getDoubleValue() + right.getDoubleValue() - 100.0) > 1.0e-6)
            return false;

        leftShare = left.getDoubleValue() / 100.0;
        return true;
    }

    /** A level difference between the channels as "3.5dB" or "3.5 dB" into the louder channel's
        share of the part's level: 3.5 dB is about 60/40. */
    bool readLevelDifference (const juce::String& text, double& louderShare)
    {
        if (! text.endsWithIgnoreCase ("dB"))
            return false;

        const auto number = text.dropLastCharacters (2).trim();

        if (! isPlainNumber (number))
            return false;

        // For "3.5 dB", the ratio is 10^(3.5/20) ≈ 1.496 and louderShare ≈ 1.496/2.496 ≈ 0.599. 0
        // dB gives 0.5. Since the number has no sign, the share is never below 0.5.
        const double ratio = std::pow (10.0, number.getDoubleValue() / 20.0);
        louderShare = ratio / (1.0 + ratio);
        return true;
    }

    double levelDifferenceOf (double leftShare)
    {
        // The inverse of readLevelDifference: 0.6 gives 20·log10(1.5) ≈ 3.52 dB. leftShare must
        // lie strictly between 0 and 1.
        return 20.0 * std::log10 (leftShare / (1.0 - leftShare));
    }

    juce::String panPositionText (double leftShare)
    {
        const auto left = juce::roundToInt (leftShare * 100.0);
        // The right share is computed as 100 minus the rounded left, so the two always add up to
        // 100: 0.6 gives "60/40".
        return juce::String (left) + "/" + juce::String (100 - left);
    }

    const ValueOption valueOptions[] {
        { "--method", [] (const juce::String&, const juce::String& text, const juce::File&, Options& options)
          {
              // Only these exact, case-sensitive words are accepted.
              if (text != "rule" && text != "refined")
                  return juce::Result::fail ("--method takes rule or refined, not \"" + text + "\"");

              options.refined = text == "refined";
              return juce::Result::ok();
          } },
        { "--centre-width", [] (const juce::String& name, const juce::String& text, const juce::File&, Options& options)
          {
              using R = RefinedCentreExtractor;
              double leftShare = 0.5;

              // Either side: 60/40 and 40/60 are the same width.
              if (readPanPosition (text, leftShare) || readLevelDifference (text, leftShare))
              {
                  // Twice the distance from 0.5, which discards the side: 60/40 and 40/60 both
                  // give 0.2, and "3.5dB" gives about 0.198. A parsed value outside the range
                  // falls through to the same failure as unreadable text.
                  const double panning = std::abs (2.0 * leftShare - 1.0);

                  // The 1e-9 margin lets the ends of the range, typed as text, survive
                  // floating-point rounding.
                  if (panning >= R::narrowestCentre - 1.0e-9 && panning <= R::widestCentre + 1.0e-9)
                  {
                      options.centreWidth = panning;
                      return juce::Result::ok();
                  }
              }

              // The level differences named are the range's, to one decimal inside it.
              const double narrowest = 0.5 + R::narrowestCentre / 2, widest = 0.5 + R::widestCentre / 2;
              // Turns the panning limits back into left shares for the message. Rounding the
              // narrowest limit's level difference up and the widest's down keeps both quoted
              // numbers inside the accepted range, so a value copied from the message is accepted.
              return juce::Result::fail (name + " takes a pan position from " + panPositionText (narrowest) + " to " + panPositionText (widest)
                                         + " or a level difference from " + juce::String (std::ceil (10.0 * levelDifferenceOf (narrowest)) / 10.0, 1)
                                         + " to " + juce::String (std::floor (10.0 * levelDifferenceOf (widest)) / 10.0, 1)
                                         + " dB, not \"" + text + "\"");
          } },
        { "--pan", [] (const juce::String& name, const juce::String& text, const juce::File&, Options& options)
          {
              // Unlike --centre-width, this keeps the side, so 30/70 and 70/30 differ, and it
              // takes no dB form. It writes straight into centreLeftShare, and a failure here ends
              // parseOptions. The margin admits 10/90 and 90/10 despite rounding.
              if (! readPanPosition (text, options.centreLeftShare) || options.centreLeftShare < 0.1 - 1.0e-9
                  || options.centreLeftShare > 0.9 + 1.0e-9)
                  return juce::Result::fail (name + " takes a pan position from 10/90 to 90/10, not \"" + text + "\"");

              return juce::Result::ok();
          } },
        { "--block", [] (const juce::String& name, const juce::String& text, const juce::File&, Options& options)
          { return wholeNumber (name, text, 65536, options.blockSize); } },
        { "--jobs", [] (const juce::String& name, const juce::String& text, const juce::File&, Options& options)
          { return wholeNumber (name, text, 1024, options.jobs); } },
        { "--bits", [] (const juce::String&, const juce::String& text, const juce::File&, Options& options)
          {
              // The text is checked against the WAV container's formats whatever --format says,
              // and it is kept as typed rather than as a format code.
              if (sampleFormatForBits (text, *containerNamed ("wav")) == 0)
                  return juce::Result::fail ("--bits takes " + bitsNamesText() + ", not \"" + text + "\"");

              options.bits = text;
              return juce::Result::ok();
          } },
        { "--format", [] (const juce::String&, const juce::String& text, const juce::File&, Options& options)
          {
              // containerNamed gives null for an unknown name. The result is stored before the
              // test, so a failure leaves format null.
              options.format = containerNamed (text);

              if (options.format == nullptr)
                  return juce::Result::fail ("--format takes " + containerNamesText() + ", not \"" + text + "\"");

              return juce::Result::ok();
          } },
        { "-o", [] (const juce::String&, const juce::String& text, const juce::File& cwd, Options& options)
          {
              options.output = cwd.getChildFile (text);
              // A path is a folder when it ends in "/" or already names a directory, so "-o out/"
              // is a folder even before "out" exists.
              options.outputIsFolder = text.endsWith ("/") || options.output.isDirectory();
              return juce::Result::ok();
          } },
        { "--plugin", [] (const juce::String&, const juce::String& text, const juce::File& cwd, Options& options)
          {
              options.plugin = cwd.getChildFile (text);
              return juce::Result::ok();
          } },
        { "--demo-folder", [] (const juce::String&, const juce::String& text, const juce::File& cwd, Options& options)
          {
              options.demoFolder = cwd.getChildFile (text);
              // --demo-folder also turns the demo on.
              options.demo = true;
              return juce::Result::ok();
          } },
    };

    /** What the options ask for together, once each has been read. */
    juce::Result checkCombination (const Options& options)
    {
        // Help and version skip every other check, whatever else was given.
        if (options.help || options.version)
            return juce::Result::ok();

        if (options.demo && ! options.inputs.isEmpty())
            return juce::Result::fail (juce::String (options.demoFolder != juce::File() ? "--demo-folder" : "--demo") + " takes no input files");

        if (! options.demo && options.inputs.isEmpty())
            return juce::Result::fail ("no input files (see --help; lumora-render alone, or with --demo, renders the demo)");

        const bool bypassGiven = options.parameters[ParameterTable::bypass].has_value();

        if (options.stems && (options.parameters[ParameterTable::mix].has_value() || bypassGiven))
            return juce::Result::fail ("--stems writes both mix 100 and mix -100: leave out " + juce::String (bypassGiven ? "--bypass" : "--mix"));

        if (options.stems && options.plugin != juce::File())
            return juce::Result::fail ("--stems runs the built-in processor once for both stems; it cannot be combined with --plugin");

        // Compares against the default width and the middle (0.5).
        if (! options.refined && (options.centreWidth != RefinedCentreExtractor::clearlyPanned || options.centreLeftShare != 0.5))
            return juce::Result::fail ("--centre-width and --pan set where the refined method's centre is: add --method refined");

        if (options.refined && options.plugin != juce::File())
            return juce::Result::fail ("--method refined runs in this program only; it cannot be combined with --plugin");

        // With no output, or with a folder, the remaining checks do not apply; they concern -o
        // naming a single file.
        if (options.output == juce::File() || options.outputIsFolder)
            return juce::Result::ok();

        if (options.inputs.size() > 1 || options.stems)
            return juce::Result::fail ("-o names a file, but " + juce::String (options.stems ? "--stems writes two" : juce::String (options.inputs.size()) + " inputs make as many")
                                       + ": give a folder (ending in /)");

        // The container is chosen from the file's extension, and null means an extension no
        // container uses.
        const auto* named = containerForFile (options.output);

        if (named == nullptr)
            return juce::Result::fail ("-o " + options.output.getFileName() + ": write " + containerExtensionsText() + ", or give a folder (ending in /)");

        // Only an explicit --format that names a different container conflicts.
        if (options.format != nullptr && options.format != named)
            return juce::Result::fail ("-o names a ." + options.output.getFileExtension().substring (1) + " file, but --format says " + options.format->name);

        return juce::Result::ok();
    }
}

juce::Result parseOptions (const juce::StringArray& args, Options& options)
{
    // Read once, so every relative path on the command line resolves against the same folder.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    bool optionsEnded = false;

    // No arguments at all means the demo. "--demo-folder x" alone also reaches it, through that
    // option.
    if (args.isEmpty())
        options.demo = true;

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

        // Everything after "--", any argument not starting with "-", and "-" alone become inputs.
        // A second "--" therefore becomes an input, because optionsEnded is tested first.
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            options.inputs.add (cwd.getChildFile (arg));
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        const auto flag = std::find_if (std::begin (flags), std::end (flags), [&] (const Flag& f) { return arg == f.name; });

        if (flag != std::end (flags))
        {
            options.*(flag->field) = true;
            continue;
        }

        const auto option = std::find_if (std::begin (valueOptions), std::end (valueOptions), [&] (const ValueOption& o) { return arg == o.name; });

        if (option == std::end (valueOptions))
            return juce::Result::fail ("unknown option " + arg + " (see --help)");

        // The option is last on the line, so there is no value to read.
        if (i + 1 >= args.size())
            return juce::Result::fail (arg + " needs a value");

        // The next argument is taken as the value verbatim, even if it starts with "-": "-o -x"
        // names the output "-x".
        if (auto read = option->read (arg, args[++i], cwd, options); read.failed())
            return read;
    }

    // Combinations are checked only after every argument has been read, so the order of options on
    // the line does not change the outcome.
    return checkCombination (options);
}

juce::String helpText()
{
    // Wrapping the first literal in juce::String makes every + join Strings rather than add to a
    // character pointer.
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
    --centre-width P  With --method refined: how far from the middle a part may be panned and
                      still count as centre. A part panned P (say 60/40) or further is
                      cancelled in full; one within a quarter of that (52.5/47.5) stays in the
                      centre; in between, it is cancelled in part. 52/48 ... 80/20; default
                      60/40. A pan position gives the part's level in each channel: at 60/40
                      one channel is 3.5 dB louder than the other, and P may also be given as
                      that level difference (3.5dB; 0.7dB ... 12dB). Narrow to take parts
                      panned near the middle out (52/48 cancels a part panned 55/45; how much
                      of it still comes through depends on what plays with it: see the
                      README), wide for a fold-down that keeps them (80/20).
    --pan P           With --method refined: find the centre of the parts panned P (say 30/70,
                      left/right) instead of the middle, with the same width: they come out as
                      the centre does, each channel at its own level. 10/90 ... 90/10; default
                      50/50.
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
