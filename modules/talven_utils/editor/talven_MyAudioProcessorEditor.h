#pragma once

namespace talven
{

/** Editor base of Talven plug-ins: typed access to the processor, one-call binding of a control to
    a parameter by ID (attachments owned by the derived editor's AttachmentManager), the control →
    host parameter index registry that hosts use for parameter-aware clicks and control
    highlighting, and keyboard undo. Processor must have public mParameters and mUndoManager. */
template <class Processor>
class MyAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    /** attachments is a member of the derived editor: only its address is kept here. */
    MyAudioProcessorEditor (Processor& processor, AttachmentManager& attachments)
        : juce::AudioProcessorEditor (processor),
          mProcessor (processor),
          mUndoSetup (*this, processor.mUndoManager),
          mUndoRecorder (processor.mUndoManager),
          mAttachments (attachments)
    {
    }

    /** Binds a slider or button to the parameter with that ID: the control shows and changes it,
        with gestures and undo (each gesture one undoable change), and takes the parameter's ID as
        component ID and its name as name and accessible title. An unknown ID binds nothing. */
    template <class Control>
    void attachControlToParameter (Control& control, juce::StringRef parameterID)
    {
        auto* parameter = mProcessor.mParameters.getParameter (parameterID);

        if (parameter == nullptr)
            return;

        mAttachments.attach (control, juce::String (parameterID));
        mUndoRecorder.record (*parameter);
        mControlParameterIndices[&control] = parameter->getParameterIndex();
        control.setComponentID (parameterID);
        control.setName (parameter->name);
        control.setTitle (parameter->name);
    }

    void setControlHighlight (ParameterControlHighlightInfo info) override
    {
        for (const auto& [control, index] : mControlParameterIndices)
        {
            if (index == info.parameterIndex)
            {
                control->setColour (MyColourIds::controlHighlightColourId,
                                    info.isHighlighted ? info.suggestedColour : juce::Colours::transparentBlack);
                return;
            }
        }
    }

    int getControlParameterIndex (juce::Component& component) override
    {
        const auto found = mControlParameterIndices.find (&component);
        return found != mControlParameterIndices.end() ? found->second : -1;
    }

protected:
    Processor& mProcessor;
    UndoManagerSetup mUndoSetup;
    GestureUndoRecorder mUndoRecorder;   // the history holds what the user does here, nothing else
    AttachmentManager& mAttachments;
    std::map<juce::Component*, int> mControlParameterIndices;
};

} // namespace talven
