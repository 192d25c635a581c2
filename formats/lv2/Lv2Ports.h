#pragma once

#include "ParameterTable.h"

#include <cstdint>

/** The LV2's ports: the stereo pair in and out, a control input for each parameter that is not
    a switch (in the table's order), the host's enable switch (which drives the bypass, inverted)
    and the latency it reports. */
namespace Lv2Ports
{
    enum : uint32_t { inLeft, inRight, outLeft, outRight, firstControl };

    constexpr uint32_t countControls()
    {
        uint32_t n = 0;

        for (const auto* d : ParameterTable::all)
            n += d->isSwitch ? 0 : 1;

        return n;
    }

    constexpr uint32_t numControls = countControls();
    constexpr uint32_t enabled = firstControl + numControls;
    constexpr uint32_t latency = enabled + 1;

    /** The parameter whose value control port index c (0 … numControls − 1) carries. */
    constexpr const ParameterTable::Definition& controlParameter (uint32_t c)
    {
        for (const auto* d : ParameterTable::all)
            if (! d->isSwitch && c-- == 0)
                return *d;

        return *ParameterTable::all[0];
    }

    /** The switch the enable port drives (its value inverted). */
    inline constexpr const ParameterTable::Definition& enableSwitch = ParameterTable::bypass;

    /** The inputs the host sets: the controls, then the enable port (firstControl + i each). */
    constexpr uint32_t numHostInputs = numControls + 1;

    constexpr const ParameterTable::Definition& hostInputParameter (uint32_t i)
    {
        return i < numControls ? controlParameter (i) : enableSwitch;
    }

    /** A host input's port value as its parameter's plain value, and back. */
    constexpr float plainFromPort (uint32_t i, float portValue)  { return i < numControls ? portValue : (portValue > 0.0f ? 0.0f : 1.0f); }
    constexpr float portFromPlain (uint32_t i, float plainValue) { return i < numControls ? plainValue : (plainValue >= 0.5f ? 0.0f : 1.0f); }

    /** Where the URI of the UI and of the bundle's files are made. */
    inline constexpr const char* uiSuffix = ":UI";
    inline constexpr const char* binaryName = "libLumora.so";
}
