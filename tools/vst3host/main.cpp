// lumora-vst3-host: runs a stereo stream through a VST3 as a host does, for comparing builds of the
// plug-in (the Linux one here, the Windows one under Wine) sample for sample:
//
//   lumora-vst3-host PLUGIN RATE BLOCK IN.f32 OUT.f32 [NAME=TEXT ...]
//
// PLUGIN is the .vst3 bundle (on Windows, the file inside it: Contents/x86_64-win/NAME.vst3). The
// streams are raw interleaved stereo 32-bit floats; OUT gets as many frames as IN, the plug-in's
// latency included. Each NAME=TEXT sets the parameter of that name from a text, as a host's field
// does, before the first block.

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "lumora-vst3-host: " << message << "\n";
        return 1;
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    int run (const juce::StringArray& args)
    {
        if (args.size() < 5)
            return fail ("usage: lumora-vst3-host PLUGIN RATE BLOCK IN.f32 OUT.f32 [NAME=TEXT ...]");

        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]).getFullPathName();
        const double rate = args[1].getDoubleValue();
        const int block = args[2].getIntValue();

        juce::MemoryBlock input;

        if (rate <= 0.0 || block <= 0 || ! juce::File (args[3]).loadFileAsData (input) || input.getSize() % (2 * sizeof (float)) != 0)
            return fail ("bad rate, block or input " + args[3]);

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, path);

        if (found.isEmpty())
            return fail ("no VST3 plug-in in " + path);

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found.getFirst(), rate, block, error);

        if (plugin == nullptr)
            return fail ("could not load " + path + ": " + error);

        for (int i = 5; i < args.size(); ++i)
        {
            const auto name = args[i].upToFirstOccurrenceOf ("=", false, false);
            auto* parameter = parameterNamed (*plugin, name);

            if (parameter == nullptr)
                return fail ("no parameter " + name);

            parameter->setValue (parameter->getValueForText (args[i].fromFirstOccurrenceOf ("=", false, false)));
        }

        plugin->setPlayConfigDetails (2, 2, rate, block);
        plugin->prepareToPlay (rate, block);

        const auto frames = (int) (input.getSize() / (2 * sizeof (float)));
        const auto* in = static_cast<const float*> (input.getData());
        std::vector<float> out ((size_t) frames * 2);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int start = 0; start < frames; start += block)
        {
            const int n = std::min (block, frames - start);
            buffer.setSize (2, n, false, false, true);

            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, in[2 * (start + i) + c]);

            plugin->processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    out[2 * (size_t) (start + i) + (size_t) c] = buffer.getSample (c, i);
        }

        plugin->releaseResources();
        plugin.reset();

        juce::File output (args[4]);
        output.deleteFile();
        return output.replaceWithData (out.data(), out.size() * sizeof (float)) ? 0 : fail ("could not write " + args[4]);
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
