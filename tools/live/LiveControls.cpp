#include "LiveControls.h"

#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/parser.h>

#include <cstring>

namespace lumora::live::LiveControls
{

namespace
{
    constexpr const char* keyPrefix = "lumora:";

    bool isSwitch (const LiveEngine::Control& control)    { return juce::String (control.key) == "bypass"; }
}

const spa_pod* buildProps (spa_pod_builder& b, const LiveEngine& engine)
{
    spa_pod_frame object, list;
    spa_pod_builder_push_object (&b, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    spa_pod_builder_prop (&b, SPA_PROP_params, 0);
    spa_pod_builder_push_struct (&b, &list);

    for (const auto& control : LiveEngine::controls())
    {
        const auto key = std::string (keyPrefix) + control.key;
        spa_pod_builder_string (&b, key.c_str());

        if (isSwitch (control))
            spa_pod_builder_bool (&b, engine.get (control.key) >= 0.5f);
        else
            spa_pod_builder_float (&b, engine.get (control.key));
    }

    spa_pod_builder_pop (&b, &list);
    return static_cast<const spa_pod*> (spa_pod_builder_pop (&b, &object));
}

const spa_pod* buildPropInfo (spa_pod_builder& b, const LiveEngine& engine, const LiveEngine::Control& control)
{
    const auto key = std::string (keyPrefix) + control.key;
    const float value = engine.get (control.key);

    if (isSwitch (control))
        return static_cast<const spa_pod*> (spa_pod_builder_add_object (&b,
            SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,
            SPA_PROP_INFO_name, SPA_POD_String (key.c_str()),
            SPA_PROP_INFO_description, SPA_POD_String (control.description),
            SPA_PROP_INFO_type, SPA_POD_CHOICE_Bool (value >= 0.5f),
            SPA_PROP_INFO_params, SPA_POD_Bool (true)));

    const auto range = engine.rangeOf (control.key);
    return static_cast<const spa_pod*> (spa_pod_builder_add_object (&b,
        SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,
        SPA_PROP_INFO_name, SPA_POD_String (key.c_str()),
        SPA_PROP_INFO_description, SPA_POD_String (control.description),
        SPA_PROP_INFO_type, SPA_POD_CHOICE_RANGE_Float (value, range.start, range.end),
        SPA_PROP_INFO_params, SPA_POD_Bool (true)));
}

bool apply (const spa_pod* props, LiveEngine& engine, juce::StringArray& notes)
{
    if (props == nullptr || ! spa_pod_is_object_type (props, SPA_TYPE_OBJECT_Props))
        return false;

    bool changed = false;
    const spa_pod_prop* prop;

    SPA_POD_OBJECT_FOREACH (reinterpret_cast<const spa_pod_object*> (props), prop)
    {
        if (prop->key != SPA_PROP_params || ! spa_pod_is_struct (&prop->value))
            continue;

        spa_pod_parser parser;
        spa_pod_frame frame;
        spa_pod_parser_pod (&parser, &prop->value);

        if (spa_pod_parser_push_struct (&parser, &frame) < 0)
            continue;

        for (;;)
        {
            const char* name = nullptr;
            spa_pod* value = nullptr;

            if (spa_pod_parser_get_string (&parser, &name) < 0 || spa_pod_parser_get_pod (&parser, &value) < 0)
                break;

            const juce::String key (name);

            if (! key.startsWith (keyPrefix))
                continue;

            const auto control = key.substring ((int) std::strlen (keyPrefix));
            float f = 0.0f; double d = 0.0; int32_t i = 0; bool on = false; const char* text = nullptr;
            juce::String note;

            if (spa_pod_get_float (value, &f) >= 0)          note = engine.set (control, f);
            else if (spa_pod_get_double (value, &d) >= 0)    note = engine.set (control, (float) d);
            else if (spa_pod_get_int (value, &i) >= 0)       note = engine.set (control, (float) i);
            else if (spa_pod_get_bool (value, &on) >= 0)     note = engine.set (control, on ? 1.0f : 0.0f);
            else if (spa_pod_get_string (value, &text) >= 0) note = engine.set (control, juce::String (text));
            else continue;

            if (note.isNotEmpty())
                notes.addIfNotAlreadyThere (note);

            changed = true;
        }
    }

    return changed;
}

} // namespace lumora::live::LiveControls
