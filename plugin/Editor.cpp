/*
 * Builds and lays out the plugin window. Each control is bound to its parameter through the
 * attachment manager, and its label takes the parameter's name. The editor also listens to the two
 * corner sliders, so it can move a corner that breaks the octave rule before that value reaches
 * the parameter. Layout is worked out from the current size, and each part is clamped so that a
 * window smaller than the fixed one still gives no negative bounds.
 */
#include "Editor.h"

#include "CornerRule.h"
#include "ParameterTable.h"

namespace
{
    constexpr int editorWidth = 425;
    constexpr int editorHeight = 193;
    constexpr int stripHeight = 25;
    constexpr int meterHeight = 14;
    constexpr int labelColumn = 62;

}

LumoraAudioProcessorEditor::LumoraAudioProcessorEditor (LumoraAudioProcessor& p)
    : talven::MyAudioProcessorEditor<LumoraAudioProcessor> (p, attachmentManager),
      correlationMeter (p.correlationThread),
      branding (juce::URL ("https://talven.audio")),
      attachmentManager (p.mParameters)
{
    accessibilityInit();

    using namespace ParameterTable;

    attachControlToParameter (hpfSlider, hpf.id);
    attachControlToParameter (lpfSlider, lpf.id);
    attachControlToParameter (mixSlider, mix.id);
    attachControlToParameter (outputSlider, output.id);
    attachControlToParameter (bypassButton, bypass.id);

    // The label texts come from the parameter table, so they match the names the host shows.
    const std::pair<juce::Label*, const char*> labels[] = {
        { &hpfLabel, hpf.name }, { &lpfLabel, lpf.name }, { &mixLabel, mix.name }, { &outputLabel, output.name },
    };

    for (const auto& [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::right);
    }

    // The true argument places each label to the left of its slider, in the column that resized()
    // leaves free.
    hpfLabel.attachToComponent (&hpfSlider, true);
    lpfLabel.attachToComponent (&lpfSlider, true);
    mixLabel.attachToComponent (&mixSlider, true);
    outputLabel.attachToComponent (&outputSlider, true);

    for (auto* slider : { &hpfSlider, &lpfSlider, &mixSlider, &outputSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 65, 25);
    }

    // After the attachments: the slider calls its newest listener first, so the octave rule
    // corrects a corner before the attachment forwards it to the parameter.
    hpfSlider.addListener (this);
    lpfSlider.addListener (this);

    for (auto* child : std::initializer_list<juce::Component*> { &branding, &hpfSlider, &lpfSlider, &mixSlider,
                                                                 &outputSlider, &bypassButton, &correlationMeter })
        addAndMakeVisible (child);

    setLookAndFeel (&sharedLook->lookAndFeel);

    setResizable (false, false);
    setSize (editorWidth, editorHeight);
}

LumoraAudioProcessorEditor::~LumoraAudioProcessorEditor()
{
    // The look-and-feel is detached here, before the controls that still point at it are
    // destroyed.
    setLookAndFeel (nullptr);
}

void LumoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (talven::MyColours::bg0);
}

void LumoraAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // At the fixed size of 425 × 193, the strip is 25 high and the meter 14. That leaves 193 − 25
    // − 14 − 16 = 138 pixels, so each row is 34 high and starts from y = 22. The sliders are 363
    // wide and begin at x = 62.
    const int strip = juce::jmin (h, stripHeight);
    branding.setReservedRight (stripHeight);
    branding.setBounds (0, h - strip, w, strip);
    bypassButton.setBounds (w - juce::jmin (w, stripHeight), h - strip, juce::jmin (w, stripHeight), strip);

    const int meter = juce::jmin (h - strip, meterHeight);
    correlationMeter.setBounds (0, 0, w, meter);

    // Four equal rows between the meter and the strip, 8 pixels clear of each.
    const int x = juce::jmin (w, labelColumn);
    const int width = juce::jmax (0, w - labelColumn);
    int rest = juce::jmax (0, h - strip - meter - 16);
    const int row = rest / 4;
    int y = meter + 8;

    for (auto* slider : { &hpfSlider, &lpfSlider, &mixSlider, &outputSlider })
    {
        // Capping each row at what remains keeps the last slider inside the space even when the
        // window is very short.
        const int height = juce::jmin (row, rest);
        slider->setBounds (x, y, width, height);
        y += height;
        rest -= height;
    }
}

void LumoraAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    // Only the slider being moved is corrected, before its attachment forwards the value.
    const auto hpf = (float) hpfSlider.getValue();
    const auto lpf = (float) lpfSlider.getValue();

    // For example, moving the high-pass to 600 while the low-pass is at 1000 gives min(600,
    // floor(500)) = 500. The low-pass itself is left where it is.
    if (slider == &hpfSlider)
        hpfSlider.setValue (CornerRule::allowedHighPass (hpf, lpf), juce::dontSendNotification);
    else if (slider == &lpfSlider)
        lpfSlider.setValue (CornerRule::allowedLowPass (lpf, hpf), juce::dontSendNotification);
}
