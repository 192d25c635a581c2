/*
 * Builds the Turtle text of an LV2 bundle from an Identity. manifest names the plug-in, its X11 UI
 * and each preset, and points to the other files. plugin lists the ports: audio, then controls
 * from the parameter table, then enable and latency. ui and presets describe the rest. Each text
 * begins with the same prefix block, and presetUri is shared so that manifest and presets.ttl name
 * each preset by the same subject. Numbers go through decimal and strings through quoted, so the
 * output does not depend on the locale or on quotes in names.
 */
#include "Lv2Description.h"

#include "Lv2Ports.h"
#include "Presets.h"

#include <talven_utils/talven_utils.h>

namespace Lv2Description
{

namespace
{
    namespace Table = ParameterTable;

    // Every file starts with this block so that each parses on its own, and any prefix added to
    // the generated text must be declared here too.
    const char* prefixes = "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                           "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                           "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                           "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                           "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                           "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

    // A Turtle decimal, whatever the process's locale.
    juce::String decimal (double value)
    {
        auto text = talven::numberText (value);
        // Whole numbers come back without a point, so one is added: 50 becomes 50.0, which Turtle
        // reads as a decimal rather than an integer; text with an exponent is kept as it is.
        return text.containsAnyOf (".e") ? text : text + ".0";
    }

    juce::String quoted (const juce::String& text)
    {
        // Backslashes are doubled before quotes are escaped; the other order would double the
        // backslash just put in front of each quote.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    const char* unitFor (Table::Unit unit)
    {
        switch (unit)
        {
            case Table::Unit::hertz:    return "units:hz";
            case Table::Unit::percent:  return "units:pc";
            case Table::Unit::decibels: return "units:db";
            case Table::Unit::none:     break;
        }

        // Unit::none gives null, and controlPort then writes no units:unit line.
        return nullptr;
    }

    juce::String audioPort (uint32_t index, bool input, const char* symbol, const char* name)
    {
        return juce::String ("        [\n")
             + "            a lv2:" + (input ? "InputPort" : "OutputPort") + " , lv2:AudioPort ;\n"
             + "            lv2:index " + juce::String (index) + " ;\n"
             + "            lv2:symbol " + quoted (symbol) + " ;\n"
             + "            lv2:name " + quoted (name) + " ;\n"
             + "        ]";
    }

    juce::String controlPort (uint32_t index, const Table::Definition& d)
    {
        juce::StringArray properties;

        // A logarithmic parameter is never also marked integer, even when its interval is 1.
        if (d.logarithmic)
            properties.add ("pprop:logarithmic");
        else if (d.interval == 1.0f)
            properties.add ("lv2:integer");

        juce::String port;
        port << "        [\n"
             << "            a lv2:InputPort , lv2:ControlPort ;\n"
             << "            lv2:index " << juce::String (index) << " ;\n"
             << "            lv2:symbol " << quoted (d.key) << " ;\n"
             << "            lv2:name " << quoted (d.name) << " ;\n"
             << "            rdfs:comment " << quoted (d.purpose) << " ;\n"
             << "            lv2:default " << decimal (d.defaultValue) << " ;\n"
             << "            lv2:minimum " << decimal (d.minimum) << " ;\n"
             << "            lv2:maximum " << decimal (d.maximum) << " ;\n";

        if (auto* unit = unitFor (d.unit))
            port << "            units:unit " << unit << " ;\n";

        // Collected properties go on one comma-joined line, only if there are any; the step count
        // below counts both ends, so 0 to 10 by 0.5 gives 20 + 1 = 21 steps.
        if (! properties.isEmpty())
            port << "            lv2:portProperty " << properties.joinIntoString (" , ") << " ;\n";

        // A host that offers steps: one per interval (the corners' whole hertz are too many).
        if (! d.logarithmic && d.interval < 1.0f)
            port << "            pprop:rangeSteps " << juce::String (juce::roundToInt ((d.maximum - d.minimum) / d.interval) + 1) << " ;\n";

        // A parameter with an off end gets a scale point at its off value, labelled with the text
        // toText gives for that value.
        if (d.off != Table::OffEnd::none)
            port << "            lv2:scalePoint [ rdfs:label " << quoted (Table::toText (d, Table::offValue (d)))
                 << " ; rdf:value " << decimal (Table::offValue (d)) << " ] ;\n";

        return port + "        ]";
    }

    juce::String enablePort()
    {
        const auto& d = Lv2Ports::enableSwitch;
        // The port's default is the switch's inverted: a switch default of 0.5 or more gives 0,
        // anything below gives 1, and the comment puts the switch's purpose against 0.
        return juce::String ("        [\n")
             + "            a lv2:InputPort , lv2:ControlPort ;\n"
             + "            lv2:index " + juce::String (Lv2Ports::enabled) + " ;\n"
             + "            lv2:symbol \"enabled\" ;\n"
             + "            lv2:name \"Enabled\" ;\n"
             + "            rdfs:comment " + quoted (juce::String ("0: ") + d.purpose) + " ;\n"
             + "            lv2:designation lv2:enabled ;\n"
             + "            lv2:portProperty lv2:toggled , lv2:integer ;\n"
             + "            lv2:default " + juce::String (d.defaultValue >= 0.5f ? 0 : 1) + " ;\n"
             + "            lv2:minimum 0 ;\n"
             + "            lv2:maximum 1 ;\n"
             + "        ]";
    }

    juce::String latencyPort()
    {
        // The upper bound is the frame size asked for at a rate of 1e12, less one, used as the
        // largest value the port declares.
        const int largest = talven::STFTProcessor::frameSizeForSampleRate (1.0e12) - 1;
        return juce::String ("        [\n")
             + "            a lv2:OutputPort , lv2:ControlPort ;\n"
             + "            lv2:index " + juce::String (Lv2Ports::latency) + " ;\n"
             + "            lv2:symbol \"latency\" ;\n"
             + "            lv2:name \"Latency\" ;\n"
             + "            lv2:designation lv2:latency ;\n"
             + "            lv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n"
             + "            units:unit units:frame ;\n"
             + "            lv2:minimum 0 ;\n"
             + "            lv2:maximum " + juce::String (largest) + " ;\n"
             + "        ]";
    }

    juce::String uiUri (const Identity& identity)    { return identity.uri + Lv2Ports::uiSuffix; }
}

juce::String presetUri (const Identity& identity, const char* key)
{
    // Both manifest and presets build a preset's subject here, so the two files agree; for a key k
    // it is the plug-in URI followed by :preset:k.
    return identity.uri + ":preset:" + key;
}

juce::String manifest (const Identity& identity)
{
    // The plug-in and its UI name the same binary; dsp.ttl and ui.ttl must match the file names
    // the bundle is written under.
    auto text = juce::String (prefixes)
              + "<" + identity.uri + ">\n"
              + "    a lv2:Plugin ;\n"
              + "    lv2:binary <" + Lv2Ports::binaryName + "> ;\n"
              + "    rdfs:seeAlso <dsp.ttl> .\n\n"
              + "<" + uiUri (identity) + ">\n"
              + "    a ui:X11UI ;\n"
              + "    lv2:binary <" + Lv2Ports::binaryName + "> ;\n"
              + "    rdfs:seeAlso <ui.ttl> .\n";

    // Hosts list a plug-in's presets from the manifest alone and read presets.ttl when one is chosen.
    for (const auto* preset : Presets::all)
        text << "\n<" << presetUri (identity, preset->key) << ">\n"
             << "    a pset:Preset ;\n"
             << "    lv2:appliesTo <" << identity.uri << "> ;\n"
             << "    rdfs:seeAlso <presets.ttl> .\n";

    return text;
}

juce::String plugin (const Identity& identity)
{
    // Audio ports come first, then one control port per parameter at firstControl + c, then enable
    // and latency; indices come from Lv2Ports, and the list order only sets how they appear in the
    // text.
    juce::StringArray ports {
        audioPort (Lv2Ports::inLeft, true, "in_l", "In L"),
        audioPort (Lv2Ports::inRight, true, "in_r", "In R"),
        audioPort (Lv2Ports::outLeft, false, "out_l", "Out L"),
        audioPort (Lv2Ports::outRight, false, "out_r", "Out R"),
    };

    for (uint32_t c = 0; c < Lv2Ports::numControls; ++c)
        ports.add (controlPort (Lv2Ports::firstControl + c, Lv2Ports::controlParameter (c)));

    ports.add (enablePort());
    ports.add (latencyPort());

    // LV2 versions: an even minor version is a release; major and minor both go into it.
    const int minorVersion = 2 * (100 * identity.versionMajor + identity.versionMinor);

    // Version 1.4.2 gives lv2:minorVersion 2 × 104 = 208 and lv2:microVersion 2.
    return juce::String (prefixes)
         + "<" + identity.uri + ">\n"
         + "    a lv2:Plugin , lv2:SpatialPlugin , doap:Project ;\n"
         + "    doap:name " + quoted (identity.name) + " ;\n"
         + "    doap:maintainer [ foaf:name " + quoted (identity.maker) + " ; foaf:homepage <" + identity.website + "> ] ;\n"
         + "    lv2:minorVersion " + juce::String (minorVersion) + " ;\n"
         + "    lv2:microVersion " + juce::String (identity.versionPatch) + " ;\n"
         + "    lv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map ;\n"
         + "    opts:supportedOption bufsz:nominalBlockLength , bufsz:maxBlockLength ;\n"
         + "    ui:ui <" + uiUri (identity) + "> ;\n"
         + "    lv2:port\n" + ports.joinIntoString (" ,\n") + " .\n";
}

juce::String ui (const Identity& identity)
{
    // The UI requires the host's idle interface, a parent window and direct access to the plug-in
    // instance, and calls on the idle interface as extension data.
    return juce::String (prefixes)
         + "<" + uiUri (identity) + ">\n"
         + "    a ui:X11UI ;\n"
         + "    lv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
         + "    lv2:optionalFeature ui:noUserResize , ui:resize , ui:touch ;\n"
         + "    lv2:extensionData ui:idleInterface .\n";
}

juce::String presets (const Identity& identity)
{
    juce::String text (prefixes);

    // Bypass is not among a preset's settings, so the host's enable port is left where it is.
    for (const auto* preset : Presets::all)
    {
        juce::StringArray ports;

        // Each preset lists only the parameters in its settings, by port symbol and value;
        // parameters it leaves out are not written.
        for (const auto& setting : preset->settings)
            ports.add ("        [ lv2:symbol " + quoted (setting.parameter->key) + " ; pset:value " + decimal (setting.value) + " ]");

        // The label and comment come from the preset's name and purpose, both escaped.
        text << "<" << presetUri (identity, preset->key) << ">\n"
             << "    a pset:Preset ;\n"
             << "    lv2:appliesTo <" << identity.uri << "> ;\n"
             << "    rdfs:label " << quoted (preset->name) << " ;\n"
             << "    rdfs:comment " << quoted (preset->purpose) << " ;\n"
             << "    lv2:port\n" << ports.joinIntoString (" ,\n") << " .\n\n";
    }

    // Each preset ends with a blank line, so trimming and adding one newline leaves the file
    // ending in exactly one.
    return text.trimEnd() + "\n";
}

} // namespace Lv2Description
