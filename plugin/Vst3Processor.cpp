// Built into the VST3 only.

#include "Processor.h"

// The VST3 interfaces themselves, from the SDK the framework carries.
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstaudioprocessor.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstprocesscontext.h>

namespace
{
    using namespace Steinberg;

    /** Stands in front of the framework's IAudioProcessor and hands it a block longer than the
        host prepared for in pieces of the prepared length. The framework copies each block into
        buffers of that length before the processor sees it, so a longer block would be written
        past their end (some hosts do send them). It is part of the framework's component:
        reference counts and every other interface are the component's. */
    class BlockSplittingAudioProcessor final : public Vst::IAudioProcessor
    {
    public:
        BlockSplittingAudioProcessor (Vst::IAudioProcessor& wrapped, const juce::AudioProcessor& processor)
            : inner (wrapped), owner (processor) {}

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override   { return inner.queryInterface (iid, obj); }
        uint32 PLUGIN_API addRef() override                                        { return inner.addRef(); }
        uint32 PLUGIN_API release() override                                       { return inner.release(); }

        tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                               Vst::SpeakerArrangement* outputs, int32 numOuts) override
        {
            return inner.setBusArrangements (inputs, numIns, outputs, numOuts);
        }

        tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arrangement) override
        {
            return inner.getBusArrangement (dir, index, arrangement);
        }

        tresult PLUGIN_API canProcessSampleSize (int32 size) override              { return inner.canProcessSampleSize (size); }
        uint32 PLUGIN_API getLatencySamples() override                             { return inner.getLatencySamples(); }
        tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override     { return inner.setupProcessing (setup); }
        tresult PLUGIN_API setProcessing (TBool state) override                    { return inner.setProcessing (state); }
        uint32 PLUGIN_API getTailSamples() override                                { return inner.getTailSamples(); }

        tresult PLUGIN_API process (Vst::ProcessData& data) override
        {
            // The framework tells the processor the length it sized its buffers for.
            const int32 pieceLength = owner.getBlockSize();

            if (data.numSamples <= pieceLength || pieceLength <= 0 || data.symbolicSampleSize != Vst::kSample32)
                return inner.process (data);

            if (! fitsThePieceTables (data))
            {
                silenceOutputs (data);
                return kResultOk;
            }

            Vst::ProcessData piece = data;
            Vst::ProcessContext context;

            for (int32 offset = 0; offset < data.numSamples; offset += pieceLength)
            {
                piece.numSamples = std::min (pieceLength, data.numSamples - offset);
                piece.inputs = offsetBuses (data.inputs, data.numInputs, offset, inputPieces, inputChannels);
                piece.outputs = offsetBuses (data.outputs, data.numOutputs, offset, outputPieces, outputChannels);

                // Incoming changes and events belong to the block's start; outgoing changes are
                // collected once, after the last piece.
                const bool first = offset == 0;
                const bool last = offset + piece.numSamples >= data.numSamples;
                piece.inputParameterChanges = first ? data.inputParameterChanges : nullptr;
                piece.inputEvents = first ? data.inputEvents : nullptr;
                piece.outputParameterChanges = last ? data.outputParameterChanges : nullptr;

                if (data.processContext != nullptr)
                {
                    context = *data.processContext;
                    context.projectTimeSamples += offset;
                    piece.processContext = &context;
                }

                if (const auto result = inner.process (piece); result != kResultOk)
                    return result;
            }

            return kResultOk;
        }

    private:
        static constexpr int maxBuses = 4;
        static constexpr int maxChannelsPerBus = 8;
        using Buses = std::array<Vst::AudioBusBuffers, maxBuses>;
        using Channels = std::array<std::array<Vst::Sample32*, maxChannelsPerBus>, maxBuses>;

        static bool fitsThePieceTables (const Vst::ProcessData& data) noexcept
        {
            auto fits = [] (const Vst::AudioBusBuffers* buses, int32 count)
            {
                if (count > maxBuses || (count > 0 && buses == nullptr))
                    return false;

                for (int32 b = 0; b < count; ++b)
                    if (buses[b].numChannels > maxChannelsPerBus)
                        return false;

                return true;
            };

            return fits (data.inputs, data.numInputs) && fits (data.outputs, data.numOutputs);
        }

        static void silenceOutputs (Vst::ProcessData& data) noexcept
        {
            for (int32 b = 0; b < data.numOutputs && data.outputs != nullptr; ++b)
                for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                    if (auto* channel = data.outputs[b].channelBuffers32 != nullptr ? data.outputs[b].channelBuffers32[c] : nullptr)
                        std::fill (channel, channel + data.numSamples, 0.0f);
        }

        static Vst::AudioBusBuffers* offsetBuses (Vst::AudioBusBuffers* buses, int32 count, int32 offset,
                                                 Buses& pieces, Channels& channels) noexcept
        {
            if (buses == nullptr)
                return nullptr;

            for (int32 b = 0; b < count; ++b)
            {
                pieces[(size_t) b] = buses[b];

                if (buses[b].channelBuffers32 == nullptr)
                    continue;

                for (int32 c = 0; c < buses[b].numChannels; ++c)
                {
                    auto* channel = buses[b].channelBuffers32[c];
                    channels[(size_t) b][(size_t) c] = channel != nullptr ? channel + offset : nullptr;
                }

                pieces[(size_t) b].channelBuffers32 = channels[(size_t) b].data();
            }

            return pieces.data();
        }

        Vst::IAudioProcessor& inner;
        const juce::AudioProcessor& owner;
        Buses inputPieces {}, outputPieces {};
        Channels inputChannels {}, outputChannels {};
    };

    /** Lumora as the VST3 hosts it: the processor, with the block splitter offered in place of the
        framework's own IAudioProcessor. */
    class Vst3LumoraAudioProcessor final : public LumoraAudioProcessor,
                                           public juce::VST3ClientExtensions
    {
    public:
        int32_t queryIAudioProcessor (const TUID iid, void** obj) override
        {
            *obj = nullptr;

            if (! FUnknownPrivate::iidEqual (iid, Vst::IAudioProcessor::iid))
                return kNoInterface;

            // The framework offers no way to its component, which implements its IAudioProcessor;
            // it registers that component as the processor's play head, so this finds it there.
            // Should a release of the framework not, nothing is offered in its place and hosts
            // get the framework's own (the splitter's tests then fail).
            if (splitter == nullptr)
                if (auto* framework = dynamic_cast<Vst::IAudioProcessor*> (getPlayHead()))
                    splitter = std::make_unique<BlockSplittingAudioProcessor> (*framework, *this);

            if (splitter == nullptr)
                return kNoInterface;

            splitter->addRef();
            *obj = splitter.get();
            return kResultOk;
        }

    private:
        std::unique_ptr<BlockSplittingAudioProcessor> splitter;
    };
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Vst3LumoraAudioProcessor();
}
