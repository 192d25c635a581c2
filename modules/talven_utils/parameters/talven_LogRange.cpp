/*
 * Builds a logarithmic juce::NormalisableRange from three lambdas: fromProportion and toProportion
 * map through the natural logarithms of the ends, and snap rounds to whole interval steps counted
 * from the start, then clamps into the range.
 */
namespace talven
{

juce::NormalisableRange<float> makeLogRange (float minimum, float maximum, float interval)
{
    const float logMin = std::log (minimum);
    const float logRange = std::log (maximum) - std::log (minimum);
    const float invLogRange = 1.0f / logRange;
    const float invInterval = 1.0f / interval;

    auto fromProportion = [logMin, logRange] (float, float, float proportion)
    {
        return std::exp (logRange * proportion + logMin);
    };

    auto toProportion = [logMin, invLogRange] (float, float, float value)
    {
        return (std::log (value) - logMin) * invLogRange;
    };

    auto snap = [interval, invInterval] (float start, float end, float value)
    {
        // Example: start 20, interval 1, value 632.4 gives 20 + round (612.4) × 1 = 632. A value a
        // little past end, as exp of log (maximum) can give in float, is clamped back to end
        // below.
        const float snapped = start + std::round ((value - start) * invInterval) * interval;

        // The negated comparison also catches NaN.
        if (! (snapped >= start))
            return start;

        return snapped > end ? end : snapped;
    };

    return { minimum, maximum, std::move (fromProportion), std::move (toProportion), std::move (snap) };
}

} // namespace talven
