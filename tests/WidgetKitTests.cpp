/*
 * Tests the widget kit's look-and-feel and its buttons by drawing real components into images and
 * checking pixels. The WithLook fixture installs the kit's look as the default for each test and
 * removes it afterwards, so components created inside a test draw with it. render snapshots a
 * component, optionally saving a PNG for a person to inspect, and countPixels counts pixels that
 * pass a colour test. Other checks read scheme colours, font heights, thumb radii and how
 * PathButton fits its path to its size.
 */
#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "TestArtefacts.h"

#include <talven_utils/talven_utils.h>

namespace
{
    juce::Image render (juce::Component& c, const char* pngName = nullptr)
    {
        // The snapshot is taken at scale 1 with children included, so a pixel position in the
        // image equals the component's local coordinate.
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);

        if (pngName != nullptr)
            saveTestArtefact (image, pngName);

        return image;
    }

    int countPixels (const juce::Image& image, std::function<bool (juce::Colour)> predicate)
    {
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += predicate (image.getPixelAt (x, y)) ? 1 : 0;

        return n;
    }

    // Requires strong red, little green or blue, and mostly opaque alpha; the grey track and thumb
    // colours of the scheme fail this test.
    bool isReddish (juce::Colour c)     { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60 && c.getAlpha() > 100; }

    // Everything drawn with the kit's look, as the editor does.
    struct WithLook : ::testing::Test
    {
        WithLook()  { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
        // Resetting to nullptr stops JUCE referring to look, which as a member is destroyed only
        // after this body runs.
        ~WithLook() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        talven::MyLookAndFeel look;
    };
}

TEST_F (WithLook, SchemeAndDefaultColours)
{
    juce::Slider slider;
    EXPECT_EQ (slider.findColour (juce::Slider::backgroundColourId).getARGB(), 0xFF242424u);
    EXPECT_EQ (slider.findColour (juce::Slider::trackColourId).getARGB(), 0xFF939393u);
    EXPECT_EQ (slider.findColour (juce::Slider::thumbColourId).getARGB(), 0xFFCFCFCFu);

    EXPECT_EQ (look.findColour (talven::MyColourIds::buttonOutlineColourId).getARGB(), 0xCCD4D4D4u);
    EXPECT_EQ (look.findColour (talven::MyColourIds::PathButton::pathColourId).getARGB(), 0xCCD4D4D4u);
    EXPECT_EQ (look.findColour (talven::MyColourIds::controlHighlightColourId).getARGB(), 0u);
    EXPECT_EQ (look.findColour (juce::TextButton::textColourOnId), talven::MyColours::primary);

    // The embedded face is the default sans-serif one.
    EXPECT_EQ (juce::Font (15.0f).getTypefacePtr()->getName(), "DejaVu Sans");
}

TEST_F (WithLook, TextButtonOutlineFillStatesAndDisabledAlpha)
{
    juce::TextButton button ("Go");
    button.setSize (80, 30);

    auto image = render (button, "text-button.png");
    // Transparent fill inside, the 0xCCD4D4D4 outline on the edge (1.25 thick, inset by half).
    EXPECT_EQ (image.getPixelAt (10, 15).getAlpha(), 0);
    // Point (40, 0) sits on the top edge where the outline is drawn; its alpha becomes the
    // reference for the disabled check below.
    const auto edge = image.getPixelAt (40, 0);
    EXPECT_NEAR (edge.getRed(), 0xD4, 8);
    EXPECT_GT (edge.getAlpha(), 0x80);

    button.setEnabled (false);
    image = render (button);
    // When disabled, the outline must be drawn at under 60% of the enabled alpha.
    EXPECT_LT (image.getPixelAt (40, 0).getAlpha(), edge.getAlpha() * 0.6);
    button.setEnabled (true);

    // Over: 0x4CFFFFFF overlaid and a thicker line.
    juce::Image over (juce::Image::ARGB, 80, 30, true);
    {
        juce::Graphics g (over);
        // The hover state is produced by calling the look directly with isMouseOverButton true and
        // not pressed, drawing into a fresh transparent image.
        look.drawButtonBackground (g, button, juce::Colours::transparentBlack, true, false);
    }
    EXPECT_GT (over.getPixelAt (40, 1).getAlpha(), image.getPixelAt (40, 1).getAlpha());

    // Both heights give 0.6 × the button height: 25 gives 15 and 40 gives 24.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 25).getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 40).getHeight(), 24.0f);
}

TEST_F (WithLook, ButtonTooNarrowForItsIndentsDrawsNoText)
{
    // 2 × 2: the text indent is 1 pixel each side, leaving no width for text.
    juce::TextButton button ("Text");
    button.setSize (2, 2);

    juce::Image textOnly (juce::Image::ARGB, 2, 2, true);
    {
        juce::Graphics g (textOnly);
        look.drawButtonText (g, button, false, false);
    }
    EXPECT_EQ (countPixels (textOnly, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST_F (WithLook, SliderThumbSizeTracksAndHighlightRing)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 100.0);
    slider.setSize (200, 25);
    // The thumb radius follows the slider height: 25 gives 12 and 40 gives 18.
    EXPECT_EQ (look.getSliderThumbRadius (slider), 12);
    slider.setSize (200, 40);
    EXPECT_EQ (look.getSliderThumbRadius (slider), 18);

    slider.setValue (0.0);
    auto image = render (slider, "slider-min.png");
    const auto trackColour = juce::Colour (0xFF939393);
    auto near = [] (juce::Colour a, juce::Colour b) { return std::abs (a.getRed() - b.getRed()) < 6 && std::abs (a.getGreen() - b.getGreen()) < 6; };
    // At value 0, the pixel at x = 150 must not look like the track colour; at 100, the track
    // colour reaches x = 100.
    EXPECT_FALSE (near (image.getPixelAt (150, 20), trackColour));

    slider.setValue (100.0);
    image = render (slider, "slider-max.png");
    EXPECT_TRUE (near (image.getPixelAt (100, 20), trackColour));

    // The highlight colour defaults to fully transparent (0 in the scheme test), so no red appears
    // until one is set, and setting transparent again removes it.
    EXPECT_EQ (countPixels (image, isReddish), 0);
    slider.setColour (talven::MyColourIds::controlHighlightColourId, juce::Colours::red);
    image = render (slider, "slider-highlighted.png");
    EXPECT_GT (countPixels (image, isReddish), 20);
    slider.setColour (talven::MyColourIds::controlHighlightColourId, juce::Colours::transparentBlack);
    EXPECT_EQ (countPixels (render (slider), isReddish), 0);
}

TEST_F (WithLook, TinyRotarySliderDrawsNothing)
{
    juce::Slider slider (juce::Slider::Rotary, juce::Slider::NoTextBox);
    slider.setSize (7, 40);
    // At 7 pixels wide, the rotary slider draws nothing at all; at 40 × 40, more than 100 pixels
    // are drawn.
    EXPECT_EQ (countPixels (render (slider), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

    slider.setSize (40, 40);
    EXPECT_GT (countPixels (render (slider), [] (juce::Colour c) { return c.getAlpha() > 0; }), 100);
}

TEST_F (WithLook, PathButtonMarginsFitTheShape)
{
    // (button size, expected margin): 0.3 × the shorter side, within [stroke thickness, 6].
    const std::tuple<int, int, float> cases[] = { { 25, 25, 6.0f }, { 10, 40, 3.0f }, { 4, 4, 1.25f } };

    for (const auto& [w, h, margin] : cases)
    {
        talven::PathButton button;
        button.mPath.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);   // square: fits the shorter side
        button.setSize (w, h);
        const auto bounds = button.mPath.getBounds();
        // Worked cases: 10 × 40 gives 0.3 × 10 = 3 and side 4; 4 × 4 gives 1.2, raised to 1.25,
        // and side 1.5; 25 × 25 gives 7.5, capped at 6, and side 13.
        const float side = (float) std::min (w, h) - 2.0f * margin;

        EXPECT_NEAR (bounds.getWidth(), side, 1.0e-3f) << w << "x" << h;
        EXPECT_NEAR (bounds.getCentreX(), (float) w / 2.0f, 1.0e-3f);
        EXPECT_NEAR (bounds.getCentreY(), (float) h / 2.0f, 1.0e-3f);
    }

    talven::PathButton untouched;
    // A path of zero height is left exactly where it was rather than scaled.
    untouched.mPath.addRectangle (3.0f, 4.0f, 10.0f, 0.0f);   // flat
    untouched.setSize (20, 20);
    EXPECT_EQ (untouched.mPath.getBounds(), juce::Rectangle<float> (3.0f, 4.0f, 10.0f, 0.0f));

    talven::PathButton empty;
    empty.mPath.addRectangle (1.0f, 1.0f, 5.0f, 5.0f);
    // A zero-width button also leaves the path untouched.
    empty.setSize (0, 20);
    EXPECT_EQ (empty.mPath.getBounds(), juce::Rectangle<float> (1.0f, 1.0f, 5.0f, 5.0f));
}

TEST_F (WithLook, OnOffButtonTogglesAndDrawsHalfAlphaWhenDisabled)
{
    talven::OnOffPathButton button;
    button.setSize (25, 25);
    EXPECT_TRUE (button.getClickingTogglesState());

    auto brightest = [] (const juce::Image& image)
    {
        int alpha = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                alpha = std::max (alpha, (int) image.getPixelAt (x, y).getAlpha());

        return alpha;
    };

    const auto enabled = render (button, "on-off-button.png");
    button.setEnabled (false);
    const auto disabled = render (button);

    EXPECT_GT (brightest (enabled), 200);
    // When disabled, the brightest pixel drops to about half the enabled alpha, within 10.
    EXPECT_NEAR (brightest (disabled), brightest (enabled) / 2, 10);

    button.setEnabled (true);
    button.triggerClick();
    // triggerClick goes through the message loop, so the loop is run before the toggle state is
    // read.
    lumora::runMessageLoopFor (20);
    EXPECT_TRUE (button.getToggleState());
    const auto on = render (button, "on-off-button-on.png");
    // In the on state, more than 10 opaque pixels must lean clearly towards red.
    EXPECT_GT (countPixels (on, [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > c.getGreen() + 60; }), 10);
}

TEST_F (WithLook, TextOnlyButtonShowsNoBackground)
{
    talven::TextOnlyButton button;
    button.setButtonText ("1.0.1");
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    button.setSize (60, 25);
    // Even with the button colour set to red, no reddish pixel appears, while the text still puts
    // down more than 10 mostly opaque pixels.
    EXPECT_EQ (countPixels (render (button), isReddish), 0);
    EXPECT_GT (countPixels (render (button), [] (juce::Colour c) { return c.getAlpha() > 100; }), 10);
}
