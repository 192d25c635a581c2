#pragma once

#include "Options.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumora::app
{

/** What Export writes, read from the panel: turned into the renderer's own options, so the files
    are byte for byte what lumora-render writes with the same options. */
struct ExportChoice
{
    enum class What { asHeard, centre, withoutCentre, stems };

    What what = What::asHeard;
    bool refined = false;
    double centreWidth = RefinedCentreExtractor::clearlyPanned;   // the refined method's, as --centre-width
    double centreLeftShare = 0.5;       // where the refined method's centre is, as --pan (0.3: 30/70)
    juce::File folder;                  // empty: beside the input, as lumora-render writes
    juce::String container;             // empty: the input's
    juce::String bits;                  // empty: the input's

    /** The renderer's options for one input, with the parameters as the window has them now. */
    lumora::render::Options toOptions (const juce::File& input, const std::array<float, 5>& plainValues) const;
};

/** The export dialog's content: what, how, where, in what; then a progress bar with Cancel. It
    renders on a thread of its own, so the window stays responsive. Never replaces a file without
    asking; a cancelled or failed export leaves no file (the renderer's guarantees). */
class ExportPanel : public juce::Component,
                    private juce::Thread,
                    private juce::Timer
{
public:
    /** plainValues: the parameters, in host order, as they are when the dialog opens. */
    ExportPanel (const juce::File& input, std::array<float, 5> plainValues, const juce::File& initialFolder);
    ~ExportPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called on the message thread with the folder written to, after a successful export. */
    std::function<void (const juce::File&)> onExported;

    ExportChoice currentChoice() const;
    void setChoice (const ExportChoice&);

    /** Starts the export as the Export button does (tests drive the panel with it). */
    void startExport();
    bool isExporting() const noexcept   { return isThreadRunning(); }

    /** As the Cancel button: stops an export (nothing is left behind), or closes the dialog. */
    void cancel();
    juce::String getStatus() const      { return status.getText(); }

private:
    void run() override;
    void timerCallback() override;
    void begin (bool replace);
    void finish();
    void chooseFolder();
    void updateFolderText();

    const juce::File input;
    const std::array<float, 5> values;
    juce::File folder;

    juce::Label whatLabel, methodLabel, positionLabel, folderLabel, formatLabel, bitsLabel, folderText, status;
    juce::ComboBox whatBox, methodBox, positionBox, formatBox, bitsBox;
    juce::TextButton chooseButton { "Choose..." }, besideButton { "Beside the input" };
    juce::TextButton exportButton { "Export" }, cancelButton { "Cancel" };
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    std::unique_ptr<juce::FileChooser> chooser;

    // Shared with the export thread.
    lumora::render::Options jobOptions;
    std::atomic<bool> cancelRequested { false };
    std::atomic<double> fractionDone { 0.0 };
    juce::Result jobResult = juce::Result::ok();
    juce::Array<juce::File> jobOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportPanel)
};

} // namespace lumora::app
