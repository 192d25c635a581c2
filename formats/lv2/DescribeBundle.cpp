// lumora-lv2-describe FOLDER URI NAME MAKER WEBSITE VERSION: writes the LV2 bundle's Turtle
// files into FOLDER, at build time.

#include "Lv2Description.h"

#include <iostream>

// Checks for exactly six arguments, splits VERSION on dots into major, minor and patch, and builds
// the four Turtle texts in memory before touching the disk. It then creates FOLDER and writes each
// file with LF line endings, stopping at the first file that cannot be written.
int main (int argc, char** argv)
{
    if (argc != 7)
    {
        std::cerr << "usage: lumora-lv2-describe FOLDER URI NAME MAKER WEBSITE VERSION\n";
        // A wrong argument count exits with 2; failing to create the folder or write a file exits
        // with 1.
        return 2;
    }

    const juce::File folder (juce::String::fromUTF8 (argv[1]));
    const auto version = juce::StringArray::fromTokens (argv[6], ".", "");

    Lv2Description::Identity identity;
    identity.uri = argv[2];
    identity.name = argv[3];
    identity.maker = argv[4];
    identity.website = argv[5];
    // Missing version parts read as 0, so "1.4" gives 1, 4, 0.
    identity.versionMajor = version[0].getIntValue();
    identity.versionMinor = version[1].getIntValue();
    identity.versionPatch = version[2].getIntValue();

    const std::pair<const char*, juce::String> files[] = {
        { "manifest.ttl", Lv2Description::manifest (identity) },
        { "dsp.ttl", Lv2Description::plugin (identity) },
        { "ui.ttl", Lv2Description::ui (identity) },
        { "presets.ttl", Lv2Description::presets (identity) },
    };

    if (! folder.createDirectory())
    {
        std::cerr << "lumora-lv2-describe: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& [name, text] : files)
    {
        // The two false arguments write plain text with no Unicode header bytes.
        if (! folder.getChildFile (name).replaceWithText (text, false, false, "\n"))
        {
            std::cerr << "lumora-lv2-describe: cannot write " << folder.getChildFile (name).getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
