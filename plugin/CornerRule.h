#pragma once

#include "ParameterTable.h"

#include <algorithm>
#include <cmath>

/** The octave rule of the two filter corners, for the processor and the editor alike: the
    high-pass corner stays at most half the low-pass corner and the low-pass corner at least twice
    the high-pass one, in whole hertz within the corners' range. A corner that breaks it is moved
    to the nearest value the rule allows; the other corner is never moved. */
namespace CornerRule
{
    constexpr float lowestCorner = ParameterTable::hpf.minimum;     // also "Off" for the high-pass
    constexpr float highestCorner = ParameterTable::lpf.maximum;    // also "Off" for the low-pass

    /** The high-pass corner nearest to hpf that the rule allows beside a low-pass corner lpf. */
    inline float allowedHighPass (float hpf, float lpf) noexcept
    {
        return std::min (hpf, std::max (std::floor (0.5f * lpf), lowestCorner));
    }

    /** The low-pass corner nearest to lpf that the rule allows beside a high-pass corner hpf. */
    inline float allowedLowPass (float lpf, float hpf) noexcept
    {
        return std::max (lpf, std::min (std::ceil (2.0f * hpf), highestCorner));
    }
}
