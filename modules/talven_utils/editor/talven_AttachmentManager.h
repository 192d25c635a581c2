#pragma once

namespace talven
{

/** Owns the framework attachments that bind an editor's controls to parameters. Declared as an
    editor's last member, so every attachment goes before the controls it binds. */
class AttachmentManager
{
public:
    explicit AttachmentManager (juce::AudioProcessorValueTreeState& state) : mState (state) {}

    ~AttachmentManager()
    {
        // Last attached first, buttons before sliders.
        while (! mButtonAttachments.empty())
            mButtonAttachments.pop_back();

        while (! mSliderAttachments.empty())
            mSliderAttachments.pop_back();
    }

    void attach (juce::Slider& slider, const juce::String& parameterID)
    {
        mSliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (mState, parameterID, slider));
    }

    void attach (juce::Button& button, const juce::String& parameterID)
    {
        mButtonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (mState, parameterID, button));
    }

private:
    juce::AudioProcessorValueTreeState& mState;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> mSliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> mButtonAttachments;

    JUCE_DECLARE_NON_COPYABLE (AttachmentManager)
};

} // namespace talven
