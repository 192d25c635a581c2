/*
 * Draws the kit's buttons, labels and sliders in the Talven palette on top of LookAndFeel_V4. The
 * constructor installs the palette, the embedded sans-serif face and defaults for the kit's colour
 * ids. Each draw method then reads colours from the component with findColour and halves alpha
 * when it is disabled; buttons also overlay down or over colours for mouse state. Buttons and
 * sliders finish with a host highlight ring when controlHighlight returns a colour. Bar, two-value
 * and three-value linear sliders fall back to the base class.
 */
namespace talven
{

namespace
{
    juce::LookAndFeel_V4::ColourScheme talvenScheme()
    {
        // Nine colours in the order ColourScheme's constructor takes them; the menu and highlight
        // entries come from framework colours rather than the palette.
        return { MyColours::bg0,                        // window background
                 MyColours::bg1,                        // widget background
                 juce::Colours::white.darker(),         // menu background
                 MyColours::outline,
                 MyColours::text,                       // default text
                 MyColours::fill,                       // default fill
                 juce::Colours::white,                  // highlighted text
                 MyColours::fill.darker(),              // highlighted fill
                 juce::Colours::black };                // menu text
    }

    // Half alpha for a control that is disabled itself or through a parent.
    float enabledFactor (const juce::Component& c)  { return c.isEnabled() ? 1.0f : 0.5f; }

    juce::Rectangle<float> reducedNotNegative (juce::Rectangle<float> r, float amount)
    {
        // Shrinks evenly on each side but clamps at zero size, e.g. a 3 × 10 rectangle reduced by
        // 2 becomes 0 × 6 around the same centre.
        return r.withSizeKeepingCentre (juce::jmax (0.0f, r.getWidth() - 2.0f * amount),
                                        juce::jmax (0.0f, r.getHeight() - 2.0f * amount));
    }

    bool isHorizontal (juce::Slider::SliderStyle style)
    {
        // LinearBar counts as horizontal; every other style, rotary included, is measured as
        // vertical by the callers below.
        return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
            || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    }
}

MyLookAndFeel::MyLookAndFeel()
    : juce::LookAndFeel_V4 (talvenScheme())
{
    // Every text drawn with the default sans-serif name uses the embedded face.
    setDefaultSansSerifTypeface (juce::Typeface::createSystemTypefaceFor (temp_DejaVuSans, (size_t) temp_DejaVuSansSize));

    const auto textOff = MyColours::text.darker (0.2f);   // 0xCCD4D4D4

    // Transparent black is the no-highlight value, so controlHighlight finds nothing until a
    // colour is set on a control.
    setColour (MyColourIds::controlHighlightColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::rotarySliderFillColourId, MyColours::fill);
    setColour (juce::Slider::rotarySliderOutlineColourId, MyColours::outline);
    // Text buttons get no fill by default, so what shows is the outline from the kit's outline
    // ids.
    setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::textColourOffId, textOff);
    setColour (juce::TextButton::textColourOnId, MyColours::primary);
    setColour (MyColourIds::buttonOutlineOnColourId, MyColours::primary);
    setColour (MyColourIds::buttonOutlineColourId, textOff);
    setColour (MyColourIds::buttonForegroundDownColourId, juce::Colour (0x1A000000));
    setColour (MyColourIds::buttonForegroundOverColourId, juce::Colour (0x4CFFFFFF));
    setColour (MyColourIds::buttonOutlineDownColourId, juce::Colour (0x1A000000));
    setColour (MyColourIds::buttonOutlineOverColourId, juce::Colour (0x4CFFFFFF));
    setColour (MyColourIds::buttonBackgroundDownColourId, juce::Colours::transparentBlack);
    setColour (MyColourIds::buttonBackgroundOverColourId, juce::Colours::transparentBlack);
    setColour (MyColourIds::PathButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (MyColourIds::PathButton::backgroundOnColourId, juce::Colours::transparentBlack);
    // The path button's off and on colours match the text button's text colours.
    setColour (MyColourIds::PathButton::pathColourId, textOff);
    setColour (MyColourIds::PathButton::pathOnColourId, MyColours::primary);
}

std::optional<juce::Colour> MyLookAndFeel::controlHighlight (const juce::Component& c)
{
    const auto colour = c.findColour (MyColourIds::controlHighlightColourId);
    // findColour checks the component before the look-and-feel, so a colour set on the control
    // overrides the transparent default; zero alpha means no highlight.
    return colour.getAlpha() != 0 ? std::optional<juce::Colour> (colour) : std::nullopt;
}

//==============================================================================
void MyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // factor halves the alpha of fill and outline on disabled buttons; toggle adds 1 to pick
    // buttonOutlineOnColourId when on.
    const float factor = enabledFactor (button);
    const int toggle = button.getToggleState() ? 1 : 0;

    // Keyboard focus on the button or a child makes the fill more saturated than normal (1.3
    // against 0.9).
    auto fill = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                .withMultipliedAlpha (factor);
    auto outline = button.findColour (MyColourIds::buttonOutlineColourId + toggle).withMultipliedAlpha (factor);

    if (shouldDrawButtonAsDown)
    {
        fill = fill.overlaidWith (button.findColour (MyColourIds::buttonBackgroundDownColourId));
        outline = outline.overlaidWith (button.findColour (MyColourIds::buttonOutlineDownColourId));
    }
    else if (shouldDrawButtonAsHighlighted)
    {
        fill = fill.overlaidWith (button.findColour (MyColourIds::buttonBackgroundOverColourId));
        outline = outline.overlaidWith (button.findColour (MyColourIds::buttonOutlineOverColourId));
    }

    const float thickness = shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted ? 1.5f : 1.25f;
    // Inset by half the stroke so the outline stays inside the bounds, e.g. a 1.5 stroke is drawn
    // 0.75 in from each edge.
    const auto area = reducedNotNegative (button.getLocalBounds().toFloat(), thickness / 2.0f);
    constexpr float corner = 4.0f;

    g.setColour (fill);

    if (const int edges = button.getConnectedEdgeFlags(); edges != 0)
    {
        const bool left = (edges & juce::Button::ConnectedOnLeft) != 0;
        const bool right = (edges & juce::Button::ConnectedOnRight) != 0;
        const bool top = (edges & juce::Button::ConnectedOnTop) != 0;
        const bool bottom = (edges & juce::Button::ConnectedOnBottom) != 0;

        juce::Path path;
        // A corner stays rounded only if neither edge meeting there is connected, e.g.
        // ConnectedOnLeft squares the top-left and bottom-left corners so the button butts against
        // its neighbour.
        path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), corner, corner,
                                  ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
        g.fillPath (path);
        g.setColour (outline);
        g.strokePath (path, juce::PathStrokeType (thickness));
    }
    else
    {
        g.fillRoundedRectangle (area, corner);
        g.setColour (outline);
        g.drawRoundedRectangle (area, corner, thickness);
    }

    // Drawn last, over the outline, and inset from the full bounds rather than from the stroked
    // area.
    if (const auto highlight = controlHighlight (button))
    {
        g.setColour (*highlight);
        g.drawRoundedRectangle (reducedNotNegative (button.getLocalBounds().toFloat(), mHighlightInset), corner, mHighlightThickness);
    }
}

// e.g. a 30-pixel-high button gets an 18-pixel font.
juce::Font MyLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // No cap on the size, unlike the framework's look: a taller button gets larger text.
    return juce::Font ((float) buttonHeight * 0.6f);
}

void MyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId)
                        .withMultipliedAlpha (enabledFactor (button));

    // Down takes precedence over highlighted, as in the background.
    if (shouldDrawButtonAsDown)
        colour = colour.overlaidWith (button.findColour (MyColourIds::buttonForegroundDownColourId));
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.overlaidWith (button.findColour (MyColourIds::buttonForegroundOverColourId));

    g.setColour (colour);

    const int w = button.getWidth();
    const int h = button.getHeight();
    // e.g. 100 × 30 gives yIndent min(4, 9) = 4 and cornerSize 15, so each side is indented 15 / 4
    // = 3 (15 / 8 = 1 on a connected side), leaving a 94 × 22 text box. jmax keeps a 1-pixel-high
    // button, whose yIndent rounds to 0, from dividing by zero.
    const int yIndent = juce::jmin (4, juce::roundToInt ((float) h * 0.3f));
    const int cornerSize = juce::jmin (w, h) / 2;
    const int leftIndent = cornerSize / juce::jmax (1, button.isConnectedOnLeft() ? 2 * yIndent : yIndent);
    const int rightIndent = cornerSize / juce::jmax (1, button.isConnectedOnRight() ? 2 * yIndent : yIndent);
    const int textWidth = w - leftIndent - rightIndent;

    // A button too narrow for its indents draws no text rather than passing a negative width.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, h - 2 * yIndent,
                          juce::Justification::centred, 2, 0.0f);
}

void MyLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background fills the whole label even while its editor is showing.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        const float factor = enabledFactor (label);
        const auto font = getLabelFont (label);

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (factor));
        g.setFont (font);

        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // Allows as many lines as whole font heights fit, at least one, e.g. a 40-pixel area with
        // a 15-pixel font gives 2.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        // These branches only choose the outline colour; the outline itself is stroked once after
        // them.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (factor));
    }
    else if (label.isEnabled())
    {
        // While the label is being edited, the outline is drawn at full alpha.
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    // A 0.5 stroke inset by 0.25 lies just inside the label's bounds.
    g.drawRoundedRectangle (reducedNotNegative (label.getLocalBounds().toFloat(), 0.25f), 4.0f, 0.5f);
}

juce::Label* MyLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // Lets the value text squeeze to half width before it is cut short.
    label->setMinimumHorizontalScale (0.5f);
    return label;
}

int MyLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // Used as the thumb's diameter; capped at 18 rather than the framework's 12.
    const int extent = isHorizontal (slider.getSliderStyle()) ? slider.getHeight() : slider.getWidth();
    // e.g. a horizontal slider 20 pixels high gives 10; one 60 pixels high gives 30, capped to 18.
    return juce::jmin (18, (int) ((float) extent * 0.5f));
}

namespace
{
    /** Where a thumb's shadow may fall: the track's own area, widened along it by half its width,
        so the shadow darkens the track around the thumb and never the area beside it. */
    juce::Rectangle<float> trackAreaForShadow (juce::Rectangle<int> sliderBounds, bool horizontal, int width, int height, float trackWidth)
    {
        // e is half the track width, and d the gap on each side between track and component across
        // the track. e.g. trackWidth 5, height 20 and horizontal bounds (10, 0, 100, 20) give e 2,
        // d 7 and the area (8, 7, 104, 6).
        const int e = (int) (trackWidth * 0.5f);

        if (horizontal)
        {
            const int d = (height - (int) trackWidth) / 2;
            return juce::Rectangle<int> (sliderBounds.getX() - e, sliderBounds.getY() + d,
                                         juce::jmax (0, juce::jmax (0, sliderBounds.getWidth()) + 2 * e),
                                         juce::jmax (0, sliderBounds.getHeight() - 2 * d)).toFloat();
        }

        // The vertical case swaps the roles: d narrows x and width, and e extends y and height.
        const int d = (width - (int) trackWidth) / 2;
        return juce::Rectangle<int> (sliderBounds.getX() + d, sliderBounds.getY() - e,
                                     juce::jmax (0, sliderBounds.getWidth() - 2 * d),
                                     juce::jmax (0, juce::jmax (0, sliderBounds.getHeight()) + 2 * e)).toFloat();
    }
}

void MyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float minSliderPos, float maxSliderPos,
                                      juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The kit draws one-value tracks; bars and two- and three-value sliders keep the framework's look.
    if (slider.isBar() || slider.isTwoValue() || slider.isThreeValue())
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const bool horizontal = isHorizontal (style);
    // A quarter of the slider's cross size, at most 6 pixels, e.g. 20 high gives 5.
    const float trackWidth = juce::jmin (6.0f, 0.25f * (float) (horizontal ? height : width));

    // Horizontal tracks run left to right along the middle; vertical ones run from the bottom up
    // the centre line, so the minimum sits at the bottom.
    const juce::Point<float> start (horizontal ? (float) x : (float) x + (float) width * 0.5f,
                                    horizontal ? (float) y + (float) height * 0.5f : (float) (y + height));
    const juce::Point<float> end (horizontal ? (float) (x + width) : start.x, horizontal ? start.y : (float) y);
    // sliderPos is the value's pixel position along the track, and tip puts it on the track's
    // centre line.
    const juce::Point<float> tip (horizontal ? sliderPos : start.x, horizontal ? start.y : sliderPos);
    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The background only past the value.
    juce::Path background;
    // Background and value track share the rounded stroke and meet at tip, so together they cover
    // the whole length.
    background.startNewSubPath (tip);
    background.lineTo (end);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (background, stroke);

    juce::Path valueTrack;
    valueTrack.startNewSubPath (start);
    valueTrack.lineTo (tip);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.strokePath (valueTrack, stroke);

    // e.g. 10 for a 20-pixel-high slider, giving a 10 × 10 thumb centred on tip.
    const auto thumbWidth = (float) getSliderThumbRadius (slider);
    const auto thumb = juce::Rectangle<float> (thumbWidth, thumbWidth).withCentre (tip);

    {
        // The saved state restores the clip at the end of this block, so the thumb drawn after it
        // is not clipped to the track.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path trackOutline;
        trackOutline.addRoundedRectangle (trackAreaForShadow (getSliderLayout (slider).sliderBounds, horizontal, width, height, trackWidth),
                                          trackWidth * 0.5f);
        g.reduceClipRegion (trackOutline);
        // The shadow radius grows with the track, e.g. 3.5 × 5 gives 17, and never falls below 1.
        juce::DropShadow (juce::Colours::black, juce::jmax (1, (int) (3.5f * trackWidth)), {})
            .drawForRectangle (g, thumb.toNearestInt());
    }

    // Filled after the shadow so it sits on top of it.
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (thumb);

    if (const auto highlight = controlHighlight (slider))
    {
        g.setColour (*highlight);
        // The ring is thicker than on buttons and knobs (1.5 × mHighlightThickness).
        g.drawEllipse (reducedNotNegative (thumb, mHighlightInset), mHighlightThickness * 1.5f);
    }
}

void MyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                      juce::Slider& slider)
{
    // Integer halves, less a 4-pixel border: 80 × 60 gives min(40, 30) − 4 = 26.
    const float radius = (float) juce::jmin (width / 2, height / 2) - 4.0f;

    // Under 8 pixels on the short side the radius goes negative and nothing is drawn, highlight
    // included.
    if (radius < 0.0f)
        return;

    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f);
    const juce::Rectangle<float> circle (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    // Linear between the two angles, e.g. start −2.4, end 2.4 and position 0.5 give 0, with the
    // pointer straight up.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    g.fillEllipse (circle);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.drawEllipse (circle, 1.0f);

    juce::Path pointer;
    // The pointer is built at the origin pointing up (negative y), from 0.9 to 0.5 of the radius;
    // the transform passed to strokePath then rotates it and moves it to the centre.
    pointer.startNewSubPath (0.0f, -0.9f * radius);
    pointer.lineTo (0.0f, -0.5f * radius);
    g.strokePath (pointer, juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded),
                  juce::AffineTransform::rotation (angle).translated (centre));

    if (const auto highlight = controlHighlight (slider))
    {
        g.setColour (*highlight);
        g.drawEllipse (reducedNotNegative (circle, mHighlightInset), mHighlightThickness);
    }
}

} // namespace talven
