/*
 * Runs a virtual stereo sink on the PipeWire graph whose captured audio goes through the engine
 * and plays on through a second, triggered output stream. run() sets up the main loop, context,
 * core and registry, then issues a core sync; registry globals arriving first let State check for
 * a clashing node name and bind the "default" metadata, and the sync's done reply creates both
 * streams. Each graph cycle, the sink's process callback triggers the output's on the data loop,
 * where processCycle takes the newest captured block, runs the engine and queues the result. The
 * main thread and the data loop share only engineReady (flipped by blocking invokes), the position
 * pointer and largestBlock, which wakes the main loop through an event to re-prepare. On quit, the
 * default is given back, both streams are destroyed, and a final sync is awaited before
 * disconnecting.
 */
#include "LiveSink.h"

#include "DefaultOutput.h"
#include "LiveControls.h"

#include <pipewire/pipewire.h>
#include <pipewire/extensions/metadata.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/latency-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <csignal>
#include <cstring>
#include <iostream>

namespace lumora::live
{

namespace
{
    // Prepared for PipeWire's largest quantum by default; a change of quantum then needs nothing
    // new, and a larger one is still taken in pieces until the engine is prepared for it.
    constexpr int preparedBlock = 8192;

    // std::endl flushes, so each status line appears at once even when output is piped.
    void say (const juce::String& line)
    {
        std::cout << line << std::endl;
    }
}

// Every PipeWire callback gets this object's address as its user pointer, and the listener hooks
// are stored inside it, so it must stay where it is for as long as the loop runs.
struct LiveSink::State
{
    LiveEngine& engine;
    SinkOptions options;

    pw_main_loop* mainLoop = nullptr;
    // The main loop's pw_loop: signals, the larger-block event and all non-real-time callbacks run
    // on it.
    pw_loop* loop = nullptr;
    // The context's data loop: stream process callbacks and the setReady invokes run on this
    // thread.
    pw_loop* dataLoop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_metadata* metadata = nullptr;
    pw_stream* sink = nullptr;
    pw_stream* output = nullptr;
    spa_hook coreListener {}, registryListener {}, metadataListener {}, sinkListener {}, outputListener {};
    // Added to the main loop and signalled from the real-time thread when a cycle is longer than
    // any seen.
    spa_source* largerBlockEvent = nullptr;

    // Sequence numbers of pending core syncs, matched in onCoreDone; -1 means none has been issued
    // yet.
    int startSync = -1, endSync = -1;
    // failed decides the exit code and skips the final sync; nameTaken is set by the registry
    // before the streams exist.
    bool streamsCreated = false, failed = false, nameTaken = false;

    // Learns the present default output from the metadata and swaps it in takeDefault and
    // giveDefaultBack.
    DefaultOutput defaultOutput;

    // What lies beyond our two ports, as the graph reports it; ours is added on the way through.
    spa_latency_info downstream {}, upstream {};

    // Shared with the real-time thread.
    bool engineReady = false;                        // changed only by invokes on the data loop
    // The graph's position area from io_changed; only its clock duration is read, to size silence
    // when nothing was captured.
    std::atomic<spa_io_position*> position { nullptr };
    // Starts at preparedBlock, so only a cycle longer than the prepared size ever signals a
    // re-prepare.
    std::atomic<int> largestBlock { preparedBlock }; // the longest cycle seen, for re-preparing

    State (LiveEngine& e, SinkOptions o) : engine (e), options (std::move (o))
    {
        // takeLatency compares incoming directions against these, so an input-direction report
        // updates downstream and an output-direction one updates upstream.
        downstream.direction = SPA_DIRECTION_INPUT;
        upstream.direction = SPA_DIRECTION_OUTPUT;
    }

    //==========================================================================
    static int setReady (spa_loop*, bool, uint32_t, const void* data, size_t, void* user)
    {
        // Runs on the data loop, so engineReady is written and read only on that thread and needs
        // no atomic.
        static_cast<State*> (user)->engineReady = *static_cast<const bool*> (data);
        return 0;
    }

    /** Main thread: the real-time thread leaves the engine alone (silence) while it is prepared. */
    void prepareEngine (double rate, int block)
    {
        // The first blocking invoke returns only after the data loop has cleared engineReady, so
        // no process() call is in flight while prepare runs; reversing these steps would let a
        // cycle reach a half-prepared engine.
        bool ready = false;
        pw_loop_invoke (dataLoop, setReady, 0, &ready, sizeof (ready), true, this);
        engine.prepare (rate, block);
        ready = true;
        pw_loop_invoke (dataLoop, setReady, 0, &ready, sizeof (ready), true, this);

        // For example, 480 samples at 48000 Hz prints 10.0 ms.
        say ("lumora-live: processing at " + juce::String (rate, 0) + " Hz, latency "
             + juce::String (engine.getLatencySamples()) + " samples ("
             + juce::String (1000.0 * engine.getLatencySamples() / rate, 1) + " ms)");
        // The latency may differ at a new rate, so both ports are told again.
        publishLatency();
    }

    // Main thread, woken by the event. Before the first Format there is no rate, so nothing is
    // prepared.
    static void onLargerBlock (void* user, uint64_t)
    {
        auto& s = *static_cast<State*> (user);

        if (s.engine.isPrepared())
            s.prepareEngine (s.engine.getSampleRate(), s.largestBlock.load());
    }

    //==========================================================================
    // Real-time thread: the sink's cycle triggers the output's, which does the work.
    static void onSinkProcess (void* user)
    {
        // The output stream is connected with the trigger flag, so it runs only on this call, on
        // the same data thread and within the same cycle.
        pw_stream_trigger_process (static_cast<State*> (user)->output);
    }

    static void onOutputProcess (void* user)
    {
        static_cast<State*> (user)->processCycle();
    }

    // Pairs the newest captured buffer with one output buffer, returning every buffer it dequeues
    // to its own stream before it ends.
    void processCycle() noexcept
    {
        // The newest captured block; older ones go back.
        pw_buffer* in = nullptr;

        // Each older buffer is requeued as a newer one comes, so after a stall the backlog is
        // dropped and only the latest block is played.
        while (pw_buffer* next = pw_stream_dequeue_buffer (sink))
        {
            if (in != nullptr)
                pw_stream_queue_buffer (sink, in);

            in = next;
        }

        pw_buffer* out = pw_stream_dequeue_buffer (output);

        // With no output buffer free, the captured block goes back unprocessed and nothing is
        // played this cycle.
        if (out == nullptr)
        {
            if (in != nullptr)
                pw_stream_queue_buffer (sink, in);

            return;
        }

        spa_buffer* ob = out->buffer;
        // Samples per plane. For example, a 32768-byte plane holds 8192 floats; a smaller second
        // plane lowers the capacity to its size.
        uint32_t capacity = ob->datas[0].maxsize / sizeof (float);

        if (ob->n_datas > 1)
            capacity = SPA_MIN (capacity, ob->datas[1].maxsize / (uint32_t) sizeof (float));

        auto* outLeft = static_cast<float*> (ob->datas[0].data);
        auto* outRight = ob->n_datas > 1 ? static_cast<float*> (ob->datas[1].data) : nullptr;
        uint32_t n = 0;

        // Processing needs both input planes and both output planes mapped; any other case falls
        // to the silence branch below.
        if (in != nullptr && in->buffer->n_datas >= 2 && outLeft != nullptr && outRight != nullptr)
        {
            spa_data& left = in->buffer->datas[0];
            spa_data& right = in->buffer->datas[1];
            // Offsets are held to maxsize and sizes to the bytes left after them, so the pointers
            // stay within each plane. With left 4096 bytes and right 2048, n is 512 floats, then
            // capped by capacity.
            const uint32_t leftOffset = SPA_MIN (left.chunk->offset, left.maxsize);
            const uint32_t rightOffset = SPA_MIN (right.chunk->offset, right.maxsize);
            const uint32_t leftBytes = SPA_MIN (left.chunk->size, left.maxsize - leftOffset);
            const uint32_t rightBytes = SPA_MIN (right.chunk->size, right.maxsize - rightOffset);
            n = SPA_MIN (SPA_MIN (leftBytes, rightBytes) / (uint32_t) sizeof (float), capacity);

            // While the engine is being prepared the cycle still produces n samples, as silence.
            if (engineReady && left.data != nullptr && right.data != nullptr)
            {
                engine.process (SPA_PTROFF (left.data, leftOffset, const float),
                                SPA_PTROFF (right.data, rightOffset, const float), outLeft, outRight, (int) n);

                // Only this thread stores largestBlock, so a relaxed load is enough here; storing
                // before the signal lets onLargerBlock read the new size.
                if ((int) n > largestBlock.load (std::memory_order_relaxed))
                {
                    largestBlock.store ((int) n);
                    pw_loop_signal_event (loop, largerBlockEvent);   // an eventfd write: no lock
                }
            }
            else
            {
                std::fill_n (outLeft, n, 0.0f);
                std::fill_n (outRight, n, 0.0f);
            }
        }
        else
        {
            // Nothing captured this cycle: silence of the requested length.
            spa_io_position* p = position.load (std::memory_order_acquire);
            // Length comes from the buffer's request, else the clock duration, else zero, always
            // capped to capacity; every mapped plane is filled.
            n = SPA_MIN ((uint32_t) (out->requested > 0 ? out->requested : (p != nullptr ? p->clock.duration : 0)), capacity);

            for (uint32_t i = 0; i < ob->n_datas; ++i)
                if (ob->datas[i].data != nullptr)
                    std::fill_n (static_cast<float*> (ob->datas[i].data), n, 0.0f);
        }

        // Planar layout: each plane starts at 0 with a stride of one float; for n = 1024 each
        // chunk's size is 4096 bytes.
        for (uint32_t i = 0; i < ob->n_datas; ++i)
        {
            ob->datas[i].chunk->offset = 0;
            ob->datas[i].chunk->size = n * (uint32_t) sizeof (float);
            ob->datas[i].chunk->stride = sizeof (float);
        }

        // The captured buffer is returned only now, after the engine has finished reading from it.
        if (in != nullptr)
            pw_stream_queue_buffer (sink, in);

        pw_stream_queue_buffer (output, out);
    }

    //==========================================================================
    void publishProps()
    {
        // Rebuilds Props from the engine's present values and republishes them on the sink, so
        // readers see what was applied.
        uint8_t memory[2048];
        spa_pod_builder b = SPA_POD_BUILDER_INIT (memory, sizeof (memory));
        const spa_pod* params[] = { LiveControls::buildProps (b, engine) };
        pw_stream_update_params (sink, params, 1);
    }

    /** Main thread: pw-cli set-param ... Props. */
    void takeProps (const spa_pod* param)
    {
        // When apply returns false nothing is printed or republished; notes say which values were
        // limited.
        juce::StringArray notes;

        if (! LiveControls::apply (param, engine, notes))
            return;

        for (const auto& note : notes)
            say ("lumora-live: note: " + note);

        say ("lumora-live: " + engine.describe());
        publishProps();
    }

    //==========================================================================
    // Latency, as ports carry it: an input port tells what lies downstream of it, an output
    // port what lies upstream. Each stream's adapter takes the direction of its own port.
    void publishLatency()
    {
        // Before the first prepare the latency is not known; prepareEngine calls this again once
        // it is.
        if (! engine.isPrepared())
            return;

        spa_process_latency_info ours {};
        // Only the rate field is set, so our delay is added to the beyond values' range in
        // samples. With 1024 samples beyond and 480 ours, the port reports 1504.
        ours.rate = (uint32_t) engine.getLatencySamples();   // samples at the graph's rate

        // The sink's input port carries what lies downstream plus ours, the output's port what
        // lies upstream plus ours; beyond is a copy, so the stored values stay unchanged.
        for (auto [stream, beyond] : { std::pair { sink, downstream }, std::pair { output, upstream } })
        {
            // Null before the streams are created.
            if (stream == nullptr)
                continue;

            spa_latency_info info = beyond;
            spa_process_latency_info_add (&ours, &info);
            uint8_t memory[512];
            spa_pod_builder b = SPA_POD_BUILDER_INIT (memory, sizeof (memory));
            const spa_pod* params[] = { spa_latency_build (&b, SPA_PARAM_Latency, &info) };
            pw_stream_update_params (stream, params, 1);
        }
    }

    void takeLatency (const spa_pod* param, spa_direction direction)
    {
        spa_latency_info info;

        // A stream may report both directions; only the one this caller asked for is taken.
        if (param == nullptr || spa_latency_parse (param, &info) < 0 || info.direction != direction)
            return;

        auto& known = direction == SPA_DIRECTION_INPUT ? downstream : upstream;

        // Republishing happens only when the value actually differs, so repeated identical reports
        // send nothing.
        if (spa_latency_info_compare (&known, &info) != 0)
        {
            known = info;
            publishLatency();
        }
    }

    //==========================================================================
    static void onSinkParamChanged (void* user, uint32_t id, const spa_pod* param)
    {
        auto& s = *static_cast<State*> (user);

        if (id == SPA_PARAM_Format && param != nullptr)
        {
            spa_audio_info_raw info {};

            // The first Format always prepares, since the engine's rate is 0 until then; later
            // ones only on a new rate, with a block of at least preparedBlock or the longest seen.
            if (spa_format_audio_raw_parse (param, &info) >= 0 && info.rate > 0 && info.rate != (uint32_t) s.engine.getSampleRate())
                s.prepareEngine ((double) info.rate, std::max (preparedBlock, s.largestBlock.load()));
        }
        else if (id == SPA_PARAM_Props)
        {
            s.takeProps (param);
        }
        else if (id == SPA_PARAM_Latency)
        {
            // The sink hears what lies upstream of it; publishLatency carries that on through the
            // output stream's port.
            s.takeLatency (param, SPA_DIRECTION_OUTPUT);
        }
    }

    static void onOutputParamChanged (void* user, uint32_t id, const spa_pod* param)
    {
        if (id == SPA_PARAM_Latency)
            static_cast<State*> (user)->takeLatency (param, SPA_DIRECTION_INPUT);
    }

    static void onIoChanged (void* user, uint32_t id, void* area, uint32_t size)
    {
        // Both streams share this handler; an area too small for spa_io_position is stored as
        // null, and the release pairs with the acquire in processCycle.
        if (id == SPA_IO_Position)
            static_cast<State*> (user)->position.store (size >= sizeof (spa_io_position) ? static_cast<spa_io_position*> (area) : nullptr,
                                                        std::memory_order_release);
    }

    static void onStateChanged (void* user, pw_stream_state, pw_stream_state state, const char* error)
    {
        auto& s = *static_cast<State*> (user);

        // Republished on each entry into streaming, as the comment says.
        if (state == PW_STREAM_STATE_STREAMING)
            s.publishLatency();   // the ports exist from here on

        // Any stream error ends the main loop; run then tears down with failed set, skipping the
        // final sync.
        if (state == PW_STREAM_STATE_ERROR)
        {
            say ("lumora-live: stream error: " + juce::String (error != nullptr ? error : "unknown"));
            s.failed = true;
            pw_main_loop_quit (s.mainLoop);
        }
    }

    //==========================================================================
    static pw_stream_events streamEvents (void (*paramChanged) (void*, uint32_t, const spa_pod*), void (*process) (void*))
    {
        // Both streams share state and io handling and differ only in param_changed and process.
        pw_stream_events e {};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = onStateChanged;
        e.io_changed = onIoChanged;
        e.param_changed = paramChanged;
        e.process = process;
        return e;
    }

    const spa_pod* buildFormat (spa_pod_builder& b)
    {
        spa_audio_info_raw info {};
        // processCycle relies on this planar layout: datas[0] is left, datas[1] right.
        info.format = SPA_AUDIO_FORMAT_F32P;   // one buffer per channel
        info.channels = 2;
        info.rate = 0;                          // the graph's rate
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        return spa_format_audio_raw_build (&b, SPA_PARAM_EnumFormat, &info);
    }

    bool createStreams()
    {
        // Static, so the event tables outlive the listeners that point to them; built on the first
        // call only.
        static const pw_stream_events sinkEvents = streamEvents (onSinkParamChanged, onSinkProcess);
        static const pw_stream_events outputEvents = streamEvents (onOutputParamChanged, onOutputProcess);

        // One group: one driver runs both streams in the same cycle. One link group: the
        // session manager never links the output back into the sink.
        const auto group = "lumora-live-" + std::to_string (getpid());

        // What both streams share: the group, stereo, virtual (no hardware behind them).
        auto properties = [&] (const std::string& name, const std::string& description, const char* mediaClass)
        {
            // The property list ends with nullptr; the result is handed to pw_stream_new below.
            return pw_properties_new (
                PW_KEY_NODE_NAME, name.c_str(),
                PW_KEY_NODE_DESCRIPTION, description.c_str(),
                PW_KEY_MEDIA_CLASS, mediaClass,
                PW_KEY_NODE_VIRTUAL, "true",
                PW_KEY_NODE_GROUP, group.c_str(),
                PW_KEY_NODE_LINK_GROUP, group.c_str(),
                PW_KEY_AUDIO_CHANNELS, "2",
                SPA_KEY_AUDIO_POSITION, "FL,FR",
                nullptr);
        };

        auto* sinkProperties = properties (options.name, options.name, "Audio/Sink");
        auto* outputProperties = properties (options.name + ".output", options.name + " output", "Stream/Output/Audio");
        pw_properties_set (outputProperties, PW_KEY_MEDIA_TYPE, "Audio");
        pw_properties_set (outputProperties, PW_KEY_MEDIA_CATEGORY, "Playback");

        // As the default, the sink would be its own output's default: play to the old one.
        auto target = options.target;

        // previousName is known here because the streams are created only after the metadata's
        // present values have arrived.
        if (target.empty() && options.makeDefault)
            target = defaultOutput.previousName();

        if (! target.empty())
            pw_properties_set (outputProperties, PW_KEY_TARGET_OBJECT, target.c_str());

        sink = pw_stream_new (core, options.name.c_str(), sinkProperties);
        output = pw_stream_new (core, (options.name + ".output").c_str(), outputProperties);

        // Either stream missing ends the run with failed set; errno gives the reason.
        if (sink == nullptr || output == nullptr)
        {
            say ("lumora-live: cannot create streams: " + juce::String (std::strerror (errno)));
            return false;
        }

        pw_stream_add_listener (sink, &sinkListener, &sinkEvents, this);
        pw_stream_add_listener (output, &outputListener, &outputEvents, this);

        // The format, one PropInfo per parameter and Props are built in this stack buffer;
        // sinkParams point into it.
        uint8_t memory[4096];
        spa_pod_builder b = SPA_POD_BUILDER_INIT (memory, sizeof (memory));
        std::vector<const spa_pod*> sinkParams { buildFormat (b) };

        for (const auto* parameter : ParameterTable::all)
            sinkParams.push_back (LiveControls::buildPropInfo (b, engine, *parameter));

        sinkParams.push_back (LiveControls::buildProps (b, engine));

        // AUTOCONNECT lets the session manager link the streams, MAP_BUFFERS makes data pointers
        // usable, RT_PROCESS calls process on the data thread.
        const auto flags = (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);

        if (int r = pw_stream_connect (sink, PW_DIRECTION_INPUT, PW_ID_ANY, flags, sinkParams.data(), (uint32_t) sinkParams.size()); r < 0)
        {
            say ("lumora-live: cannot connect the sink: " + juce::String (spa_strerror (r)));
            return false;
        }

        spa_pod_builder b2 = SPA_POD_BUILDER_INIT (memory, sizeof (memory));
        const spa_pod* outputParams[] = { buildFormat (b2) };

        // Triggered: runs only when the sink's cycle asks, on the same thread.
        if (int r = pw_stream_connect (output, PW_DIRECTION_OUTPUT, PW_ID_ANY, (pw_stream_flags) (flags | PW_STREAM_FLAG_TRIGGER),
                                       outputParams, 1); r < 0)
        {
            say ("lumora-live: cannot connect the output: " + juce::String (spa_strerror (r)));
            return false;
        }

        // PropInfo and Props on the node as well, where pw-cli looks for them.
        spa_pod_builder b3 = SPA_POD_BUILDER_INIT (memory, sizeof (memory));
        // Built after both connects, from a fresh builder over the same memory.
        std::vector<const spa_pod*> nodeParams;

        for (const auto* parameter : ParameterTable::all)
            nodeParams.push_back (LiveControls::buildPropInfo (b3, engine, *parameter));

        nodeParams.push_back (LiveControls::buildProps (b3, engine));
        pw_stream_update_params (sink, nodeParams.data(), (uint32_t) nodeParams.size());

        // From here, our own nodes appearing in the registry no longer count as a name clash.
        streamsCreated = true;
        say ("lumora-live: sink \"" + juce::String (options.name) + "\" playing to "
             + (target.empty() ? juce::String ("the default output") : juce::String (target)) + "; " + engine.describe());
        return true;
    }

    //==========================================================================
    static int onMetadataProperty (void* user, uint32_t subject, const char* key, const char*, const char* value)
    {
        // Every property of the bound "default" metadata goes to defaultOutput, which keeps what
        // it needs.
        static_cast<State*> (user)->defaultOutput.observe (subject, key, value);
        return 0;
    }

    static void onRegistryGlobal (void* user, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        static const pw_metadata_events metadataEvents = []
        {
            pw_metadata_events e {};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = onMetadataProperty;
            return e;
        }();

        auto& s = *static_cast<State*> (user);

        // Globals without properties can be neither a named node nor the default metadata.
        if (props == nullptr)
            return;

        // Another sink by our name (a second lumora-live, say) would leave two "Lumora"s in every list.
        if (! s.streamsCreated && std::strcmp (type, PW_TYPE_INTERFACE_Node) == 0)
            if (const char* node = spa_dict_lookup (props, PW_KEY_NODE_NAME); node != nullptr && s.options.name == node)
                s.nameTaken = true;

        // Only the first metadata object named "default" is bound.
        if (s.metadata != nullptr || std::strcmp (type, PW_TYPE_INTERFACE_Metadata) != 0)
            return;

        const char* name = spa_dict_lookup (props, PW_KEY_METADATA_NAME);

        if (name == nullptr || std::strcmp (name, "default") != 0)
            return;

        s.metadata = static_cast<pw_metadata*> (pw_registry_bind (s.registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        pw_metadata_add_listener (s.metadata, &s.metadataListener, &metadataEvents, &s);

        // Its present values arrive before the answer to this.
        s.startSync = pw_core_sync (s.core, PW_ID_CORE, s.startSync);
    }

    void takeDefault()
    {
        if (metadata == nullptr)
        {
            // Without metadata there is no default to swap; the sink still runs.
            say ("lumora-live: the graph has no default-device settings (no session manager?): --make-default ignored");
            return;
        }

        defaultOutput.take (*metadata, options.name);
        say ("lumora-live: \"" + juce::String (options.name) + "\" is the default output until it stops");
    }

    void giveDefaultBack()
    {
        if (metadata != nullptr)
            defaultOutput.giveBack (*metadata);
    }

    // Two syncs are awaited: the start one creates the streams once, and the end one stops the
    // final loop run.
    static void onCoreDone (void* user, uint32_t id, int seq)
    {
        auto& s = *static_cast<State*> (user);

        if (id != PW_ID_CORE)
            return;

        if (seq == s.endSync)
        {
            pw_main_loop_quit (s.mainLoop);
        }
        else if (seq == s.startSync && ! s.streamsCreated)
        {
            // A clash found during the first sync stops the run before anything is created.
            if (s.nameTaken)
            {
                say ("lumora-live: a node named \"" + juce::String (s.options.name) + "\" is already on the graph"
                     " (another lumora-live?); stop it, or give this one another --name");
                s.failed = true;
                pw_main_loop_quit (s.mainLoop);
                return;
            }

            if (! s.createStreams())
            {
                s.failed = true;
                pw_main_loop_quit (s.mainLoop);
                return;
            }

            // Done after createStreams, which already targeted the previous default.
            if (s.options.makeDefault)
                s.takeDefault();
        }
    }

    static void onCoreError (void* user, uint32_t id, int, int result, const char* message)
    {
        auto& s = *static_cast<State*> (user);

        // Errors on other objects are ignored; core errors are printed, and only -EPIPE, a broken
        // connection, ends the run.
        if (id == PW_ID_CORE)
        {
            say ("lumora-live: PipeWire: " + juce::String (message != nullptr ? message : spa_strerror (result)));

            if (result == -EPIPE)
            {
                s.failed = true;
                pw_main_loop_quit (s.mainLoop);
            }
        }
    }

    static void onSignal (void* user, int)
    {
        // Signals arrive through the main loop, so quitting happens on its thread.
        pw_main_loop_quit (static_cast<State*> (user)->mainLoop);
    }
};

LiveSink::LiveSink (LiveEngine& engine, SinkOptions options)
    : state (std::make_unique<State> (engine, std::move (options)))
{
}

LiveSink::~LiveSink() = default;

// Sets everything up, runs the main loop until a signal or failure, then removes the streams and
// tears down in reverse order.
int LiveSink::run()
{
    // Static, so the tables outlive the core and registry listeners.
    static const pw_core_events coreEvents = []
    {
        pw_core_events e {};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = State::onCoreDone;
        e.error = State::onCoreError;
        return e;
    }();

    static const pw_registry_events registryEvents = []
    {
        pw_registry_events e {};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = State::onRegistryGlobal;
        return e;
    }();

    auto& s = *state;
    pw_init (nullptr, nullptr);

    s.mainLoop = pw_main_loop_new (nullptr);
    s.loop = pw_main_loop_get_loop (s.mainLoop);

    // Each signal is turned into a main-loop callback that quits the loop.
    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        pw_loop_add_signal (s.loop, signalNumber, State::onSignal, &s);

    // Created before any stream exists, so the real-time thread always has an event to signal.
    s.largerBlockEvent = pw_loop_add_event (s.loop, State::onLargerBlock, &s);
    s.context = pw_context_new (s.loop, nullptr, 0);
    s.dataLoop = pw_data_loop_get_loop (pw_context_get_data_loop (s.context));
    s.core = pw_context_connect (s.context, nullptr, 0);

    // Nothing has been registered with the server yet, so only the context and loop are destroyed;
    // the exit code is 1.
    if (s.core == nullptr)
    {
        say ("lumora-live: cannot reach PipeWire: " + juce::String (std::strerror (errno))
             + " (is the desktop's sound server running? XDG_RUNTIME_DIR=" + juce::String (std::getenv ("XDG_RUNTIME_DIR")) + ")");
        pw_context_destroy (s.context);
        pw_main_loop_destroy (s.mainLoop);
        pw_deinit();
        return 1;
    }

    pw_core_add_listener (s.core, &s.coreListener, &coreEvents, &s);
    s.registry = pw_core_get_registry (s.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener (s.registry, &s.registryListener, &registryEvents, &s);

    // Once every object is known (and the default settings read), the streams are made.
    s.startSync = pw_core_sync (s.core, PW_ID_CORE, 0);
    // Returns after onCoreDone, onCoreError, onStateChanged or onSignal quits the loop.
    pw_main_loop_run (s.mainLoop);

    // Leaving: the default back, the sink gone, and the server told before we go.
    s.giveDefaultBack();

    if (s.output != nullptr)
        pw_stream_destroy (s.output);

    if (s.sink != nullptr)
        pw_stream_destroy (s.sink);

    // Clears both, so publishLatency skips them if reached later.
    s.output = s.sink = nullptr;

    // Only after a clean stop does a second run wait for one more sync reply, so the removals have
    // reached the server before disconnecting.
    if (! s.failed)
    {
        s.endSync = pw_core_sync (s.core, PW_ID_CORE, 0);
        pw_main_loop_run (s.mainLoop);
    }

    // Listeners are removed before their proxies are destroyed, then the core, context and loop in
    // reverse order of creation.
    if (s.metadata != nullptr)
    {
        spa_hook_remove (&s.metadataListener);
        pw_proxy_destroy (reinterpret_cast<pw_proxy*> (s.metadata));
    }

    spa_hook_remove (&s.registryListener);
    pw_proxy_destroy (reinterpret_cast<pw_proxy*> (s.registry));
    pw_core_disconnect (s.core);
    pw_context_destroy (s.context);
    pw_main_loop_destroy (s.mainLoop);
    pw_deinit();

    say ("lumora-live: stopped; the sink is gone");
    // 1 after any failure, 0 after a signal.
    return s.failed ? 1 : 0;
}

} // namespace lumora::live
