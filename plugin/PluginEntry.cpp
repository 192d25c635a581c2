#include "Processor.h"

// The formats' entry point. The VST3 defines its own (Vst3Processor.cpp); a static library member
// is only linked where nothing else has defined the function already.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumoraAudioProcessor();
}
