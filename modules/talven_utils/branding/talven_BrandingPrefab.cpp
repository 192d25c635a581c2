/*
 * Builds the branding strip's three buttons, lays them out from the left with a gap kept at the
 * right end, and runs two timers off the shared version checker. The poll timer reads the
 * checker's result once a second without blocking. When an update is reported, it appends the
 * latest version to the version button, lays the strip out again and hands over to the blink
 * timer, which flashes that text. The version and logo buttons open the home page, while the title
 * only shows text.
 */
namespace talven
{

namespace
{
    const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
}

BrandingPrefab::BrandingPrefab (juce::URL homePage)
    : mUrl (std::move (homePage))
{
    mTitleButton.setButtonText ((juce::String ("Talven") + " " + emDash + " " + TALVEN_PRODUCT_NAME).toUpperCase());
    mVersionButton.setButtonText (VersionChecker::installedVersion());
    mLogoButton.mPath = juce::Drawable::parseSVGPath (temp_TalvenLogoPath);

    // The title takes no clicks, so they fall through to the strip.
    mTitleButton.setInterceptsMouseClicks (false, false);
    mVersionButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    mLogoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    mTitleButton.setColour (juce::TextButton::textColourOffId, MyColours::text);
    mVersionButton.setColour (juce::TextButton::textColourOffId, MyColours::text);

    for (const int id : { MyColourIds::buttonOutlineColourId, MyColourIds::buttonOutlineDownColourId,
                          MyColourIds::buttonOutlineOverColourId })
        mLogoButton.setColour (id, juce::Colours::transparentBlack);

    mLogoButton.mStrokeType = juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    auto openHomePage = [this]
    {
        // With an empty URL, both buttons do nothing when clicked.
        if (! mUrl.isEmpty())
            mUrl.launchInDefaultBrowser();
    };

    mVersionButton.onClick = openHomePage;
    mLogoButton.onClick = openHomePage;

    addAndMakeVisible (mTitleButton);
    addAndMakeVisible (mVersionButton);
    addAndMakeVisible (mLogoButton);

    // Only the version button is exposed to accessibility, titled with the installed version.
    mTitleButton.setAccessible (false);
    mLogoButton.setAccessible (false);
    mVersionButton.setTitle ("Version " + VersionChecker::installedVersion());

    // The checker is shared, so only the first strip's call schedules the check; polling starts in
    // every strip.
    mVersionChecker->launchCheckVersion (500);
    startTimer (pollTimer, 1000);
}

void BrandingPrefab::setReservedRight (int width)
{
    mReservedRight = width;
    resized();
}

void BrandingPrefab::paint (juce::Graphics& g)
{
    g.fillAll (MyColours::bg0.contrasting (0.03f));
}

void BrandingPrefab::resized()
{
    const int h = getHeight();
    auto b = getLocalBounds();

    b.removeFromLeft (2);
    // For example, with h = 30 the logo area is x 2 to 27, and the button is set to x 1, y −6, 37
    // by 42.
    const auto logoArea = b.removeFromLeft (h - 5);

    // The logo button reaches 6 pixels past the strip above and below; its own margin (at most
    // 6) brings the drawn mark back inside.
    mLogoButton.setBounds (logoArea.getX() - 1, -6, juce::jmax (0, logoArea.getWidth() + 12), juce::jmax (0, h + 12));

    const auto title = b.removeFromLeft (juce::jmin (b.getWidth(), mTitleButton.getBestWidthForHeight (h)));
    mTitleButton.setBounds (title.getX(), 0, title.getWidth(), h);

    b.removeFromRight (mReservedRight);
    const auto version = b.removeFromRight (juce::jmin (b.getWidth(), mVersionButton.getBestWidthForHeight (h)));
    mVersionButton.setBounds (version.getX(), 0, version.getWidth(), h);
}

void BrandingPrefab::timerCallback (int timerId)
{
    if (timerId == pollTimer)
    {
        // Never wait here: the check holds the write lock for its whole request.
        bool updateAvailable = false;

        if (mVersionChecker->mLock.tryEnterRead())
        {
            updateAvailable = mVersionChecker->mUpdateAvailable;
            mVersionChecker->mLock.exitRead();
        }

        if (! updateAvailable)
        {
            // Counts 0 to 30 are polled, so without an update the timer stops on the 31st poll,
            // about 31 s in. A check still holding the write lock reads as no update.
            if (mPollCount == 30)
                stopTimer (pollTimer);
        }
        else
        {
            juce::String latest;
            {
                // This does not wait on a request: the flag was set under the write lock that the
                // one-time check holds until it returns.
                const juce::ScopedReadLock lock (mVersionChecker->mLock);
                latest = mVersionChecker->mLatestVersion;
            }

            const auto arrow = " " + emDash + "> ";
            mVersionButton.setButtonText (mVersionButton.getButtonText() + arrow + latest);
            resized();
            stopTimer (pollTimer);
            startTimer (blinkTimer, 70);
            mVersionButton.setTitle (mVersionButton.getTitle() + " : update available " + latest);
        }

        ++mPollCount;
    }
    else if (timerId == blinkTimer)
    {
        // Shown for 6 ticks, hidden for 4: a 700 ms cycle.
        const int n = mBlinkCount++;

        if (n == 5)
        {
            mVersionButton.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
        }
        else if (n == 9)
        {
            // The first cycle shows the button's original colour; from the first n == 9 on, the
            // text shows in mNoticeColour.
            mVersionButton.setColour (juce::TextButton::textColourOffId, mNoticeColour);
            mBlinkCount = 0;
        }
    }
}

} // namespace talven
