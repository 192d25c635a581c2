/*
 * Drives a talven::MySlider with hand-built mouse events and checks its values. The cases cover a
 * click setting the value, pixel-for-pixel dragging, drags five times finer under shift, ctrl or
 * command, a bounded overshoot, an ignored right button, an alt-click reset and a disabled slider.
 * The fixture installs MyLookAndFeel as the default and counts gestures through onDragStart. Each
 * helper hands one event straight to the slider's handler, and the last press position serves as
 * the mouse-down point of every later event.
 */
#include <gtest/gtest.h>

#include <talven_utils/talven_utils.h>

namespace
{
    // A 224 × 25 LinearHorizontal slider from 0 to 200 without a text box: its thumb radius is
    // 12, so the track runs from x = 12 to x = 212 and one pixel is one unit.
    struct SliderFixture : ::testing::Test
    {
        SliderFixture()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
            slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            slider.setRange (0.0, 200.0);
            // With alt held, a press returns the value to 100; AltClickResetsToTheDefault depends
            // on this.
            slider.setDoubleClickReturnValue (true, 100.0, juce::ModifierKeys::altModifier);
            slider.setSize (224, 25);
            slider.onDragStart = [this] { ++gestures; };
        }

        // The default must be cleared here because look, which it points to, is destroyed right
        // after this body runs.
        ~SliderFixture() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        // y = 12 is mid-height. The event time and the down time are the same instant, with a
        // click count of 1.
        juce::MouseEvent event (float x, juce::ModifierKeys mods, bool dragged = false)
        {
            const auto now = juce::Time::getCurrentTime();
            return { juce::Desktop::getInstance().getMainMouseSource(), { x, 12.0f }, mods,
                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                     &slider, &slider, now, { downX, 12.0f }, now, 1, dragged };
        }

        void press (float x, juce::ModifierKeys keys = {}, bool right = false)
        {
            downX = x;
            const auto button = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
            // The button flag is merged into the keys, so a right-button press is told apart from
            // a left one.
            slider.mouseDown (event (x, keys.withFlags (button)));
        }

        void drag (float x, juce::ModifierKeys keys = {}, bool right = false)
        {
            const auto button = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
            slider.mouseDrag (event (x, keys.withFlags (button), true));
        }

        // The release carries no button and no modifiers.
        void release (float x)    { slider.mouseUp (event (x, {}, true)); }

        talven::MyLookAndFeel look;
        talven::MySlider slider;
        float downX = 0.0f;
        int gestures = 0;
    };

    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
}

TEST_F (SliderFixture, ClickSetsTheValueAndDraggingFollowsPixelForPixel)
{
    // 112 − 12 (track start) = 100 units.
    press (112.0f);
    EXPECT_NEAR (slider.getValue(), 100.0, 1.0e-9);

    // 18 pixels to the right of the press gives 100 + 18 = 118.
    drag (130.0f);
    EXPECT_NEAR (slider.getValue(), 118.0, 1.0e-9);
    drag (100.0f);
    EXPECT_NEAR (slider.getValue(), 88.0, 1.0e-9);
    release (100.0f);
    EXPECT_EQ (gestures, 1);
}

TEST_F (SliderFixture, ModifierKeysMakeMovementFiveTimesFinerWithoutAJump)
{
    for (const auto key : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::commandModifier })
    {
        press (112.0f);
        // 10 pixels at one fifth of the rate is 2 units, so 102.
        drag (122.0f, juce::ModifierKeys (key));
        EXPECT_NEAR (slider.getValue(), 102.0, 1.0e-9) << key;
        release (122.0f);
    }

    // Pressing and releasing the key mid-drag changes the rate, never the value.
    press (112.0f);
    drag (117.0f);
    EXPECT_NEAR (slider.getValue(), 105.0, 1.0e-9);
    // Pressing shift without moving leaves 105; 10 shifted pixels then add 2, giving 107, and 3
    // plain pixels add 3, giving 110.
    drag (117.0f, shift);
    EXPECT_NEAR (slider.getValue(), 105.0, 1.0e-9);
    drag (127.0f, shift);
    EXPECT_NEAR (slider.getValue(), 107.0, 1.0e-9);
    drag (127.0f);
    EXPECT_NEAR (slider.getValue(), 107.0, 1.0e-9);
    drag (130.0f);
    EXPECT_NEAR (slider.getValue(), 110.0, 1.0e-9);
}

TEST_F (SliderFixture, OvershootIsStoredOnlyWithinASmallMargin)
{
    press (112.0f);
    // That is 900 pixels past the track's end at x = 212.
    drag (1112.0f);   // far past the maximum
    EXPECT_EQ (slider.getValue(), 200.0);

    // Coming back, the value moves again within at most 13 pixels, however far the pointer went.
    float x = 1112.0f;
    // The loop gives up after 20 pixels.
    while (slider.getValue() == 200.0 && x > 1112.0f - 20.0f)
        drag (--x);

    EXPECT_LE (1112.0f - x, 13.0f);
    EXPECT_LT (slider.getValue(), 200.0);
}

TEST_F (SliderFixture, RightButtonChangesNothingAndSendsNoGesture)
{
    slider.setValue (50.0);
    // By position this press would mean 138.
    press (150.0f, {}, true);
    drag (190.0f, {}, true);
    release (190.0f);
    EXPECT_EQ (slider.getValue(), 50.0);
    EXPECT_EQ (gestures, 0);

    // A left press afterwards still works and is the only gesture counted.
    press (112.0f);
    EXPECT_NEAR (slider.getValue(), 100.0, 1.0e-9);
    EXPECT_EQ (gestures, 1);
}

TEST_F (SliderFixture, AltClickResetsToTheDefault)
{
    slider.setValue (30.0);
    // By position this press would mean 158; alt gives 100 instead, and the alt drag that follows
    // leaves it there.
    press (170.0f, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_EQ (slider.getValue(), 100.0);
    drag (190.0f, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_EQ (slider.getValue(), 100.0);
    release (190.0f);
}

TEST_F (SliderFixture, DisabledSliderIgnoresDrags)
{
    slider.setValue (30.0);
    slider.setEnabled (false);
    press (112.0f);
    drag (190.0f);
    release (190.0f);
    EXPECT_EQ (slider.getValue(), 30.0);
}
