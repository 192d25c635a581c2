// The LV2's UI: Lumora's editor in the host's X11 window, kept in step with the host's ports.

#include "Lv2Features.h"
#include "Lv2Instance.h"
#include "Lv2MessageThread.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

// Defined beside the plug-in descriptor in the same binary; it turns the plug-in handle that
// instance-access passes to the UI into its Lv2Instance, and a null handle into null.
Lv2Instance* lv2InstanceFromHandle (LV2_Handle handle);

namespace
{
    /** The editor, embedded in the host's window. A parameter the user changes in it is written
        to its port, so the host sees and records it; a port value the host sends moves the
        parameter, and so the editor. */
    class Lv2Ui : public juce::Component,
                  private juce::AudioProcessorParameter::Listener
    {
    public:
        // Runs on the host's UI thread once that thread is the message thread. The window takes
        // the editor's size, and the listeners are added only after the editor exists.
        Lv2Ui (Lv2Instance& i, LV2UI_Write_Function write, LV2UI_Controller c, void* parent,
               const LV2UI_Resize* resize, const LV2UI_Touch* touchFeature)
            : instance (i), writeFunction (write), controller (c), touch (touchFeature),
              editor (instance.getProcessor().createEditorIfNeeded())
        {
            setOpaque (true);
            setSize (editor->getWidth(), editor->getHeight());
            addAndMakeVisible (*editor);
            // Makes the native window a child of the host's parent window; its handle is what
            // instantiate hands back as the widget.
            addToDesktop (0, parent);
            setVisible (true);

            if (resize != nullptr && resize->ui_resize != nullptr)
                resize->ui_resize (resize->handle, getWidth(), getHeight());

            // There is one listener per host input, and this includes the bypass behind the enable
            // port.
            for (uint32_t p = 0; p < Lv2Ports::numHostInputs; ++p)
                parameterFor (p).addListener (this);
        }

        ~Lv2Ui() override
        {
            for (uint32_t p = 0; p < Lv2Ports::numHostInputs; ++p)
                parameterFor (p).removeListener (this);

            // Clears the processor's active editor, so a later instantiate for this instance is
            // not refused. The editor itself is deleted after this body, and messages, declared
            // first, is released last.
            instance.getProcessor().editorBeingDeleted (editor.get());
        }

        void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            // Format 0 carries a plain float. Ports below firstControl are audio. For the latency
            // port the index comes out as numHostInputs, which hostValueArrived drops.
            if (format == 0 && size == sizeof (float) && port >= Lv2Ports::firstControl)
                instance.hostValueArrived (port - Lv2Ports::firstControl, *static_cast<const float*> (buffer));
        }

        // Dispatches everything queued for the message thread on each host idle call, including
        // the parameter sync timer and the editor's repaints.
        void idle()   { messages->deliver(); }

        void paint (juce::Graphics& g) override   { g.fillAll (juce::Colours::black); }

    private:
        juce::AudioProcessorParameter& parameterFor (uint32_t p)
        {
            return instance.getProcessor().parameterFor (Lv2Ports::hostInputParameter (p));
        }

        uint32_t hostInputOf (int parameterIndex)
        {
            for (uint32_t p = 0; p < Lv2Ports::numHostInputs; ++p)
                if (parameterFor (p).getParameterIndex() == parameterIndex)
                    return p;

            return Lv2Ports::numHostInputs;
        }

        // On the message thread, which is the host's UI thread while this UI lives.
        void parameterValueChanged (int parameterIndex, float) override
        {
            const auto p = hostInputOf (parameterIndex);

            // Listeners can be called from other threads; only changes made on the message thread
            // are written to the host.
            if (p == Lv2Ports::numHostInputs || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
                return;

            auto& parameter = dynamic_cast<juce::RangedAudioParameter&> (parameterFor (p));
            // Turns the normalised value into a plain value, then into a port value. For the
            // bypass, plain 1 becomes port 0, which is the enable switch off.
            float portValue = Lv2Ports::portFromPlain (p, parameter.convertFrom0to1 (parameter.getValue()));

            // A value that came from the host is not written back to it.
            if (portValue != instance.hostValue (p))
                writeFunction (controller, Lv2Ports::firstControl + p, sizeof (float), 0, &portValue);
        }

        void parameterGestureChanged (int parameterIndex, bool starting) override
        {
            const auto p = hostInputOf (parameterIndex);

            // When the host offers the touch feature, it is told that the user grabs or releases
            // the control, for example at the start and end of a knob drag.
            if (touch != nullptr && p < Lv2Ports::numHostInputs)
                touch->touch (touch->handle, Lv2Ports::firstControl + p, starting);
        }

        juce::SharedResourcePointer<Lv2UiMessages> messages;
        Lv2Instance& instance;
        LV2UI_Write_Function writeFunction;
        LV2UI_Controller controller;
        const LV2UI_Touch* touch;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor descriptor {
        JucePlugin_LV2URI ":UI",
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            // Taken first so that the host's UI thread is the message thread while the editor is
            // built. A refused call releases it again.
            juce::SharedResourcePointer<Lv2UiMessages> messages;
            auto* instance = lv2InstanceFromHandle (const_cast<void*> (lv2FeatureData (features, LV2_INSTANCE_ACCESS_URI)));
            auto* parent = const_cast<void*> (lv2FeatureData (features, LV2_UI__parent));

            // One editor per instance: a second UI of the same instance is refused.
            if (instance == nullptr || parent == nullptr || instance->getProcessor().getActiveEditor() != nullptr)
                return nullptr;

            auto* ui = new Lv2Ui (*instance, write, controller, parent,
                                  static_cast<const LV2UI_Resize*> (lv2FeatureData (features, LV2_UI__resize)),
                                  static_cast<const LV2UI_Touch*> (lv2FeatureData (features, LV2_UI__touch)));
            *widget = (LV2UI_Widget) ui->getWindowHandle();
            return ui;
        },
        [] (LV2UI_Handle ui)
        {
            // Keeps the UI thread as the message thread while the editor and its listeners are
            // torn down, even when this is the last UI.
            juce::SharedResourcePointer<Lv2UiMessages> messages;
            delete static_cast<Lv2Ui*> (ui);
        },
        [] (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            static_cast<Lv2Ui*> (ui)->portEvent (port, size, format, buffer);
        },
        [] (const char* uri) -> const void*
        {
            // Returning 0 tells the host the UI stays open.
            static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle ui) { static_cast<Lv2Ui*> (ui)->idle(); return 0; } };
            return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
        },
    };

    // Only index 0 has a UI.
    return index == 0 ? &descriptor : nullptr;
}
