#pragma once

namespace talven
{

/** A button that draws a vector shape as a stroked outline, fitted to its bounds. */
class PathButton : public juce::Button,
                   public MyColourIds::PathButton
{
public:
    PathButton();
    ~PathButton() override = default;

    /** The shape; set it, then lay the button out (or set its bounds) to fit it. */
    juce::Path mPath;

    /** How the shape is stroked. */
    juce::PathStrokeType mStrokeType { 1.25f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded };

    void resized() override;
    void colourChanged() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** The power symbol of an on/off switch; toggles when clicked. Drawn in primary while off and
    in secondary while on, with no outline. */
class OnOffPathButton : public PathButton
{
public:
    OnOffPathButton();
    ~OnOffPathButton() override = default;
};

/** A text button that draws its text and nothing else. */
class TextOnlyButton : public juce::TextButton
{
public:
    TextOnlyButton() = default;
    ~TextOnlyButton() override = default;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

} // namespace talven
