// lumora-probe: loads a built bundle the way a host does and prints what the host sees.
//
//   lumora-probe BUNDLE [SAMPLE_RATE]
//
// BUNDLE is a .vst3 bundle or a .lv2 bundle folder.

#include "PluginBundle.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2 || juce::String (argv[1]) == "--help")
    {
        std::cerr << "usage: lumora-probe BUNDLE [SAMPLE_RATE]\n";
        return argc < 2 ? 2 : 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const double rate = argc > 2 ? juce::String (argv[2]).getDoubleValue() : 48000.0;

    juce::String error;
    auto plugin = lumora::loadPluginBundle (bundle, rate, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << "lumora-probe: " << error << "\n";
        return 1;
    }

    const auto description = plugin->getPluginDescription();
    plugin->enableAllBuses();
    plugin->prepareToPlay (rate, 512);

    // An LV2 reports its latency from processing, a VST3 through the message loop.
    juce::AudioBuffer<float> silence (std::max (2, plugin->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    silence.clear();
    plugin->processBlock (silence, midi);
    lumora::waitForLatencyReport (*plugin, 2000);

    std::cout << description.name << " by " << description.manufacturerName
              << " (" << description.pluginFormatName << " " << description.version << ")\n"
              << "  bundle:   " << bundle.getFullPathName() << "\n"
              << "  channels: " << plugin->getTotalNumInputChannels() << " in, "
              << plugin->getTotalNumOutputChannels() << " out\n"
              << "  latency:  " << plugin->getLatencySamples() << " samples at " << rate << " Hz\n"
              << "  parameters (default values):\n";

    for (auto* parameter : plugin->getParameters())
        std::cout << "    " << parameter->getName (64) << ": " << parameter->getCurrentValueAsText() << "\n";

    plugin->releaseResources();
    return 0;
}
