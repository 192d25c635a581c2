// lumora-vst3-presets VST3_BUNDLE FOLDER: writes FOLDER/NAME.vstpreset for every preset, at build
// time. Each file is the built VST3's own state with the preset's values set (Bypass off), saved
// in the VST3 preset file format by the hosting's VST3 SDK code, so its class ID is the one the
// bundle's factory reports and its component chunk is exactly what the plug-in's getState writes.

#include "PluginBundle.h"
#include "MessageLoop.h"
#include "Presets.h"

#include <iostream>

namespace
{
    // The hosted VST3's preset file: header, "Comp" (and "Cont") chunks, chunk list.
    juce::MemoryBlock vst3PresetFile (const juce::AudioPluginInstance& plugin)
    {
        struct Reader : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override   { file = client.getPreset(); }
            juce::MemoryBlock file;
        };

        Reader reader;
        plugin.getExtensions (reader);
        return reader.file;
    }

    juce::Result setValues (juce::AudioPluginInstance& plugin, const Presets::Preset& preset)
    {
        for (const auto* d : ParameterTable::all)
        {
            auto* parameter = lumora::findParameter (plugin, d->name);

            if (parameter == nullptr)
                return juce::Result::fail (juce::String ("the VST3 has no parameter ") + d->name);

            const float plain = Presets::valueFor (preset, *d).value_or (0.0f);   // Bypass: off
            parameter->setValueNotifyingHost (ParameterTable::rangeOf (*d).convertTo0to1 (plain));
        }

        // The processor takes the values in with a processing call; the controller through the
        // message loop.
        juce::AudioBuffer<float> silence (std::max (2, plugin.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        silence.clear();
        plugin.processBlock (silence, midi);
        lumora::runMessageLoopFor (50);
        return juce::Result::ok();
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: lumora-vst3-presets VST3_BUNDLE FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (argv[2]);

    juce::String error;
    auto plugin = lumora::loadPluginBundle (cwd.getChildFile (argv[1]), 48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << "lumora-vst3-presets: " << error << "\n";
        return 1;
    }

    // A renamed preset must not leave its old file behind to be installed.
    folder.createDirectory();

    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    for (const auto* preset : Presets::all)
    {
        const auto file = folder.getChildFile (juce::String (preset->name) + ".vstpreset");

        if (const auto set = setValues (*plugin, *preset); set.failed())
        {
            std::cerr << "lumora-vst3-presets: " << set.getErrorMessage() << "\n";
            return 1;
        }

        const auto data = vst3PresetFile (*plugin);

        if (data.isEmpty() || ! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "lumora-vst3-presets: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    plugin->releaseResources();
    return 0;
}
