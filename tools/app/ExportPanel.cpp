/*
 * A dialog panel that gathers an export's settings, turns them into render options and runs the
 * render on its own thread. The boxes and the folder make an ExportChoice: currentChoice reads it
 * from them and setChoice writes it back. toOptions joins the choice with the input file and the
 * five plain control values. startExport checks the outputs and asks before replacing, then begin
 * starts the thread and a 20 Hz timer. run passes progress, the result and the stop request
 * through atomics and jobResult. The timer copies progress and, once the thread has ended, calls
 * finish, which reports and hands the output folder to onExported.
 */
#include "ExportPanel.h"

#include "Batch.h"

#include <talven_utils/talven_utils.h>

namespace lumora::app
{

namespace
{
    namespace Table = ParameterTable;

    // Combo box ids start at 1; the first item of each list is "as the input".
    constexpr int sameAsInput = 1;

    // The methods offered, in the method box's order (its ids from 1): the refined method at the
    // default width, the narrowest and the widest (as --centre-width 60/40, 52/48 and 80/20).
    struct MethodItem
    {
        const char* text;
        bool refined;
        double centreWidth;
    };

    // Ids are index + 1, so id 1 is the rule method. setChoice does not use the rule item's width
    // when matching.
    const MethodItem methodItems[] {
        { "Rule: what the plug-in plays", false, RefinedCentreExtractor::clearlyPanned },
        { "Refined: cleaner stems, files only, slower", true, RefinedCentreExtractor::clearlyPanned },
        { "Refined, narrow centre: parts panned 55/45 leave it too", true, RefinedCentreExtractor::narrowestCentre },
        { "Refined, wide centre: parts panned near 60/40 stay in it", true, RefinedCentreExtractor::widestCentre },
    };

    // Where the refined method looks for the centre, in the position box's order (as --pan): a
    // voice or instrument panned off the middle comes out as the centre does.
    struct PositionItem
    {
        const char* text;
        // Share of the centre on the left: 0.6 is 60/40 towards the left, 0.4 towards the right.
        double leftShare;
    };

    const PositionItem positionItems[] {
        { "The middle", 0.5 },
        { "60/40: a little left", 0.6 },
        { "70/30: left", 0.7 },
        { "40/60: a little right", 0.4 },
        { "30/70: right", 0.3 },
    };

    // A box that offers the items' texts, ids from 1, the first selected.
    template <typename Item, size_t count>
    void offer (juce::ComboBox& box, const Item (&items)[count], const char* title, const char* tooltip)
    {
        // Item i gets id i + 1, the numbering that itemFor and setChoice rely on.
        for (size_t i = 0; i < count; ++i)
            box.addItem (items[i].text, (int) i + 1);

        box.setSelectedId (1);
        box.setTitle (title);
        box.setTooltip (tooltip);
    }

    // The item a box's selected id stands for.
    template <typename Item, size_t count>
    const Item& itemFor (const Item (&items)[count], const juce::ComboBox& box)
    {
        // Clamped, so no selection (id 0) gives the first item and an id past the list gives the
        // last.
        return items[(size_t) juce::jlimit (0, (int) count - 1, box.getSelectedId() - 1)];
    }
}

lumora::render::Options ExportChoice::toOptions (const juce::File& inputFile, const std::array<float, 5>& plainValues) const
{
    lumora::render::Options options;
    options.inputs.add (inputFile);
    options.refined = refined;
    options.centreWidth = centreWidth;
    // The position only matters for the refined method; the rule method is always given the
    // middle, 0.5.
    options.centreLeftShare = refined ? centreLeftShare : 0.5;
    options.stems = what == What::stems;

    // Only a folder other than the input's own sets an output folder. No folder, or the input's
    // own folder, leaves the outputs beside the input.
    if (folder != juce::File() && folder != inputFile.getParentDirectory())
    {
        options.output = folder;
        options.outputIsFolder = true;
    }

    if (container.isNotEmpty())
        options.format = lumora::render::containerNamed (container);

    if (bits.isNotEmpty())
        options.bits = bits;

    // plainValues[i] is read as the value of Table::all[i]; every control except the bypass is
    // written as plain number text.
    for (size_t i = 0; i < Table::all.size(); ++i)
    {
        const auto& d = *Table::all[i];

        if (&d == &Table::bypass)
            continue;

        options.parameters[d] = talven::numberText (plainValues[i]);
    }

    // Bypass is set only for what-you-hear with the bypass value at 0.5 or more. The centre and
    // without-centre choices override Mix with 100 and -100 and never set bypass. Stems clear the
    // Mix value the loop wrote.
    if (what == What::asHeard && plainValues[4] >= 0.5f)
        options.parameters[Table::bypass] = "on";
    else if (what == What::centre)
        options.parameters[Table::mix] = "100";
    else if (what == What::withoutCentre)
        options.parameters[Table::mix] = "-100";
    else if (what == What::stems)
        options.parameters[Table::mix].reset();

    return options;
}

//==============================================================================
ExportPanel::ExportPanel (const juce::File& inputFile, std::array<float, 5> plainValues, const juce::File& initialFolder)
    : juce::Thread ("Lumora export"), input (inputFile), values (plainValues), folder (initialFolder)
{
    const std::pair<juce::Label*, const char*> labels[] = {
        { &whatLabel, "Export" }, { &methodLabel, "Method" }, { &positionLabel, "Centre at" }, { &folderLabel, "Into" },
        { &formatLabel, "Container" }, { &bitsLabel, "Samples" },
    };

    for (const auto& [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (label);
    }

    whatBox.addItemList ({ "What you hear (the present settings)", "The centre (Mix 100 %)",
                           "Without the centre (Mix -100 %)", "Both: the centre and the rest" }, 1);
    whatBox.setSelectedId (1);
    whatBox.setTitle ("What to export");
    whatBox.setTooltip ("What you hear is every control as it is now; the centre and the rest keep HPF, LPF and Output and set Mix");

    offer (methodBox, methodItems, "Separation method",
           "The refined method looks a few seconds either side of each moment for cleaner stems; "
           "its centre can be narrow or wide (see the README)");
    offer (positionBox, positionItems, "Where the centre is",
           "With the refined method: the pan position of the part to take as the centre, "
           "for a voice or instrument mixed off the middle");
    methodBox.onChange = [this] { positionBox.setEnabled (itemFor (methodItems, methodBox).refined); };
    // Called once here so the position box starts enabled only when the selected method is
    // refined.
    methodBox.onChange();

    const auto* inputContainer = lumora::render::containerForFile (input);
    // Id 1 is the input's own container, named in the text when it can be told from the file; the
    // list's containers follow at their index + 2.
    formatBox.addItem ("As the input" + (inputContainer != nullptr ? juce::String (" (") + inputContainer->name + ")" : juce::String()), sameAsInput);

    const auto containerNames = lumora::render::containerNames();

    for (int i = 0; i < containerNames.size(); ++i)
        formatBox.addItem (containerNames[i], i + 2);

    formatBox.setSelectedId (sameAsInput);
    formatBox.setTitle ("Container");
    formatBox.setTooltip ("The file type written; by default the input's");

    bitsBox.addItem ("As the input", sameAsInput);

    const auto bits = lumora::render::bitsNames();

    for (int i = 0; i < bits.size(); ++i)
        bitsBox.addItem (bits[i] + (bits[i].endsWith ("f") ? " (float)" : "-bit"), i + 2);

    bitsBox.setSelectedId (sameAsInput);
    bitsBox.setTitle ("Sample format");
    bitsBox.setTooltip ("Bits per sample (f: floating point); by default the input's. Compressed containers keep their own");

    folderText.setJustificationType (juce::Justification::centredLeft);
    folderText.setColour (juce::Label::outlineColourId, juce::Colours::grey);
    updateFolderText();

    chooseButton.setTooltip ("Choose the folder to write into");
    chooseButton.onClick = [this] { chooseFolder(); };
    besideButton.setTooltip ("Write beside the input, named as lumora-render names its outputs");
    // An empty folder means beside the input, as toOptions and updateFolderText read it.
    besideButton.onClick = [this] { folder = juce::File(); updateFolderText(); };

    exportButton.setTooltip ("Write the files (Enter)");
    exportButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    exportButton.onClick = [this] { startExport(); };
    cancelButton.setTooltip ("Stop the export (no file is left behind), or close this dialog");
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    cancelButton.onClick = [this] { cancel(); };

    progressBar.setTitle ("Export progress");
    status.setTitle ("Export status");

    for (auto* c : std::initializer_list<juce::Component*> { &whatBox, &methodBox, &positionBox, &folderText, &chooseButton, &besideButton,
                                                              &formatBox, &bitsBox, &progressBar, &status, &exportButton, &cancelButton })
        addAndMakeVisible (c);

    // Hidden until begin shows it.
    progressBar.setVisible (false);
    setSize (460, 282);
}

ExportPanel::~ExportPanel()
{
    cancelRequested = true;
    // The flag makes the render's stop check answer true; stopThread then waits with no time limit
    // for run to return.
    stopThread (-1);
}

void ExportPanel::paint (juce::Graphics& g)
{
    g.fillAll (talven::MyColours::bg1);
}

void ExportPanel::resized()
{
    auto area = getLocalBounds().reduced (10);
    // Each row takes 26 pixels plus a 6-pixel gap, with an 80-pixel label on the left.
    const auto row = [&] (juce::Label& label, juce::Component& control)
    {
        auto line = area.removeFromTop (26);
        area.removeFromTop (6);
        label.setBounds (line.removeFromLeft (80));
        control.setBounds (line.withTrimmedLeft (6));
    };

    row (whatLabel, whatBox);
    row (methodLabel, methodBox);
    row (positionLabel, positionBox);

    auto folderLine = area.removeFromTop (26);
    area.removeFromTop (6);
    folderLabel.setBounds (folderLine.removeFromLeft (80));
    besideButton.setBounds (folderLine.removeFromRight (110));
    chooseButton.setBounds (folderLine.removeFromRight (80).withTrimmedRight (4));
    folderText.setBounds (folderLine.withTrimmedLeft (6).withTrimmedRight (4));

    auto formats = area.removeFromTop (26);
    area.removeFromTop (8);
    formatLabel.setBounds (formats.removeFromLeft (80));
    formatBox.setBounds (formats.removeFromLeft (140).withTrimmedLeft (6));
    bitsLabel.setBounds (formats.removeFromLeft (80));
    bitsBox.setBounds (formats.withTrimmedLeft (6));

    // The buttons are taken from the bottom first; the progress bar gets the next 20 pixels and
    // the status gets whatever is left.
    auto buttons = area.removeFromBottom (28);
    cancelButton.setBounds (buttons.removeFromRight (90));
    exportButton.setBounds (buttons.removeFromRight (100).withTrimmedRight (8));
    progressBar.setBounds (area.removeFromTop (20));
    status.setBounds (area);
}

ExportChoice ExportPanel::currentChoice() const
{
    ExportChoice choice;
    // The what box's items follow the order of ExportChoice::What, so id 1 is its first value.
    choice.what = static_cast<ExportChoice::What> (whatBox.getSelectedId() - 1);
    const auto& method = itemFor (methodItems, methodBox);
    choice.refined = method.refined;
    choice.centreWidth = method.centreWidth;
    choice.centreLeftShare = itemFor (positionItems, positionBox).leftShare;
    choice.folder = folder;

    // Id 1 means as the input and leaves the name empty. Any higher id n names containerNames()[n
    // - 2], e.g. id 3 gives the second container.
    if (formatBox.getSelectedId() > sameAsInput)
        choice.container = lumora::render::containerNames()[formatBox.getSelectedId() - 2];

    if (bitsBox.getSelectedId() > sameAsInput)
        choice.bits = lumora::render::bitsNames()[bitsBox.getSelectedId() - 2];

    return choice;
}

void ExportPanel::cancel()
{
    // While an export runs, Cancel only raises the stop flag and the dialog stays open; otherwise
    // it closes the dialog.
    if (isThreadRunning())
        cancelRequested = true;
    else if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);   // the dialog deletes itself
}

void ExportPanel::setChoice (const ExportChoice& choice)
{
    whatBox.setSelectedId ((int) choice.what + 1);
    // A rule choice matches only the rule item, whatever its width; a refined choice needs the
    // same width too. A choice matching no item leaves the box as it was.
    for (int i = 0; i < (int) std::size (methodItems); ++i)
        if (methodItems[i].refined == choice.refined && (! choice.refined || methodItems[i].centreWidth == choice.centreWidth))
            methodBox.setSelectedId (i + 1);
    // Shares are compared exactly; a share not in the list leaves the box unchanged.
    for (int i = 0; i < (int) std::size (positionItems); ++i)
        if (positionItems[i].leftShare == choice.centreLeftShare)
            positionBox.setSelectedId (i + 1);
    folder = choice.folder;
    updateFolderText();

    // The inverse of currentChoice's numbering: position i gives id i + 2, and an empty or unknown
    // name gives sameAsInput.
    const auto indexIn = [] (const auto& names, const juce::String& name)
    {
        for (int i = 0; i < (int) std::size (names); ++i)
            if (name == names[i])
                return i + 2;

        return sameAsInput;
    };

    formatBox.setSelectedId (indexIn (lumora::render::containerNames(), choice.container));
    bitsBox.setSelectedId (indexIn (lumora::render::bitsNames(), choice.bits));
}

void ExportPanel::updateFolderText()
{
    folderText.setText (folder == juce::File() ? "beside the input: " + input.getParentDirectory().getFullPathName()
                                               : folder.getFullPathName(), juce::dontSendNotification);
}

void ExportPanel::chooseFolder()
{
    // Kept as a member so the chooser lives until its asynchronous callback. It opens in the
    // chosen folder, or in the input's folder when none is chosen.
    chooser = std::make_unique<juce::FileChooser> ("Export into", folder != juce::File() ? folder : input.getParentDirectory());
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe = juce::Component::SafePointer<ExportPanel> (this)] (const juce::FileChooser& c)
                          {
                              // The SafePointer drops the result when the panel is gone. A
                              // cancelled chooser gives an empty file, which is ignored.
                              if (safe != nullptr && c.getResult() != juce::File())
                              {
                                  safe->folder = c.getResult();
                                  safe->updateFolderText();
                              }
                          });
}

void ExportPanel::startExport()
{
    // A second start while the thread runs is ignored.
    if (isThreadRunning())
        return;

    jobOptions = currentChoice().toOptions (input, values);
    // The output files are worked out before the distinct check; they are also what finish later
    // reports.
    jobOutputs = lumora::render::outputFilesFor (jobOptions, input);

    if (const auto distinct = lumora::render::checkOutputsAreDistinct (jobOptions); distinct.failed())
    {
        status.setText (distinct.getErrorMessage(), juce::dontSendNotification);
        return;
    }

    juce::StringArray existing;

    // Only outputs already on disk are listed; when there are none, no question is asked.
    for (const auto& f : jobOutputs)
        if (f.exists())
            existing.add (f.getFileName());

    if (existing.isEmpty())
    {
        begin (false);
        return;
    }

    // One name reads "a.wav exists already. Replace it?", and two read "a.wav and b.wav exist
    // already. Replace them?". Answer 1 is the Replace button.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace?",
                                        existing.joinIntoString (" and ") + (existing.size() > 1 ? " exist" : " exists")
                                            + " already. Replace " + (existing.size() > 1 ? "them?" : "it?"),
                                        "Replace", "Cancel", this,
                                        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<ExportPanel> (this)] (int answer)
                                        {
                                            if (safe != nullptr && answer == 1)
                                                safe->begin (true);
                                        }));
}

void ExportPanel::begin (bool replace)
{
    // The render may replace existing files only when the user agreed to it.
    jobOptions.force = replace;

    // A missing output folder is created first; if that fails, the error is shown and nothing
    // starts.
    if (jobOptions.outputIsFolder)
        if (const auto created = jobOptions.output.createDirectory(); created.failed())
        {
            status.setText ("Cannot create " + jobOptions.output.getFullPathName() + ": " + created.getErrorMessage(), juce::dontSendNotification);
            return;
        }

    // Reset before the thread starts, so a cancel from an earlier run does not stop this one.
    cancelRequested = false;
    fractionDone = 0.0;
    progress = 0.0;
    progressBar.setVisible (true);
    exportButton.setEnabled (false);
    status.setText ("Exporting " + input.getFileName() + "...", juce::dontSendNotification);
    startThread();
    startTimerHz (20);
}

void ExportPanel::run()
{
    lumora::render::BatchCallbacks callbacks;
    // Runs on the export thread and writes only an atomic: 250 of 1000 gives 0.25, and a total of
    // 0 counts as done.
    callbacks.progress = [this] (int, juce::int64 done, juce::int64 total) { fractionDone = total > 0 ? (double) done / (double) total : 1.0; };
    callbacks.shouldStop = [this] { return cancelRequested.load() || threadShouldExit(); };
    callbacks.finished = [this] (int, const juce::Result& result, const lumora::render::Summary&) { jobResult = result; };

    // Stays a failure unless the finished callback replaces it.
    jobResult = juce::Result::fail ("stopped");
    lumora::render::renderBatch (jobOptions, 1, callbacks);
}

void ExportPanel::timerCallback()
{
    // The progress bar reads progress on the message thread, so the thread's fraction is copied
    // here.
    progress = fractionDone.load();

    // finish waits for the thread to end, so jobResult is read only after run has returned.
    if (! isThreadRunning())
    {
        stopTimer();
        finish();
    }
}

void ExportPanel::finish()
{
    progressBar.setVisible (false);
    exportButton.setEnabled (true);

    // A cancel is reported before the result is looked at, whatever the result was.
    if (cancelRequested.load())
    {
        status.setText ("Cancelled: nothing was written.", juce::dontSendNotification);
        return;
    }

    if (jobResult.failed())
    {
        status.setText (jobResult.getErrorMessage(), juce::dontSendNotification);
        return;
    }

    juce::StringArray names;

    for (const auto& f : jobOutputs)
        names.add (f.getFileName());

    // The folder shown is the first output's, and the same folder is handed to onExported.
    status.setText ("Written: " + names.joinIntoString (", ") + " in " + jobOutputs.getFirst().getParentDirectory().getFullPathName(),
                    juce::dontSendNotification);

    if (onExported != nullptr)
        onExported (jobOutputs.getFirst().getParentDirectory());
}

} // namespace lumora::app
