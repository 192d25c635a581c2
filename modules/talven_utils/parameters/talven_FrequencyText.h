#pragma once

namespace talven
{

/** Frequency as text: whole hertz below 1 kHz ("632 Hz"), kilohertz with kiloHertzDecimals
    decimals from 1 kHz on ("1.5 kHz"). withUnit = false leaves out " Hz" and " kHz".
    The kilohertz test comes before any rounding, so 999.6 reads "1000 Hz". */
template <typename FloatType>
juce::String freqToStringWithKhz (FloatType hertz, int kiloHertzDecimals = 1, bool withUnit = true)
{
    if (hertz >= FloatType (1000))
    {
        const auto kiloHertz = static_cast<float> (hertz) * 0.001f;
        return numberText (kiloHertz, kiloHertzDecimals) + (withUnit ? " kHz" : "");
    }

    return juce::String (juce::roundToInt (hertz)) + (withUnit ? " Hz" : "");
}

} // namespace talven
