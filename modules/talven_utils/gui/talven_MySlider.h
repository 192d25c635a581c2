#pragma once

namespace talven
{

/** A slider dragged by relative movement with a hidden, unbounded pointer. Movement past the
    ends is stored up only within a small margin, so reversing acts almost at once; holding
    shift, ctrl, alt or command makes movement five times finer without a jump when the key
    changes; right-button presses are ignored. */
class MySlider : public juce::Slider
{
public:
    MySlider();
    ~MySlider() override = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

private:
    static bool isRightButtonDown (const juce::MouseEvent&);
    double travelLength() const;

    double mLastOffsetX = 0.0, mLastOffsetY = 0.0;
    double mAccumX = 0.0, mAccumY = 0.0;
    double mMinOffset = 0.0, mMaxOffset = 0.0;
    const double mFineFactor = 0.2;
    bool mRightButtonDown = false;
};

} // namespace talven
