#pragma once

namespace talven
{

/** The strip along the bottom of a Talven editor: logo, "TALVEN — <PRODUCT>" and the version,
    which announces (and blinks) a newer release that the maker's site reports. Clicking the logo
    or the version opens the home page. */
class BrandingPrefab : public juce::Component,
                       private juce::MultiTimer
{
public:
    explicit BrandingPrefab (juce::URL homePage);
    ~BrandingPrefab() override = default;

    /** Width kept free at the right end (the editor puts its bypass button there). */
    void setReservedRight (int width);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One per process, shared by every strip of every instance. */
    juce::SharedResourcePointer<SharedVersionChecker> mVersionChecker;

private:
    void timerCallback (int timerId) override;

    enum TimerIds { pollTimer = 0, blinkTimer = 1 };

    int mPollCount = 0;
    int mBlinkCount = 0;
    PathButton mLogoButton;
    TextOnlyButton mTitleButton;
    TextOnlyButton mVersionButton;
    juce::URL mUrl;
    juce::Colour mNoticeColour = MyColours::secondary;
    int mReservedRight = 0;

    friend struct BrandingPrefabProbe;   // tests drive the timers directly

    JUCE_DECLARE_NON_COPYABLE (BrandingPrefab)
};

} // namespace talven
