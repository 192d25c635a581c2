#pragma once

#include "CorrelationMeterComponent.h"
#include "Processor.h"

/** Lumora's fixed-size window: the correlation needle across the top, the HPF, LPF, Mix and Output
    sliders in a column, and the branding strip along the bottom with the bypass power button at
    its right end. Keeps the two corners at least an octave apart while the user moves them. */
class LumoraAudioProcessorEditor : public talven::MyAudioProcessorEditor<LumoraAudioProcessor>,
                                   public juce::Slider::Listener
{
public:
    explicit LumoraAudioProcessorEditor (LumoraAudioProcessor& processor);
    ~LumoraAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

private:
    void accessibilityInit();

    juce::SharedResourcePointer<talven::SharedLookAndFeel> sharedLook;   // first: outlives every control
    talven::MySlider hpfSlider, lpfSlider, mixSlider, outputSlider;
    juce::Label hpfLabel, lpfLabel, mixLabel, outputLabel;
    talven::OnOffPathButton bypassButton;
    CorrelationMeterComponent correlationMeter;
    talven::BrandingPrefab branding;
    talven::AttachmentManager attachmentManager;   // last: attachments go before their controls

    friend struct LumoraEditorProbe;   // tests reach the controls

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraAudioProcessorEditor)
};
