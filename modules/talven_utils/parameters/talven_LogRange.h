#pragma once

namespace talven
{

/** A logarithmic range from minimum to maximum that snaps to multiples of interval counted from
    the minimum. Both ends map exactly: 0 gives minimum and 1 gives maximum after snapping, which
    is what lets "Off" texts at the ends be reached. */
juce::NormalisableRange<float> makeLogRange (float minimum, float maximum, float interval);

} // namespace talven
