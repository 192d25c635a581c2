#include "CorrelationMeterComponent.h"

CorrelationMeterComponent::CorrelationMeterComponent (CorrelationMeterThread& meterThread)
    : source (meterThread)
{
    startTimer (40);   // 25 updates a second, the rate the thread measures at
}

void CorrelationMeterComponent::timerCallback()
{
    // No smoothing, hold or limit here: the thread smooths, and a value past ±1 is clipped
    // away at the edge.
    position = 0.5f * source.correlation.load() + 0.5f;
    repaint();
}

void CorrelationMeterComponent::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setGradientFill (juce::ColourGradient (negativeColour, 0.45f * w, 0.0f,
                                             positiveColour, 0.55f * w, 0.0f, false));
    g.fillAll();

    g.setColour (juce::Colours::white);
    g.drawLine (position * w, 0.0f, position * w, h, 4.0f);
}
