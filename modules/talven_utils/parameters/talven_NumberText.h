#pragma once

namespace talven
{

/** A number as juce::String (value) or juce::String (value, decimalPlaces) writes it, but always
    with the classic C conventions: a point, no grouping. The framework's own formatting follows
    the process-wide C++ locale, which a host may have changed. */
inline juce::String numberText (double value, int decimalPlaces = 0)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());

    if (decimalPlaces > 0)
    {
        stream.setf (std::ios_base::fixed);
        stream.precision (decimalPlaces);
    }

    stream << value;
    return stream.str();
}

} // namespace talven
