/*
 * Builds the declaration an AAX host would receive for a processor, starting from a fixed table of
 * stem formats. A configuration is made for each input and output pair that the host accepts and
 * that the processor's checkBusesLayoutSupported allows. Each configuration carries the build's
 * identity settings and type identifiers numbered from the pair's table positions. describe
 * creates a processor while the wrapper type reads as AAX, queries it and destroys it before
 * filling the identity fields. describeParameters maps an existing processor's parameters to host
 * parameters in the processor's order.
 */
#include "EffectDescription.h"

namespace aax_standin
{

namespace
{
    // The code packs the format index above the channel count: stereo at index 0x1 with 2 channels
    // gives 0x10002, and 5.1 at index 0x6 with 6 channels gives 0x60006.
    StemFormat stem (const char* name, juce::uint32 index, juce::AudioChannelSet channels, int number)
    {
        return { name, (index << 16) | (juce::uint32) channels.size(), channels, number };
    }

    // The wrapper offers at most 2048 steps; parameters without their own count offer the
    // framework's default, which is larger.
    constexpr int maximumSteps = 2048;
}

const std::vector<StemFormat>& stemFormats()
{
    using Set = juce::AudioChannelSet;
    // Built once, on the first call. The table order sets layoutNumber and differs from the index
    // order: 7.0.2 (index 0x14) comes before 7.1.2 (index 0xD).
    static const std::vector<StemFormat> table {
        stem ("mono", 0x0, Set::mono(), 1),
        stem ("stereo", 0x1, Set::stereo(), 2),
        stem ("LCR", 0x2, Set::createLCR(), 3),
        stem ("LCRS", 0x3, Set::createLCRS(), 4),
        stem ("quad", 0x4, Set::quadraphonic(), 5),
        stem ("5.0", 0x5, Set::create5point0(), 6),
        stem ("5.1", 0x6, Set::create5point1(), 7),
        stem ("6.0", 0x7, Set::create6point0(), 8),
        stem ("6.1", 0x8, Set::create6point1(), 9),
        stem ("7.0 SDDS", 0x9, Set::create7point0SDDS(), 10),
        stem ("7.1 SDDS", 0xA, Set::create7point1SDDS(), 11),
        stem ("7.0 DTS", 0xB, Set::create7point0(), 12),
        stem ("7.1 DTS", 0xC, Set::create7point1(), 13),
        stem ("7.0.2", 0x14, Set::create7point0point2(), 14),
        stem ("7.1.2", 0xD, Set::create7point1point2(), 15),
        stem ("ambisonics 1", 0xE, Set::ambisonic (1), 16),
        stem ("ambisonics 2", 0x12, Set::ambisonic (2), 17),
        stem ("ambisonics 3", 0x13, Set::ambisonic (3), 18),
    };
    return table;
}

// Linear search: the first property with the name wins. A missing name gives 0, which cannot be
// told apart from a stored 0.
juce::uint32 Configuration::property (const juce::String& name) const
{
    for (const auto& p : properties)
        if (p.name == name)
            return p.value;

    return 0;
}

EffectDescription describe (const std::function<std::unique_ptr<juce::AudioProcessor>()>& createProcessor,
                            const StemSupport& hostSupports)
{
    // While describe runs, the current wrapper type reads as AAX, so the processor is created and
    // asked about layouts as under that wrapper. The previous value comes back on return.
    const juce::ScopedValueSetter<juce::AudioProcessor::WrapperType> wrapperType (
        juce::PluginHostType::jucePlugInClientCurrentWrapperType, juce::AudioProcessor::wrapperType_AAX);

    auto processor = createProcessor();

    EffectDescription d;
    d.names.add (processor->getName());
    d.names.addArray (processor->getAlternateDisplayNames());
    // Drops exact repeats; case counts, so names differing only in case both stay.
    d.names.removeDuplicates (false);
    d.category = (juce::uint32) JucePlugin_AAXCategory;

    // Without an answer from the host, the first thirteen formats (mono to 7.1 DTS) count.
    const auto& table = stemFormats();
    // Decides whether a table entry takes part: with no host answer, only indices 0 to 12;
    // otherwise the host's answer for that entry's code.
    const auto counts = [&] (size_t index)
    {
        if (! hostSupports)
            return index < 13;

        // First-order ambisonics is asked about as second-order.
        const auto code = table[index].code == 0xE0004 ? 0x120009u : table[index].code;
        return hostSupports (code);
    };

    // Every ordered pair of formats is tried, up to 18 × 18. Each pair forms a single input bus
    // and a single output bus.
    for (size_t in = 0; in < table.size(); ++in)
    {
        for (size_t out = 0; out < table.size(); ++out)
        {
            if (! counts (in) || ! counts (out))
                continue;

            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (table[in].channels);
            layout.outputBuses.add (table[out].channels);

            if (! processor->checkBusesLayoutSupported (layout))
                continue;

            // Both table positions are packed into one number: stereo in (2) and 5.1 out (7) give
            // (2 << 8) | 7 = 0x207. That number is added to each fourCC base to form the
            // configuration's identifiers.
            const auto layoutNumbers = (juce::uint32) ((table[in].layoutNumber << 8) | table[out].layoutNumber);

            Configuration c;
            c.inputStem = table[in].code;
            c.outputStem = table[out].code;
            c.properties = {
                { "ManufacturerID", (juce::uint32) JucePlugin_ManufacturerCode },
                { "ProductID", (juce::uint32) JucePlugin_PluginCode },
                { "CanBypass", JucePlugin_AAXDisableBypass ? 0u : 1u },
                { "InputStemFormat", c.inputStem },
                { "OutputStemFormat", c.outputStem },
                { "PlugInID_Native", fourCC ("jcaa") + layoutNumbers },
                { "PlugInID_AudioSuite", fourCC ("jyaa") + layoutNumbers },
                { "SupportsMultiMono", JucePlugin_AAXDisableMultiMono ? 0u : 1u },
            };
            d.configurations.push_back (std::move (c));
        }
    }

    // The processor is destroyed while the wrapper type still reads as AAX; the fields below come
    // only from build definitions.
    processor.reset();

    d.effectIdentifier = JUCE_STRINGIFY (JucePlugin_AAXIdentifier);
    d.manufacturer = JucePlugin_Manufacturer;
    d.packageNames = { JucePlugin_Desc, JucePlugin_Name };
    d.versionCode = (juce::uint32) JucePlugin_VersionCode;
    return d;
}

std::vector<HostParameter> describeParameters (juce::AudioProcessor& processor)
{
    std::vector<HostParameter> parameters;
    auto* bypass = processor.getBypassParameter();

    for (auto* p : processor.getParameters())
    {
        HostParameter h;
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        // The processor's bypass parameter always gets the master bypass identifier. Others use
        // their parameter ID, or their index as text when they have none.
        h.identifier = p == bypass ? masterBypassId : (withId != nullptr ? withId->paramID : juce::String (p->getParameterIndex()));
        h.name = p->getName (31);
        h.shortName = p->getName (4);
        h.defaultValue = p->getDefaultValue();
        h.currentValue = p->getValue();
        h.discrete = p->isDiscrete() || p->isBoolean();
        // Discrete and boolean parameters keep their own step count; continuous ones are capped at
        // maximumSteps.
        h.numSteps = h.discrete ? p->getNumSteps() : juce::jmin (p->getNumSteps(), maximumSteps);
        h.automatable = p->isAutomatable();
        h.inverted = p->isOrientationInverted();
        h.parameter = p;
        parameters.push_back (h);
    }

    return parameters;
}

} // namespace aax_standin
