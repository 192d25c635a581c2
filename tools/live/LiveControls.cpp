/*
 * Translates between the engine's parameters and PipeWire SPA pods. buildProps writes a Props
 * object whose params property is a struct of alternating "lumora:" key strings and values, and
 * buildPropInfo describes one control. apply walks a received Props object in the same layout and
 * sets the engine. Both directions use the parameter table's keys, and the pods are written into
 * the memory of the builder that the caller passes in.
 */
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

    juce::String descriptionOf (const ParameterTable::Definition& d)
    {
        if (d.isSwitch)
            return juce::String (d.purpose) + " (true or false)";

        return juce::String (d.purpose) + ", " + ParameterTable::rangeText (d)
               + (d.off != ParameterTable::OffEnd::none ? "; " + juce::String (juce::roundToInt (ParameterTable::offValue (d))) + " (or \"off\") switches it out" : "");
    }
}

const spa_pod* buildProps (spa_pod_builder& b, const LiveEngine& engine)
{
    spa_pod_frame object, list;
    spa_pod_builder_push_object (&b, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    spa_pod_builder_prop (&b, SPA_PROP_params, 0);
    // The params property holds one struct in which each key string is followed by its value.
    spa_pod_builder_push_struct (&b, &list);

    for (const auto* d : ParameterTable::all)
    {
        const auto key = std::string (keyPrefix) + d->key;
        spa_pod_builder_string (&b, key.c_str());

        if (d->isSwitch)
            spa_pod_builder_bool (&b, engine.get (*d) >= 0.5f);
        else
            spa_pod_builder_float (&b, engine.get (*d));
    }

    spa_pod_builder_pop (&b, &list);
    // The struct frame must be closed before the object frame; the returned pod lives in the
    // builder's buffer.
    return static_cast<const spa_pod*> (spa_pod_builder_pop (&b, &object));
}

const spa_pod* buildPropInfo (spa_pod_builder& b, const LiveEngine& engine, const ParameterTable::Definition& d)
{
    const auto key = std::string (keyPrefix) + d.key;
    const auto description = descriptionOf (d).toStdString();
    const float value = engine.get (d);

    if (d.isSwitch)
        return static_cast<const spa_pod*> (spa_pod_builder_add_object (&b,
            SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,
            SPA_PROP_INFO_name, SPA_POD_String (key.c_str()),
            SPA_PROP_INFO_description, SPA_POD_String (description.c_str()),
            SPA_PROP_INFO_type, SPA_POD_CHOICE_Bool (value >= 0.5f),
            SPA_PROP_INFO_params, SPA_POD_Bool (true)));

    return static_cast<const spa_pod*> (spa_pod_builder_add_object (&b,
        SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,
        SPA_PROP_INFO_name, SPA_POD_String (key.c_str()),
        SPA_PROP_INFO_description, SPA_POD_String (description.c_str()),
        SPA_PROP_INFO_type, SPA_POD_CHOICE_RANGE_Float (value, d.minimum, d.maximum),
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
        // Other properties of the object, such as the converter's own, are skipped.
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

            // Reading stops at the end of the struct or at the first entry that is not a string
            // followed by a pod.
            if (spa_pod_parser_get_string (&parser, &name) < 0 || spa_pod_parser_get_pod (&parser, &value) < 0)
                break;

            const juce::String key (name);

            // Keys without our prefix belong to others and pass silently; an unknown key with our
            // prefix gets one note.
            if (! key.startsWith (keyPrefix))
                continue;

            const auto* parameter = ParameterTable::withKey (key.substring ((int) std::strlen (keyPrefix)));

            if (parameter == nullptr)
            {
                notes.addIfNotAlreadyThere ("unknown control " + key);
                continue;
            }

            const auto& p = *parameter;
            float f = 0.0f; double d = 0.0; int32_t i = 0; bool on = false; const char* text = nullptr;
            juce::String note;

            // The value types are tried in this order. Numbers and bools are plain values, and a
            // string goes through the table's text reading, such as "off". Any other type is
            // skipped and does not count as a change.
            if (spa_pod_get_float (value, &f) >= 0)          note = engine.set (p, f);
            else if (spa_pod_get_double (value, &d) >= 0)    note = engine.set (p, (float) d);
            else if (spa_pod_get_int (value, &i) >= 0)       note = engine.set (p, (float) i);
            else if (spa_pod_get_bool (value, &on) >= 0)     note = engine.set (p, on ? 1.0f : 0.0f);
            else if (spa_pod_get_string (value, &text) >= 0) note = engine.set (p, juce::String (text));
            else continue;

            if (note.isNotEmpty())
                notes.addIfNotAlreadyThere (note);

            // A value that was limited still counts as a change.
            changed = true;
        }
    }

    return changed;
}

} // namespace lumora::live::LiveControls
