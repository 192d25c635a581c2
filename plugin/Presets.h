#pragma once

#include "ParameterTable.h"

#include <optional>

/** Lumora's named settings, defined once beside the parameter table. The application's menu, the
    LV2 bundle's presets, the VST3 preset files and every program's --preset are made from here,
    so a preset played through any door gives the same samples. */
namespace Presets
{
    struct Setting
    {
        const ParameterTable::Definition* parameter;
        float value;                // plain, in the parameter's unit
    };

    struct Preset
    {
        const char* key;            // --preset NAME, and the presets' file and URI names
        const char* name;           // as menus and hosts list it
        const char* purpose;        // what it is for, for help texts and tooltips
        std::array<Setting, 4> settings;   // every parameter but Bypass, which a preset leaves alone
    };

    namespace P = ParameterTable;

    // The centre of a film or a podcast is its dialogue: lift it, band-limited to the voice, so
    // music and effects around it stay where they were.
    inline constexpr Preset dialogueLift { "dialogue-lift", "Dialogue lift",
        "Lifts the voice band of the centre (150 Hz to 6 kHz) over everything else",
        {{ { &P::hpf, 150.0f }, { &P::lpf, 6000.0f }, { &P::mix, 50.0f }, { &P::output, 0.0f } }} };

    // The high-pass on the centre keeps what lies below it (kick, bass) out of the removal.
    inline constexpr Preset vocalRemoval { "vocal-removal", "Vocal removal",
        "Removes the centre above 150 Hz (the lead voice) and keeps the kick and bass below it",
        {{ { &P::hpf, 150.0f }, { &P::lpf, 16000.0f }, { &P::mix, -100.0f }, { &P::output, 0.0f } }} };

    inline constexpr Preset acapella { "acapella", "Acapella",
        "Keeps only the centre, on both channels: the lead voice without what is panned around it",
        {{ { &P::hpf, 25.0f }, { &P::lpf, 16000.0f }, { &P::mix, 100.0f }, { &P::output, 0.0f } }} };

    // Less centre above 250 Hz makes the sides louder next to it; the low end stays centred.
    inline constexpr Preset widening { "widening", "Widening",
        "Lowers the centre above 250 Hz by about 4 dB, so the stereo image sounds wider; the low end stays",
        {{ { &P::hpf, 250.0f }, { &P::lpf, 16000.0f }, { &P::mix, -40.0f }, { &P::output, 0.0f } }} };

    inline constexpr std::array<const Preset*, 4> all { &dialogueLift, &vocalRemoval, &acapella, &widening };

    /** The preset with this key, or nullptr. */
    const Preset* withKey (const juce::String& key);

    /** "dialogue-lift, vocal-removal, acapella or widening", for help texts and errors. */
    juce::String keysText();

    /** The preset's value for a parameter, or nothing for one it leaves alone (Bypass). */
    std::optional<float> valueFor (const Preset&, const ParameterTable::Definition&);
}
