#pragma once

namespace talven
{

/** The look of every Talven control: the framework's fourth-generation look on the Talven
    palette, DejaVu Sans as the default face, rounded outlines, a larger slider thumb with a
    shadow kept on its track, and an outline in the host's highlight colour around a control the
    host asks to highlight (MyColourIds::controlHighlightColourId). */
class MyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MyLookAndFeel();
    ~MyLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    /** The host's highlight colour for this control, or nothing when it is fully transparent. */
    static std::optional<juce::Colour> controlHighlight (const juce::Component&);

    const float mHighlightThickness = 2.0f;
    const float mHighlightInset = 1.0f;
};

/** The one MyLookAndFeel of every open editor in the process, and the framework's default while it
    lives (text faces are resolved through the default look). Held through
    juce::SharedResourcePointer, it exists while any editor does, so opening or closing one window
    never changes the face another draws with. Message thread. */
struct SharedLookAndFeel
{
    SharedLookAndFeel()     { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    ~SharedLookAndFeel()
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    MyLookAndFeel lookAndFeel;
};

} // namespace talven
