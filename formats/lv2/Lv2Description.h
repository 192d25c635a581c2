#pragma once

#include <juce_core/juce_core.h>

/** The bundle's Turtle files, made from the parameter table, the port layout and the presets: what
    lv2ls, lv2info and every host read before loading the binary. */
namespace Lv2Description
{
    struct Identity
    {
        juce::String uri;           // the plug-in's; its UI's is uri + ":UI"
        juce::String name, maker, website;
        int versionMajor = 0, versionMinor = 0, versionPatch = 0;
    };

    juce::String manifest (const Identity&);
    juce::String plugin (const Identity&);
    juce::String ui (const Identity&);
    juce::String presets (const Identity&);

    /** A preset's URI: the plug-in's + ":preset:" + its key. Hosts save sessions by it, so never
        change it once released. */
    juce::String presetUri (const Identity&, const char* key);
}
