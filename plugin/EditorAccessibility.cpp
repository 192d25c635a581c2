/*
 * Sets up screen-reader behaviour and keyboard focus order for the editor's controls.
 */
#include "Editor.h"

void LumoraAudioProcessorEditor::accessibilityInit()
{
    // Each slider already announces its parameter's name as its title.
    for (auto* label : { &hpfLabel, &lpfLabel, &mixLabel, &outputLabel })
        label->setAccessible (false);

    bypassButton.setToggleable (true);

    // Focus runs down the sliders from top to bottom, then goes to bypass, then to branding.
    int order = 1;

    for (auto* control : std::initializer_list<juce::Component*> { &hpfSlider, &lpfSlider, &mixSlider,
                                                                   &outputSlider, &bypassButton, &branding })
        control->setExplicitFocusOrder (order++);
}
