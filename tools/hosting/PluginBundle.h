#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumora
{

/** Loads the plug-in inside a built VST3 (a .vst3 bundle) or LV2 (a .lv2 bundle folder) through the
    framework's hosting, as a host would. Returns nullptr and fills error when it cannot. */
std::unique_ptr<juce::AudioPluginInstance> loadPluginBundle (const juce::File& bundle,
                                                              double sampleRate,
                                                              int blockSize,
                                                              juce::String& error);

} // namespace lumora
