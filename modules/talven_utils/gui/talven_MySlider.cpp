namespace talven
{

MySlider::MySlider()
{
    // Every drag is an absolute drag whatever keys are held, which leaves the modifier keys free
    // for fine adjustment.
    setVelocityBasedMode (false);
    setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::ctrlAltCommandModifiers);
    setPopupMenuEnabled (false);
}

bool MySlider::isRightButtonDown (const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() || juce::ModifierKeys::currentModifiers.isRightButtonDown();
}

double MySlider::travelLength() const
{
    using S = juce::Slider;
    const auto style = getSliderStyle();
    const bool rotary = style == S::Rotary || style == S::RotaryHorizontalDrag
                     || style == S::RotaryVerticalDrag || style == S::RotaryHorizontalVerticalDrag;

    if (rotary || ! getSliderSnapsToMousePosition())
        return (double) getMouseDragSensitivity();

    if (style == S::LinearVertical || style == S::LinearBarVertical
        || style == S::TwoValueVertical || style == S::ThreeValueVertical)
        return (double) (getPositionOfValue (getMinimum()) - getPositionOfValue (getMaximum()));

    if (style == S::LinearHorizontal || style == S::LinearBar
        || style == S::TwoValueHorizontal || style == S::ThreeValueHorizontal)
        return (double) getPositionOfValue (getMaximum());

    return 0.0;
}

void MySlider::mouseDown (const juce::MouseEvent& e)
{
    if (isRightButtonDown (e))
    {
        mRightButtonDown = true;
        return;
    }

    mLastOffsetX = mLastOffsetY = 0.0;
    mAccumX = mAccumY = 0.0;

    juce::Slider::mouseDown (e);
    e.source.enableUnboundedMouseMovement (true);

    // The stored movement spans the travel plus one pixel, split around the press point in
    // the proportion of the value.
    const double travel = travelLength();
    const double proportion = valueToProportionOfLength (getValue());
    mMinOffset = -proportion * (travel + 1.0);
    mMaxOffset = mMinOffset + (travel + 1.0);
}

void MySlider::mouseDrag (const juce::MouseEvent& e)
{
    if (mRightButtonDown)
        return;

    if (isRightButtonDown (e))
    {
        mRightButtonDown = true;
        return;
    }

    const auto offset = e.getOffsetFromDragStart();
    double dX = offset.x - mLastOffsetX;
    double dY = offset.y - mLastOffsetY;
    mLastOffsetX = offset.x;
    mLastOffsetY = offset.y;

    if (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isCommandDown())
    {
        dX *= mFineFactor;
        dY *= mFineFactor;
    }

    mAccumX += dX;
    mAccumY += dY;

    // Both axes together would fight their limits; that style is left free.
    if (getSliderStyle() != juce::Slider::RotaryHorizontalVerticalDrag)
    {
        mAccumX = juce::jlimit (mMinOffset, mMaxOffset, mAccumX);
        mAccumY = juce::jlimit (-mMaxOffset, -mMinOffset, mAccumY);   // upward means more
    }

    const auto pressedAt = e.getMouseDownPosition().roundToInt();
    const auto position = (pressedAt + juce::Point<int> (juce::roundToInt (mAccumX), juce::roundToInt (mAccumY))).toFloat();

    juce::Slider::mouseDrag (e.withNewPosition (position));
}

void MySlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    mRightButtonDown = false;
}

void MySlider::modifierKeysChanged (const juce::ModifierKeys&)
{
    // The base would end the hidden-pointer drag when a key changes; the fine-adjust keys
    // must be free to come and go mid-drag.
}

} // namespace talven
