/*
 * PathButton strokes a stored path that resized scales in place to fit its bounds minus a margin.
 * It paints the path in a colour chosen by toggle state, enablement and mouse state, over a
 * background drawn by the look-and-feel. OnOffPathButton fills that path with the power symbol and
 * sets its own colours. TextOnlyButton skips the background and draws only the text.
 */
namespace talven
{

PathButton::PathButton()
    : juce::Button ({})
{
}

void PathButton::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const float thickness = mStrokeType.getStrokeThickness();
    // e.g. 40 × 30 with thickness 1.25: 9 is capped to 6, leaving a 28 × 18 target; at 4 × 4, 1.2
    // is raised to 1.25.
    float margin = 0.3f * (float) juce::jmin (w, h);

    if (margin < thickness)
        margin = thickness;
    else if (margin > 6.0f)
        margin = 6.0f;

    const auto bounds = getLocalBounds().toFloat();
    const auto target = bounds.withSizeKeepingCentre (juce::jmax (0.0f, bounds.getWidth() - 2.0f * margin),
                                                      juce::jmax (0.0f, bounds.getHeight() - 2.0f * margin));
    // Empty shapes or targets are left as they are, since there is nothing to scale from or to.
    const auto shape = mPath.getBounds();

    // The stored path itself moves, so any number of resizes fit it the same way.
    if (shape.getWidth() > 0.0f && shape.getHeight() > 0.0f && target.getWidth() > 0.0f && target.getHeight() > 0.0f)
        mPath.applyTransform (mPath.getTransformToScaleToFit (target, true));
}

void PathButton::colourChanged()
{
    repaint();
}

void PathButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const int toggle = getToggleState() ? 1 : 0;
    const auto background = findColour (backgroundColourId + toggle);
    getLookAndFeel().drawButtonBackground (g, *this, background, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    auto colour = findColour (pathColourId + toggle).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f);
    // The stroke is thickened on a copy, so mStrokeType and the margin in resized keep the base
    // width; down wins over highlighted.
    auto stroke = mStrokeType;

    if (shouldDrawButtonAsDown)
    {
        colour = colour.overlaidWith (findColour (MyColourIds::buttonForegroundDownColourId));
        stroke.setStrokeThickness (stroke.getStrokeThickness() * 1.2f);
    }
    else if (shouldDrawButtonAsHighlighted)
    {
        colour = colour.overlaidWith (findColour (MyColourIds::buttonForegroundOverColourId));
        stroke.setStrokeThickness (stroke.getStrokeThickness() * 1.2f);
    }

    g.setColour (colour);
    g.strokePath (mPath, stroke);
}

OnOffPathButton::OnOffPathButton()
{
    // Set before any layout, so the first resized fits it.
    mPath = juce::Drawable::parseSVGPath (temp_onOffPath);

    setColour (pathColourId, MyColours::primary);
    setColour (pathOnColourId, MyColours::secondary);

    // Set on the button itself, these take precedence in findColour over the look-and-feel's
    // outline colours.
    for (const int id : { MyColourIds::buttonOutlineColourId, MyColourIds::buttonOutlineOnColourId,
                          MyColourIds::buttonOutlineDownColourId, MyColourIds::buttonOutlineOverColourId })
        setColour (id, juce::Colours::transparentBlack);

    setClickingTogglesState (true);
}

void TextOnlyButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    getLookAndFeel().drawButtonText (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

} // namespace talven
