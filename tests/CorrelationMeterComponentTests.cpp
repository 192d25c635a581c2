/*
 * Draws the correlation meter at 425 by 14 pixels for chosen correlation values and checks single
 * pixels of the result: where the white needle lands and which colours the band behind it has. The
 * probe calls timerCallback once, so the component takes the thread's stored value without a
 * running timer.
 */
#include <gtest/gtest.h>

#include "TestArtefacts.h"

#include "CorrelationMeterComponent.h"

struct CorrelationMeterComponentProbe
{
    static void tick (CorrelationMeterComponent& meter) { meter.timerCallback(); }
};

namespace
{
    // Each call builds a fresh meter, so an image shows only the value stored just before its one
    // tick; at scale 1 an image pixel is a component pixel.
    juce::Image render (CorrelationMeterThread& thread, float correlation, const char* pngName = nullptr)
    {
        CorrelationMeterComponent meter (thread);
        meter.setSize (425, 14);
        thread.correlation.store (correlation);
        CorrelationMeterComponentProbe::tick (meter);

        auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);

        if (pngName != nullptr)
            saveTestArtefact (image, pngName);

        return image;
    }

    // The threshold above 250 still counts a needle pixel whose edges are slightly softened.
    bool isWhite (juce::Colour c)   { return c.getRed() > 250 && c.getGreen() > 250 && c.getBlue() > 250; }
}

TEST (CorrelationMeterComponent, NeedleSitsWhereTheCorrelationSays)
{
    CorrelationMeterThread thread;

    CorrelationMeterComponent fresh (thread);
    EXPECT_EQ (fresh.getPosition(), 0.5f);   // before the first tick

    // Centre for unrelated channels, three quarters for 0.5.
    auto image = render (thread, 0.0f, "correlation-meter-0.png");
    EXPECT_TRUE (isWhite (image.getPixelAt (212, 7)));
    EXPECT_FALSE (isWhite (image.getPixelAt (206, 7)));
    EXPECT_FALSE (isWhite (image.getPixelAt (218, 7)));

    image = render (thread, 0.5f, "correlation-meter-0.5.png");
    // Half way between centre and right edge: 0.75 × 425 is about 318.75, so the needle covers x
    // 318 in the top row and x 319 in the bottom row.
    EXPECT_TRUE (isWhite (image.getPixelAt (318, 0)));
    EXPECT_TRUE (isWhite (image.getPixelAt (319, 13)));
    EXPECT_FALSE (isWhite (image.getPixelAt (212, 7)));

    // At ±1 only half the needle, 2 pixels, shows at the edge.
    image = render (thread, 1.0f, "correlation-meter-plus1.png");
    EXPECT_TRUE (isWhite (image.getPixelAt (423, 7)));
    EXPECT_TRUE (isWhite (image.getPixelAt (424, 7)));
    EXPECT_FALSE (isWhite (image.getPixelAt (421, 7)));

    image = render (thread, -1.0f, "correlation-meter-minus1.png");
    EXPECT_TRUE (isWhite (image.getPixelAt (0, 7)));
    EXPECT_TRUE (isWhite (image.getPixelAt (1, 7)));
    EXPECT_FALSE (isWhite (image.getPixelAt (3, 7)));

    // Past the edge it is clipped away; the display does not limit the value.
    image = render (thread, 1.5f);

    for (int x = 400; x < 425; ++x)
        EXPECT_FALSE (isWhite (image.getPixelAt (x, 7))) << x;
}

TEST (CorrelationMeterComponent, BandIsSolidOutsideTheMiddleTenthAndBlendsInside)
{
    CorrelationMeterThread thread;
    // The needle is pushed off the image, so every band pixel tested here is the band alone.
    const auto image = render (thread, 1.5f);   // needle out of sight

    // The middle tenth of 425 pixels runs from about 191 to 234, so 190 and 235 lie just outside
    // it on either side.
    for (const int x : { 0, 50, 150, 190 })
        EXPECT_EQ (image.getPixelAt (x, 3).getARGB(), 0xFF98505Du) << x;

    for (const int x : { 235, 300, 424 })
        EXPECT_EQ (image.getPixelAt (x, 10).getARGB(), 0xFF50985Eu) << x;

    // Inside the middle tenth the red and green channels each lie strictly between the two solid
    // colours' values.
    const auto middle = image.getPixelAt (212, 7);
    EXPECT_GT (middle.getGreen(), 0x50);
    EXPECT_LT (middle.getGreen(), 0x98);
    EXPECT_GT (middle.getRed(), 0x50);
    EXPECT_LT (middle.getRed(), 0x98);
}
