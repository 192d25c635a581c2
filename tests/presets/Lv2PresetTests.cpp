/*
 * Checks the built LV2 bundle's presets the way hosts see them. lilv reads each preset's port
 * values, and lilv-utils' lv2info and lv2apply run as child processes. The first test looks for
 * every preset's name in lv2info's listing. The second test applies each preset's port values with
 * lv2apply to a latency-padded copy of the test signal. Once shifted by the processor's latency,
 * the result must equal the renderer's output for the same preset exactly.
 */
#include <gtest/gtest.h>

#include "PresetRenders.h"
#include "Processor.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>

#include <map>

namespace
{
    const juce::File lv2Bundle (LUMORA_ARTEFACTS_DIR "/LV2/Lumora.lv2");
    const juce::String lv2Uri ("https://talven.audio/plugins/lumora");

    struct Lv2Preset
    {
        juce::String uri;
        // A port whose value has an atom type other than float, double, int or long is stored here
        // as NaN.
        std::map<juce::String, float> ports;    // symbol -> value
    };

    /** A host's URID map: URIs numbered from 1 in the order first asked for. */
    struct UridMap
    {
        std::vector<std::string> uris;
        // Lookup is a linear search and an ID is the index plus one, so 0 is never handed out. The
        // first URI asked for gets 1, the next new one gets 2, and asking for the first again
        // returns 1.
        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle self, const char* uri) -> LV2_URID
        {
            auto& uris = static_cast<UridMap*> (self)->uris;
            const auto found = std::find (uris.begin(), uris.end(), uri);

            if (found != uris.end())
                return (LV2_URID) (found - uris.begin() + 1);

            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        } };

        // Calls through the same LV2 struct that lilv is given, so the value types lilv reports
        // are compared against the same numbering.
        LV2_URID operator() (const char* uri)   { return map.map (map.handle, uri); }
    };

    /** The bundle's presets by label, read as a host reads them: lilv finds them through the
        manifest, loads presets.ttl and makes each one's state, whose port values it emits. */
    std::map<juce::String, Lv2Preset> presetsInTheBundle()
    {
        std::map<juce::String, Lv2Preset> found;
        UridMap urids;
        auto* world = lilv_world_new();
        // The bundle URI names a directory, so it ends in a slash.
        auto* bundle = lilv_new_file_uri (world, nullptr, (lv2Bundle.getFullPathName() + "/").toRawUTF8());
        auto* pluginUri = lilv_new_uri (world, lv2Uri.toRawUTF8());
        auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        // Only this bundle is loaded, not the system's LV2 path, so every preset found comes from
        // the built artefacts.
        lilv_world_load_bundle (world, bundle);

        // When the plugin is not found, an empty map is returned and the caller's size check
        // fails.
        if (const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri))
        {
            auto* presets = lilv_plugin_get_related (plugin, presetClass);

            LILV_FOREACH (nodes, i, presets)
            {
                const auto* node = lilv_nodes_get (presets, i);
                // The preset's own data is loaded before a state is made from it. A negative
                // result is reported, but reading goes on.
                EXPECT_GE (lilv_world_load_resource (world, node), 0) << lilv_node_as_uri (node);
                auto* state = lilv_state_new_from_world (world, &urids.map, node);

                if (state == nullptr)
                {
                    ADD_FAILURE() << "lilv makes no state of " << lilv_node_as_uri (node);
                    continue;
                }

                // The callback below cannot capture, so the URID map and the preset being filled
                // reach it through the void* data argument.
                struct Reading { UridMap& urids; Lv2Preset preset; } reading { urids, { lilv_node_as_uri (node), {} } };

                lilv_state_emit_port_values (state, [] (const char* symbol, void* data, const void* value, uint32_t, uint32_t type)
                {
                    auto& r = *static_cast<Reading*> (data);
                    float number = std::numeric_limits<float>::quiet_NaN();

                    if (type == r.urids (LV2_ATOM__Float))        number = *static_cast<const float*> (value);
                    else if (type == r.urids (LV2_ATOM__Double))  number = (float) *static_cast<const double*> (value);
                    else if (type == r.urids (LV2_ATOM__Int))     number = (float) *static_cast<const int32_t*> (value);
                    else if (type == r.urids (LV2_ATOM__Long))    number = (float) *static_cast<const int64_t*> (value);

                    // Keyed by symbol, so if a symbol repeats, the last value wins.
                    r.preset.ports[symbol] = number;
                }, &reading);

                // Keyed by label, so two presets sharing a label become one entry, which the size
                // check in the test catches.
                found[juce::String::fromUTF8 (lilv_state_get_label (state))] = reading.preset;
                lilv_state_free (state);
            }

            lilv_nodes_free (presets);
        }

        lilv_node_free (presetClass);
        lilv_node_free (pluginUri);
        lilv_node_free (bundle);
        lilv_world_free (world);
        return found;
    }

    // Sets succeeded only when the process both started and exited with 0. When it cannot start,
    // the message names command[2], which in both callers is the tool after "env" and the LV2_PATH
    // setting.
    juce::String runTool (const juce::StringArray& command, bool& succeeded)
    {
        juce::ChildProcess process;
        succeeded = process.start (command);
        const auto output = succeeded ? process.readAllProcessOutput() : command[2] + " (lilv-utils) is not installed";
        succeeded = succeeded && process.getExitCode() == 0;
        return output;
    }
}

TEST (Lv2Presets, Lv2infoListsEveryPresetByName)
{
    bool ran = false;
    // LV2_PATH is set to the artefacts folder so lv2info finds this build's bundle.
    const auto output = runTool ({ "env", "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName(), "lv2info", lv2Uri }, ran);
    ASSERT_TRUE (ran) << output;
    ASSERT_TRUE (output.contains ("Presets:")) << output;

    // Each label is expected on its own line, after a tab and nine spaces, as lv2info indents
    // presets under "Presets:".
    for (const auto* preset : Presets::all)
        EXPECT_TRUE (output.contains ("\n\t         " + juce::String (preset->name) + "\n")) << preset->name << "\n" << output;
}

TEST (Lv2Presets, Lv2applyWithEachPresetsPortValuesPlaysAsTheRenderersPreset)
{
    const auto bundlePresets = presetsInTheBundle();
    ASSERT_EQ (bundlePresets.size(), Presets::all.size());

    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto input = PresetRenders::testSignal();
    const auto inputFile = folder.getChildFile ("in.wav");
    ASSERT_TRUE (PresetRenders::writeWav (inputFile, input));

    // lv2apply writes as many samples as it reads, latency included: the input followed by the
    // latency's worth of silence gives, from the latency on, what lines up with the input.
    LumoraAudioProcessor processor;
    processor.prepareToPlay (PresetRenders::rate, 512);
    // The processor is prepared at the renderer's rate only to learn the latency lv2apply will
    // add.
    const int latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);
    // With the 24000-sample test signal and a latency of L, the padded file holds 24000 + L
    // samples, and lv2apply's samples L through L + 23999 line up with the input.
    juce::AudioBuffer<float> padded (2, input.getNumSamples() + latency);
    padded.clear();

    for (int c = 0; c < 2; ++c)
        padded.copyFrom (c, 0, input, c, 0, input.getNumSamples());

    const auto paddedFile = folder.getChildFile ("padded.wav");
    ASSERT_TRUE (PresetRenders::writeWav (paddedFile, padded));

    for (const auto* preset : Presets::all)
    {
        SCOPED_TRACE (preset->name);
        const auto found = bundlePresets.find (preset->name);
        ASSERT_NE (found, bundlePresets.end());
        EXPECT_EQ (found->second.uri, lv2Uri + ":preset:" + preset->key);   // hosts save sessions by it
        EXPECT_EQ (found->second.ports.size(), preset->settings.size());    // the enable port is left alone

        const auto output = folder.getChildFile (juce::String (preset->key) + ".lv2apply.wav");
        juce::StringArray command { "env", "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName(), "lv2apply",
                                    "-i", paddedFile.getFullPathName(), "-o", output.getFullPathName() };

        for (const auto& [symbol, value] : found->second.ports)
            command.addArray ({ "-c", symbol, juce::String (value) });

        command.add (lv2Uri);
        bool ran = false;
        const auto log = runTool (command, ran);
        ASSERT_TRUE (ran) << command.joinIntoString (" ") << "\n" << log;

        const auto played = PresetRenders::readWav (output);
        // lv2apply writes as many samples as it reads, so any other length means the run went
        // wrong.
        ASSERT_EQ (played.getNumSamples(), padded.getNumSamples());
        juce::AudioBuffer<float> aligned (2, input.getNumSamples());

        for (int c = 0; c < 2; ++c)
            aligned.copyFrom (c, 0, played, c, latency, input.getNumSamples());

        juce::String renderLog;
        const auto rendered = PresetRenders::render (inputFile, preset->key, renderLog);
        ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples()) << renderLog;
        // Exact equality is required: the LV2 path must play bit for bit as the renderer does.
        EXPECT_EQ (PresetRenders::maxDifference (aligned, rendered), 0.0f) << command.joinIntoString (" ");
    }
}
