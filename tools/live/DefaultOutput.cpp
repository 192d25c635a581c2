/*
 * Records and changes PipeWire's default-sink metadata so that a sink can make itself the default
 * and later hand that choice back. Before take, observe records the configured default's raw JSON
 * and the in-use sink's name. After take, observe only watches whether the configured default
 * moves away from our sink. take writes our sink as the configured default. giveBack restores the
 * recorded value, or removes the key when there was none, unless another default was chosen in the
 * meantime.
 */
#include "DefaultOutput.h"

#include <pipewire/pipewire.h>
#include <pipewire/extensions/metadata.h>

#include <cstring>

namespace lumora::live
{

namespace
{
    constexpr const char* configuredKey = "default.configured.audio.sink";
    constexpr const char* inUseKey = "default.audio.sink";
    constexpr const char* jsonType = "Spa:String:JSON";

    // { "name": "speakers" } → speakers
    std::string nameInJson (const std::string& json)
    {
        // A plain text search rather than a JSON parser; it gives an empty string when there is no
        // "name" key or its quotes do not close.
        const auto at = json.find ("\"name\"");

        if (at == std::string::npos)
            return {};

        const auto open = json.find ('"', json.find (':', at));
        const auto close = open == std::string::npos ? open : json.find ('"', open + 1);
        return close == std::string::npos ? std::string() : json.substr (open + 1, close - open - 1);
    }

    std::string jsonForName (const std::string& name)
    {
        std::string out = "{ \"name\": \"";

        for (char c : name)
        {
            // Quotes and backslashes are escaped, so a"b is written as a\"b.
            if (c == '"' || c == '\\')
                out += '\\';

            out += c;
        }

        return out + "\" }";
    }
}

void DefaultOutput::observe (unsigned subject, const char* key, const char* value)
{
    if (subject != PW_ID_CORE || key == nullptr)
        return;

    if (taken)
    {
        // The echo of our own write carries our name and does not count as another choice; a
        // deleted key counts as one.
        if (std::strcmp (key, configuredKey) == 0)
            otherChosenSince = value == nullptr || nameInJson (value) != ourName;

        return;
    }

    if (std::strcmp (key, configuredKey) == 0)
    {
        // The raw JSON is kept so that giveBack can write it back exactly as it was.
        hadConfigured = value != nullptr;
        previousConfigured = value != nullptr ? value : "";
    }
    else if (std::strcmp (key, inUseKey) == 0)
    {
        previousDefaultName = value != nullptr ? nameInJson (value) : "";
    }
}

void DefaultOutput::take (pw_metadata& metadata, const std::string& sinkName)
{
    pw_metadata_set_property (&metadata, PW_ID_CORE, configuredKey, jsonType, jsonForName (sinkName).c_str());
    ourName = sinkName;
    otherChosenSince = false;
    taken = true;
}

void DefaultOutput::giveBack (pw_metadata& metadata)
{
    // The user's own choice while we held the default stays.
    const bool userChoseAnother = otherChosenSince;
    // Cleared so that a later take starts fresh.
    otherChosenSince = false;

    if (taken && ! userChoseAnother)
    {
        if (hadConfigured)
            pw_metadata_set_property (&metadata, PW_ID_CORE, configuredKey, jsonType, previousConfigured.c_str());
        else
            pw_metadata_set_property (&metadata, PW_ID_CORE, configuredKey, nullptr, nullptr);
    }

    taken = false;
}

} // namespace lumora::live
