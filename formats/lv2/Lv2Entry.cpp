// The LV2's entry point: the plug-in descriptor lv2_descriptor() and its callbacks.

#include "Lv2Features.h"
#include "Lv2Instance.h"
#include "Lv2MessageThread.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

namespace
{
    /** What instantiate makes: the framework and its message thread around the instance. */
    struct PluginHandle
    {
        PluginHandle (double sampleRate, int blockLength) : instance (sampleRate, blockLength) {}

        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::SharedResourcePointer<Lv2MessageThread> messageThread;
        Lv2Instance instance;
    };

    // The block length the host says it will use, if it offers options: nominal, else maximum.
    int announcedBlockLength (const LV2_Feature* const* features)
    {
        constexpr int fallback = 1024;
        auto* map = static_cast<const LV2_URID_Map*> (lv2FeatureData (features, LV2_URID__map));
        auto* options = static_cast<const LV2_Options_Option*> (lv2FeatureData (features, LV2_OPTIONS__options));

        if (map == nullptr || options == nullptr)
            return fallback;

        const auto urid = [map] (const char* uri) { return map->map (map->handle, uri); };
        const LV2_URID intType = urid ("http://lv2plug.in/ns/ext/atom#Int");

        for (const char* key : { LV2_BUF_SIZE__nominalBlockLength, LV2_BUF_SIZE__maxBlockLength })
            for (auto* o = options; o->key != 0; ++o)
                if (o->key == urid (key) && o->type == intType && o->size == sizeof (int32_t) && o->value != nullptr)
                    return juce::jlimit (1, 1 << 16, (int) *static_cast<const int32_t*> (o->value));

        return fallback;
    }

    Lv2Instance& instanceOf (LV2_Handle handle)    { return static_cast<PluginHandle*> (handle)->instance; }
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor {
        JucePlugin_LV2URI,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            if (! (sampleRate > 0.0))
                return nullptr;

            return new PluginHandle (sampleRate, announcedBlockLength (features));
        },
        [] (LV2_Handle h, uint32_t port, void* data)  { instanceOf (h).connect (port, data); },
        [] (LV2_Handle h)                             { instanceOf (h).activate(); },
        [] (LV2_Handle h, uint32_t numSamples)        { instanceOf (h).run (numSamples); },
        [] (LV2_Handle) {},
        [] (LV2_Handle h)                             { delete static_cast<PluginHandle*> (h); },
        [] (const char*) -> const void*               { return nullptr; },
    };

    return index == 0 ? &descriptor : nullptr;
}

/** For the UI in the same binary: the instance behind a handle the host passes on. */
Lv2Instance* lv2InstanceFromHandle (LV2_Handle handle)
{
    return handle != nullptr ? &instanceOf (handle) : nullptr;
}
