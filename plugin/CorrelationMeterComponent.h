#pragma once

#include <talven_utils/talven_utils.h>

#include "CorrelationMeterThread.h"

/** The stereo correlation as a needle on a red-to-green band: left is anti-phase, the middle
    unrelated, right identical. Reads the meter thread's published value every 40 ms. */
class CorrelationMeterComponent : public juce::Component,
                                  private juce::Timer
{
public:
    explicit CorrelationMeterComponent (CorrelationMeterThread& meterThread);
    ~CorrelationMeterComponent() override = default;

    void paint (juce::Graphics& g) override;

    /** Needle position as a fraction of the width: 0 left edge, 1 right edge. */
    float getPosition() const noexcept   { return position; }

private:
    void timerCallback() override;

    float position = 0.5f;
    juce::Colour positiveColour = talven::MyColours::primary.darker (0.5f);
    juce::Colour negativeColour = talven::MyColours::secondary.darker (0.5f);
    CorrelationMeterThread& source;

    friend struct CorrelationMeterComponentProbe;   // tests drive the timer directly
};
