#pragma once

namespace talven
{

/** The palette every Talven editor is drawn with (ARGB, alpha first). */
struct MyColours
{
    static inline const juce::Colour white     { 0xFFFFFFFF };
    static inline const juce::Colour primary   { 0xFF79E58D };
    static inline const juce::Colour secondary { 0xFFE5798C };
    static inline const juce::Colour bg0       { 0xFF111111 };
    static inline const juce::Colour bg1       { 0xFF242424 };
    static inline const juce::Colour text      { 0xCCFFFFFF };
    static inline const juce::Colour outline   { 0xFF6E6E6E };
    static inline const juce::Colour fill      { 0xFFCFCFCF };
};

/** Colour ids of the kit, looked up with findColour like the framework's own. Each "on" id is
    its "off" id + 1, so a toggle state can pick between them by adding it. */
struct MyColourIds
{
    enum
    {
        buttonOutlineColourId         = (int) 0xF0000000,
        buttonOutlineOnColourId       = (int) 0xF0000001,
        buttonForegroundDownColourId  = (int) 0xF0000002,
        buttonForegroundOverColourId  = (int) 0xF0000003,
        buttonBackgroundDownColourId  = (int) 0xF0000004,
        buttonBackgroundOverColourId  = (int) 0xF0000005,
        buttonOutlineDownColourId     = (int) 0xF0000006,
        buttonOutlineOverColourId     = (int) 0xF0000007,

        /** The host's highlight of a control (Pro Tools' parameter highlighting); transparent
            black when there is none. */
        controlHighlightColourId      = -16
    };

    /** The path button's own ids; PathButton inherits this struct so they read
        PathButton::pathColourId and so on. */
    struct PathButton
    {
        enum
        {
            backgroundColourId    = (int) 0xF0000100,
            backgroundOnColourId  = (int) 0xF0000101,
            pathColourId          = (int) 0xF0000102,
            pathOnColourId        = (int) 0xF0000103
        };
    };
};

} // namespace talven
