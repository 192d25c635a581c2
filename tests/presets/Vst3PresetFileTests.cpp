#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "PluginBundle.h"
#include "PresetRenders.h"

namespace
{
    const juce::File vst3Bundle (LUMORA_ARTEFACTS_DIR "/VST3/Lumora.vst3");
    const juce::File presetFiles (LUMORA_VST3_PRESETS_DIR);

    // From the first sample, as a host plays a file: the latency's worth of silence after the
    // input flushes it out, and the output is taken from where the input lines up.
    juce::AudioBuffer<float> playFromFirstSample (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
    {
        constexpr int block = 512;
        plugin.enableAllBuses();
        plugin.prepareToPlay (PresetRenders::rate, block);
        const int latency = lumora::waitForLatencyReport (plugin, 2000);
        EXPECT_GT (latency, 0);

        const int length = input.getNumSamples();
        juce::AudioBuffer<float> stream (2, (length + latency + block - 1) / block * block);
        stream.clear();

        for (int c = 0; c < 2; ++c)
            stream.copyFrom (c, 0, input, c, 0, length);

        juce::MidiBuffer midi;

        for (int start = 0; start < stream.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> piece (stream.getArrayOfWritePointers(), 2, start, block);
            plugin.processBlock (piece, midi);
        }

        plugin.releaseResources();
        juce::AudioBuffer<float> aligned (2, length);

        for (int c = 0; c < 2; ++c)
            aligned.copyFrom (c, 0, stream, c, latency, length);

        return aligned;
    }

    // What a host does with a .vstpreset: the hosted VST3's own reader, which refuses a file whose
    // class ID is not the one the bundle's factory reports.
    bool loadPresetFile (const juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
    {
        struct Loader : juce::ExtensionsVisitor
        {
            explicit Loader (const juce::MemoryBlock& f) : file (f) {}
            void visitVST3Client (const VST3Client& client) override   { loaded = client.setPreset (file); }
            const juce::MemoryBlock& file;
            bool loaded = false;
        };

        Loader loader (file);
        plugin.getExtensions (loader);
        return loader.loaded;
    }
}

TEST (Vst3PresetFiles, EachSetsItsValuesInTheBuiltVst3AndPlaysAsTheRenderersPreset)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto input = PresetRenders::testSignal();
    const auto inputFile = folder.getChildFile ("in.wav");
    ASSERT_TRUE (PresetRenders::writeWav (inputFile, input));

    for (const auto* preset : Presets::all)
    {
        SCOPED_TRACE (preset->name);
        juce::MemoryBlock file;
        ASSERT_TRUE (presetFiles.getChildFile (juce::String (preset->name) + ".vstpreset").loadFileAsData (file));
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (file.getData()), 4), "VST3");

        juce::String error;
        auto plugin = lumora::loadPluginBundle (vst3Bundle, PresetRenders::rate, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        // Every parameter moved off its default first (Bypass on), so the file must set each one.
        for (auto* parameter : plugin->getParameters())
            parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.1f : 0.9f);

        lumora::runMessageLoopFor (50);

        ASSERT_TRUE (loadPresetFile (*plugin, file));
        lumora::runMessageLoopFor (50);

        for (const auto* d : ParameterTable::all)
        {
            const float plain = Presets::valueFor (*preset, *d).value_or (0.0f);   // saved with Bypass off
            EXPECT_NEAR (lumora::findParameter (*plugin, d->name)->getValue(),
                         ParameterTable::rangeOf (*d).convertTo0to1 (plain), 1.0e-4f) << d->name;
        }

        juce::String log;
        const auto rendered = PresetRenders::render (inputFile, preset->key, log);
        ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples()) << log;
        EXPECT_EQ (PresetRenders::maxDifference (playFromFirstSample (*plugin, input), rendered), 0.0f);
        EXPECT_GT (PresetRenders::maxDifference (rendered, input), 0.01f);   // the preset changed the sound
    }
}
