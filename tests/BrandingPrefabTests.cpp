/*
 * Tests the branding strip of logo, title and version buttons: how it lays them out at a wide and
 * a narrow width, which parts are hidden from accessibility, and how it polls the process-wide
 * version checker and announces a newer release. The probe calls the strip's timerCallback with
 * each timer's id, so a test fires every tick itself instead of waiting for real timers. The
 * fixture installs the look and feel and sets the checker's answer under its write lock before
 * each test; announce then flips that answer while the test runs.
 */
#include <gtest/gtest.h>

#include "NoVersionCheck.h"
#include "TestArtefacts.h"

#include <talven_utils/talven_utils.h>

namespace talven
{
    // Reads the strip's buttons and timer states directly; poll and blink each run exactly one
    // tick of the named timer, as if it had fired.
    struct BrandingPrefabProbe
    {
        // Held by reference, so the strip must outlive the probe; every test declares the strip
        // first.
        BrandingPrefab& strip;

        void poll()                         { strip.timerCallback (BrandingPrefab::pollTimer); }
        void blink()                        { strip.timerCallback (BrandingPrefab::blinkTimer); }
        bool polling() const                { return strip.isTimerRunning (BrandingPrefab::pollTimer); }
        bool blinking() const               { return strip.isTimerRunning (BrandingPrefab::blinkTimer); }
        juce::Rectangle<int> logo() const   { return strip.mLogoButton.getBounds(); }
        juce::Rectangle<int> title() const  { return strip.mTitleButton.getBounds(); }
        juce::Rectangle<int> version() const { return strip.mVersionButton.getBounds(); }
        juce::String titleText() const      { return strip.mTitleButton.getButtonText(); }
        juce::String versionText() const    { return strip.mVersionButton.getButtonText(); }
        juce::String versionTitle() const   { return strip.mVersionButton.getTitle(); }
        // The blink changes this colour id, so reading it after each blink tick shows whether the
        // version is shown, hidden or recoloured.
        juce::Colour versionColour() const  { return strip.mVersionButton.findColour (juce::TextButton::textColourOffId); }
        const juce::Component& logoButton() const  { return strip.mLogoButton; }
        const juce::Component& titleButton() const { return strip.mTitleButton; }
    };
}

using talven::BrandingPrefab;
using talven::BrandingPrefabProbe;

namespace
{
    struct StripFixture : ::testing::Test
    {
        StripFixture()
        {
            // Made the default before any strip exists, so every strip measures and draws its text
            // with this look.
            juce::LookAndFeel::setDefaultLookAndFeel (&look);

            // No test reaches the maker's site: the process-wide check counts as launched, and
            // each test sets the answer it needs.
            const juce::ScopedWriteLock lock (noCheck.checker->mLock);
            noCheck.checker->mUpdateAvailable = false;
            noCheck.checker->mLatestVersion = {};
        }

        // The destructor body runs before the members are destroyed, so the default look is
        // cleared while `look` still exists and never points at a destroyed object.
        ~StripFixture() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        void announce (const char* version)
        {
            const juce::ScopedWriteLock lock (noCheck.checker->mLock);
            // Sets the version before the flag, both under one lock, exactly as a finished check
            // with a newer release would leave them.
            noCheck.checker->mLatestVersion = version;
            noCheck.checker->mUpdateAvailable = true;
        }

        NoVersionCheck noCheck;
        talven::MyLookAndFeel look;
    };

    // Built from its UTF-8 bytes, so the character does not depend on how the compiler reads the
    // source file's encoding.
    const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
}

TEST_F (StripFixture, ShowsLogoTitleAndVersionLaidOutFromBothEnds)
{
    BrandingPrefab strip (juce::URL ("https://talven.audio"));
    BrandingPrefabProbe probe { strip };
    // Of the 425-pixel width, the last 25 stay empty, so the version button must end at 425 − 25 =
    // 400.
    strip.setReservedRight (25);
    strip.setBounds (0, 0, 425, 25);

    EXPECT_EQ (probe.titleText(), "TALVEN " + emDash + " LUMORA");
    EXPECT_EQ (probe.versionText(), "1.0.1");
    EXPECT_EQ (probe.versionTitle(), "Version 1.0.1");
    EXPECT_FALSE (probe.titleButton().isAccessible());
    EXPECT_FALSE (probe.logoButton().isAccessible());

    // The logo is taller than the 25-pixel strip: it starts 6 pixels above and ends at 31, and the
    // title at x 22 overlaps its right side.
    EXPECT_EQ (probe.logo(), juce::Rectangle<int> (1, -6, 32, 37));
    EXPECT_EQ (probe.title().getX(), 22);
    EXPECT_EQ (probe.title().getY(), 0);
    EXPECT_EQ (probe.title().getHeight(), 25);
    EXPECT_EQ (probe.version().getRight(), 400);   // the reserved 25 pixels stay free
    EXPECT_GT (probe.version().getWidth(), 25);

    const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), true, 3.0f);
    saveTestArtefact (image, "branding-strip.png");
}

TEST_F (StripFixture, TooNarrowAStripServesLogoThenTitleThenVersion)
{
    BrandingPrefab strip ({});
    BrandingPrefabProbe probe { strip };
    strip.setBounds (0, 0, 60, 25);

    EXPECT_EQ (probe.logo(), juce::Rectangle<int> (1, -6, 32, 37));
    // At 60 pixels the logo keeps its size, the title takes what is left from x 22 (60 − 22 = 38)
    // and the version gets nothing.
    EXPECT_EQ (probe.title(), juce::Rectangle<int> (22, 0, 38, 25));
    EXPECT_EQ (probe.version().getWidth(), 0);
}

TEST_F (StripFixture, WithoutAnUpdateItStopsPollingAfterTheThirtyFirstTick)
{
    BrandingPrefab strip ({});
    BrandingPrefabProbe probe { strip };

    for (int tick = 1; tick <= 30; ++tick)
    {
        probe.poll();
        // The tick number is printed on failure, so a timer that stops too early names the tick.
        ASSERT_TRUE (probe.polling()) << tick;
    }

    probe.poll();
    EXPECT_FALSE (probe.polling());
    EXPECT_FALSE (probe.blinking());
    EXPECT_EQ (probe.versionText(), "1.0.1");
}

TEST_F (StripFixture, AnnouncesANewerReleaseAndBlinksIt)
{
    BrandingPrefab strip ({});
    BrandingPrefabProbe probe { strip };
    strip.setBounds (0, 0, 425, 25);
    // Measured before any announcement, so the wider text of the update is compared with the plain
    // version's width.
    const int narrowVersion = probe.version().getWidth();

    probe.poll();
    EXPECT_EQ (probe.versionText(), "1.0.1");

    announce ("1.0.2");
    // Once an update is seen, polling stops and the blink timer takes over.
    probe.poll();

    EXPECT_EQ (probe.versionText(), "1.0.1 " + emDash + "> 1.0.2");
    EXPECT_EQ (probe.versionTitle(), "Version 1.0.1 : update available 1.0.2");
    EXPECT_GT (probe.version().getWidth(), narrowVersion);
    EXPECT_FALSE (probe.polling());
    EXPECT_TRUE (probe.blinking());

    // Starting from the text colour: hidden at the 6th tick, shown in secondary at the 10th,
    // then 6 ticks shown and 4 hidden in every 700 ms cycle.
    const auto text = talven::MyColours::text;
    std::vector<juce::Colour> seen;

    // Every colour is recorded first and checked afterwards, so a failure shows which tick broke
    // the sequence.
    for (int tick = 1; tick <= 20; ++tick)
    {
        probe.blink();
        seen.push_back (probe.versionColour());
    }

    for (int tick = 1; tick <= 5; ++tick)
        EXPECT_EQ (seen[(size_t) tick - 1], text) << tick;

    for (int tick = 6; tick <= 9; ++tick)
        EXPECT_EQ (seen[(size_t) tick - 1].getAlpha(), 0) << tick;

    for (int tick = 10; tick <= 15; ++tick)
        EXPECT_EQ (seen[(size_t) tick - 1], talven::MyColours::secondary) << tick;

    for (int tick = 16; tick <= 19; ++tick)
        EXPECT_EQ (seen[(size_t) tick - 1].getAlpha(), 0) << tick;

    EXPECT_EQ (seen[19], talven::MyColours::secondary);
}

TEST_F (StripFixture, AStripOpenedAfterTheCheckSucceededAnnouncesAtItsFirstPoll)
{
    // Announced before the strip exists: the strip still sees the answer at its first poll, not
    // only changes made after it was built.
    announce ("1.1.0");
    BrandingPrefab strip ({});
    BrandingPrefabProbe probe { strip };
    probe.poll();
    EXPECT_TRUE (probe.blinking());
    EXPECT_TRUE (probe.versionText().endsWith ("> 1.1.0"));
}
