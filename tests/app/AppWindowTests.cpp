// The application's window under Xvfb: opening files, the overview, export against lumora-render's
// own output, what it remembers, and what it tells a user.

#include <gtest/gtest.h>

#include "ExportPanel.h"
#include "MainComponent.h"
#include "MessageLoop.h"
#include "Render.h"
#include "../TestArtefacts.h"

#include <sndfile.h>

namespace
{
    using namespace lumora::app;

    // Every song these tests write, and so every export, uses this one sample rate.
    constexpr double rate = 44100.0;

    /** A folder of its own for each test, and the settings in it rather than in ~/.config. */
    struct Scratch
    {
        Scratch()
        {
            folder.createDirectory();
            // Pointing XDG_CONFIG_HOME into the scratch folder keeps the settings the app reads
            // and writes inside it; the final 1 overwrites any existing value.
            setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        }

        ~Scratch()  { folder.deleteRecursively(); }

        // getNonexistentChildFile picks a name not yet taken, so tests never share a folder.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lumora-app-test", "");
    };

    /** Two seconds of parts panned hard left and right, then two with a centred tone over them. */
    juce::File writeSong (const juce::File& file, double seconds = 4.0)
    {
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> song (2, n);

        for (int i = 0; i < n; ++i)
        {
            const float t = (float) i / (float) rate;
            // From the halfway sample, the 440 Hz tone is added identically to both channels,
            // making it the centred part; the 330 Hz and 554 Hz tones each sit in one channel
            // only. Peaks stay at 0.4 + 0.2 = 0.6.
            const float centre = i >= n / 2 ? 0.4f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * t) : 0.0f;
            song.setSample (0, i, centre + 0.2f * std::sin (juce::MathConstants<float>::twoPi * 330.0f * t));
            song.setSample (1, i, centre + 0.2f * std::sin (juce::MathConstants<float>::twoPi * 554.0f * t));
        }

        // The file is written as 16-bit PCM through the renderer's own writer, so the app and
        // lumora-render read the same file.
        const auto written = lumora::render::writeAudioFile (file, song, rate, SF_FORMAT_PCM_16, true);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
        // The file is returned even if writing failed; the EXPECT above reports the failure
        // without stopping the test.
        return file;
    }

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            // The condition is checked before each 10 ms slice of the message loop, so the wait
            // can overrun the timeout by about one slice; if the condition already holds, the
            // function returns true at once.
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            lumora::runMessageLoopFor (10);
        }

        return true;
    }

    /** lumora-render with these arguments; its standard error. */
    juce::String runRenderer (const juce::StringArray& args)
    {
        juce::ChildProcess process;
        juce::StringArray command { LUMORA_RENDER };
        command.addArray (args);
        EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdErr));
        // Only standard error is captured, so a silent successful run returns an empty string,
        // which the export test compares against.
        const auto output = process.readAllProcessOutput();
        // readAllProcessOutput reads until the pipe closes; the wait afterwards allows up to a
        // minute for the process to exit.
        process.waitForProcessToFinish (60000);
        return output;
    }

    /** A file's bytes, less the time of writing that libsndfile stamps into a float WAV's PEAK chunk. */
    std::string bytesWithoutTimestamp (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        std::string bytes (static_cast<const char*> (block.getData()), block.getSize());

        if (const auto peak = bytes.find ("PEAK"); peak != std::string::npos && peak + 16 <= bytes.size())
            bytes.replace (peak + 12, 4, 4, '\0');   // "PEAK", size, version, then the timestamp

        return bytes;
    }

    void setParameter (LumoraAudioProcessor& processor, const ParameterTable::Definition& d, float plain)
    {
        auto* p = processor.mParameters.getParameter (d.id);
        // The id is taken from the table entry; the plain value is mapped to 0..1 before being set
        // through the host-notifying path.
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    /** The window as the application shows it. */
    struct Window
    {
        explicit Window (const AppOptions& options = {})
        {
            main = std::make_unique<MainComponent> (settings, options);
            main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            main->setVisible (true);
        }

        // settings is declared before main, so it is constructed first and destroyed after main,
        // which receives it on construction.
        AppSettings settings;
        std::unique_ptr<MainComponent> main;
    };
}

TEST (Application, OpensAFileWithItsNameInTheTitleAndShowsWhereTheCentreIs)
{
    Scratch scratch;
    AppOptions options;
    options.files.add (writeSong (scratch.folder.getChildFile ("song.wav")));
    Window window (options);
    auto& main = *window.main;

    // When a file is opened at start, its name comes before the application name in the title.
    EXPECT_EQ (main.getWindowTitle(), juce::String (juce::CharPointer_UTF8 ("song.wav \xe2\x80\x94 Lumora")));
    ASSERT_TRUE (pumpUntil ([&] { return main.getOverview()->isComplete(); }, 5000));

    // The centred tone fills the second half only: the overview's centre share says so.
    const auto& overview = *main.getOverview();
    // The tone starts at the song's midpoint, so stretches from the middle on should show a high
    // centre share and earlier ones a low one.
    const int half = overview.getNumStretches() / 2;
    float before = 0.0f, after = 0.0f;

    // before is the largest share over stretches 1 to half - 2, which leaves out the first stretch
    // and the one just before the joint.
    for (int s = 1; s < half - 1; ++s)
        before = std::max (before, overview[s].centreShare.load());

    // after is a mean over stretches half + 2 to N - 2, which number N - half - 3, the divisor;
    // for example, N = 40 gives stretches 22 to 38, 17 of them.
    for (int s = half + 2; s < overview.getNumStretches() - 1; ++s)
        after += overview[s].centreShare.load() / (float) (overview.getNumStretches() - half - 3);

    EXPECT_LT (before, 0.15f);
    EXPECT_GT (after, 0.6f);

    saveTestArtefact (main.createComponentSnapshot (main.getLocalBounds()), "app-window.png");
}

TEST (Application, ADamagedFileIsRefusedWithTheRenderersReasonAndTheWindowStaysUsable)
{
    Scratch scratch;
    const auto song = writeSong (scratch.folder.getChildFile ("song.wav"));
    const auto cut = scratch.folder.getChildFile ("cut.wav");
    {
        juce::MemoryBlock bytes;
        song.loadFileAsData (bytes);
        // The copy keeps the header but only half the bytes of the valid file.
        cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }
    const auto notAudio = scratch.folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not a sound file");

    Window window;
    auto& main = *window.main;

    for (const auto& damaged : { cut, notAudio })
    {
        EXPECT_FALSE (main.openFile (damaged));
        // The renderer is given the same damaged file, so its refusal text can be compared with
        // the window's status line.
        const auto refusal = runRenderer ({ "--mix", "100", "-o", scratch.folder.getChildFile ("out.wav").getFullPathName(),
                                            damaged.getFullPathName() });
        // The renderer prints its name, the message and a newline on standard error; the window
        // must show the same message.
        EXPECT_EQ ("lumora-render: " + main.getStatusText() + "\n", refusal);
        EXPECT_EQ (main.getWindowTitle(), "Lumora");
    }

    EXPECT_TRUE (main.openFile (song));
    // Opening a good file replaces the earlier refusal in the status line.
    EXPECT_EQ (main.getStatusText().contains ("cut.wav"), false);
    EXPECT_TRUE (main.getWindowTitle().startsWith ("song.wav"));
}

TEST (Application, ExportWritesExactlyWhatLumoraRenderWritesForEachChoice)
{
    Scratch scratch;
    const auto song = writeSong (scratch.folder.getChildFile ("song.wav"));
    Window window;
    auto& main = *window.main;
    ASSERT_TRUE (main.openFile (song));

    auto& processor = main.getProcessor();
    setParameter (processor, ParameterTable::mix, 40.0f);
    setParameter (processor, ParameterTable::hpf, 120.0f);
    setParameter (processor, ParameterTable::output, -2.5f);

    using What = ExportChoice::What;
    constexpr double defaultWidth = RefinedCentreExtractor::clearlyPanned;
    // Each case pairs an export choice with the lumora-render arguments that must produce
    // byte-identical files. asHeard keeps the mix of 40 set above, while centre and withoutCentre
    // pass 100 and -100. Empty container and bits strings match arguments that leave those options
    // out.
    const struct { What what; bool refined; double width; double leftShare; const char* container; const char* bits; juce::StringArray renderArgs; } cases[] = {
        { What::asHeard, false, defaultWidth, 0.5, "", "", { "--mix", "40", "--hpf", "120", "--output", "-2.5" } },
        { What::centre, false, defaultWidth, 0.5, "", "", { "--mix", "100", "--hpf", "120", "--output", "-2.5" } },
        { What::withoutCentre, true, defaultWidth, 0.5, "", "32f", { "--mix", "-100", "--hpf", "120", "--output", "-2.5", "--method", "refined", "--bits", "32f" } },
        { What::centre, true, RefinedCentreExtractor::narrowestCentre, 0.5, "", "",
          { "--mix", "100", "--hpf", "120", "--output", "-2.5", "--method", "refined", "--centre-width", "52/48" } },
        { What::withoutCentre, true, defaultWidth, 0.3, "", "",
          { "--mix", "-100", "--hpf", "120", "--output", "-2.5", "--method", "refined", "--pan", "30/70" } },
        { What::stems, false, defaultWidth, 0.5, "flac", "24", { "--stems", "--hpf", "120", "--output", "-2.5", "--format", "flac", "--bits", "24" } },
    };

    // The plain values are read back in the table's order and handed to each ExportPanel; the
    // table must have at most five entries.
    std::array<float, 5> values {};

    for (size_t i = 0; i < ParameterTable::all.size(); ++i)
    {
        auto* p = processor.mParameters.getParameter (ParameterTable::all[i]->id);
        values[i] = p->convertFrom0to1 (p->getValue());
    }

    int index = 0;

    for (const auto& c : cases)
    {
        // Each case gets its own pair of folders; the rendered folder is not created here, and the
        // renderer is given its path ending in a slash.
        const auto exported = scratch.folder.getChildFile ("exported" + juce::String (index));
        const auto rendered = scratch.folder.getChildFile ("rendered" + juce::String (index++));
        exported.createDirectory();

        ExportPanel panel (song, values, {});
        ExportChoice choice;
        choice.what = c.what;
        choice.refined = c.refined;
        choice.centreWidth = c.width;
        choice.centreLeftShare = c.leftShare;
        choice.folder = exported;
        choice.container = c.container;
        choice.bits = c.bits;
        panel.setChoice (choice);
        panel.startExport();
        // The export runs while the message loop is pumped, and it succeeds once the status starts
        // with "Written"; on a timeout, the status text is printed.
        ASSERT_TRUE (pumpUntil ([&] { return ! panel.isExporting() && panel.getStatus().startsWith ("Written"); }, 60000)) << panel.getStatus();

        auto args = c.renderArgs;
        args.addArray ({ "-o", rendered.getFullPathName() + "/", song.getFullPathName() });
        EXPECT_EQ (runRenderer (args), "");

        const auto files = rendered.findChildFiles (juce::File::findFiles, false);
        // Stems give two files; every other choice gives one.
        ASSERT_EQ (files.size(), c.what == What::stems ? 2 : 1);

        for (const auto& file : files)
        {
            const auto twin = exported.getChildFile (file.getFileName());
            ASSERT_TRUE (twin.existsAsFile()) << twin.getFullPathName();
            // The panel must write each file under the renderer's file name, with the same bytes
            // once the PEAK timestamp is blanked.
            EXPECT_EQ (bytesWithoutTimestamp (file), bytesWithoutTimestamp (twin)) << file.getFileName() << " differs from lumora-render's";
        }
    }
}

TEST (Application, ExportReplacesNothingUnaskedAndACancelledExportLeavesNothing)
{
    Scratch scratch;
    const auto song = writeSong (scratch.folder.getChildFile ("song.wav"));
    const auto existing = scratch.folder.getChildFile ("song.centre.wav");
    // A centre export of song.wav goes to this name, so this file is in the way and must make the
    // panel ask.
    existing.replaceWithText ("keep me");

    std::array<float, 5> values { 25.0f, 16000.0f, 100.0f, 0.0f, 0.0f };
    {
        ExportPanel panel (song, values, {});
        ExportChoice choice;
        choice.what = ExportChoice::What::centre;
        panel.setChoice (choice);
        panel.startExport();

        // It asks; unanswered, the file stays as it was.
        ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000));
        // The extra loop time with the question still open shows that nothing is written while it
        // goes unanswered.
        lumora::runMessageLoopFor (200);
        EXPECT_FALSE (panel.isExporting());
        EXPECT_EQ (existing.loadFileAsString(), "keep me");

        auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Replace?");
        // The file must survive this answer as well.
        question->exitModalState (0);   // Cancel
        lumora::runMessageLoopFor (100);
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
    }

    // A long file with the slower method, cancelled at once: no file, not even a hidden one.
    const auto longSong = writeSong (scratch.folder.getChildFile ("long.wav"), 120.0);
    // Hidden entries are left out of this count but included in the final one, so any hidden file
    // left behind would raise the number.
    const auto before = scratch.folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false).size();
    ExportPanel panel (longSong, values, {});
    ExportChoice choice;
    choice.what = ExportChoice::What::stems;
    choice.refined = true;
    panel.setChoice (choice);
    panel.startExport();
    // After 300 ms, the two-minute file with the refined method and stems is still being exported,
    // so the cancel arrives mid-export.
    lumora::runMessageLoopFor (300);
    ASSERT_TRUE (panel.isExporting());
    panel.cancel();
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.isExporting() && panel.getStatus().startsWith ("Cancelled"); }, 20000)) << panel.getStatus();
    EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), before);
}

TEST (Application, RemembersSettingsAndStartsCleanFromADamagedSettingsFile)
{
    Scratch scratch;
    const auto song = writeSong (scratch.folder.getChildFile ("song.wav"));
    const auto settingsFile = AppSettings::settingsFile();
    settingsFile.getParentDirectory().createDirectory();
    // The settings file is cut off inside an attribute, so it cannot be parsed as XML.
    settingsFile.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"state\" val=\"%%%");

    {
        AppOptions options;
        // The preset and one parameter come from the options; HPF is given as text with its unit.
        options.parameters.preset = &Presets::acapella;
        options.parameters[ParameterTable::hpf] = "90 Hz";
        options.files.add (song);
        Window window (options);
        auto& processor = window.main->getProcessor();
        EXPECT_EQ (processor.mParameters.getParameter ("MIX")->convertFrom0to1 (processor.mParameters.getParameter ("MIX")->getValue()), 100.0f);
        // This is changed after start-up, so the second window can only see 3 dB if the first one
        // stored it.
        setParameter (processor, ParameterTable::output, 3.0f);
    }

    // A second window with no options must restore MIX, HPF, OUTPUT, the recent file and the last
    // folder from what the first one stored.
    Window window;
    auto& processor = window.main->getProcessor();
    const auto value = [&] (const char* id) { auto* p = processor.mParameters.getParameter (id); return p->convertFrom0to1 (p->getValue()); };
    EXPECT_EQ (value ("MIX"), 100.0f);
    EXPECT_EQ (value ("HPF"), 90.0f);
    EXPECT_EQ (value ("OUTPUT"), 3.0f);
    EXPECT_EQ (window.settings.recentFiles.getFile (0), song);
    EXPECT_EQ (window.settings.lastFolder(), scratch.folder);
}

TEST (Application, EveryControlIsNamedAndExplainsItself)
{
    Scratch scratch;
    Window window;
    ExportPanel panel (writeSong (scratch.folder.getChildFile ("song.wav")), {}, {});
    panel.setSize (460, 250);

    std::function<void (juce::Component&)> check = [&] (juce::Component& c)
    {
        // Sliders, buttons and combo boxes count as controls; buttons may go without a title, but
        // every visible control needs a non-empty tooltip.
        const bool control = dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::Button*> (&c) != nullptr
                          || dynamic_cast<juce::ComboBox*> (&c) != nullptr;

        if (control && c.isVisible())
        {
            EXPECT_TRUE (c.getTitle().isNotEmpty() || dynamic_cast<juce::Button*> (&c) != nullptr) << c.getName();
            auto* tip = dynamic_cast<juce::TooltipClient*> (&c);
            EXPECT_TRUE (tip != nullptr && tip->getTooltip().isNotEmpty())
                << "no tooltip on " << (c.getTitle().isNotEmpty() ? c.getTitle() : c.getName()) << " (" << typeid (c).name() << " in " << typeid (*c.getParentComponent()).name() << ")";
        }

        // The check recurses through all children, so controls nested in panels are checked too;
        // hidden components are skipped, but their children are still visited.
        for (auto* child : c.getChildren())
            check (*child);
    };

    check (*window.main);
    check (panel);

    // With no file, the overview says how to open one.
    saveTestArtefact (window.main->createComponentSnapshot (window.main->getLocalBounds()), "app-window-empty.png");
    saveTestArtefact (panel.createComponentSnapshot (panel.getLocalBounds()), "app-export-dialog.png");
}

TEST (Application, KeysPlayLoopSeekAndUndoWhereverTheFocusIs)
{
    Scratch scratch;
    AppOptions options;
    options.files.add (writeSong (scratch.folder.getChildFile ("song.wav")));
    Window window (options);
    auto& main = *window.main;
    auto& player = main.getPlayer();
    const auto command = juce::ModifierKeys::commandModifier;

    // Keys are sent straight to the main component's keyPressed, which must return true for each
    // one it handles; Space starts playback and pressing it again stops it.
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (player.isPlaying());
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (player.isPlaying());

    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('l')));
    EXPECT_TRUE (player.isLooping());

    // The player is moved to sample 30000 first, so Home has to bring the heard position back to
    // 0.
    player.seek (30000);
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_EQ (player.getHeardPosition(), 0);

    // A change made as the editor makes it, undone and redone from the window's own keys.
    auto& processor = main.getProcessor();
    auto* mix = processor.mParameters.getParameter ("MIX");
    // The transaction boundaries before and after the gesture make the move to -100 a single
    // undoable step, so one undo returns MIX to 0 and one redo reapplies -100.
    processor.mUndoManager.beginNewTransaction();
    mix->beginChangeGesture();
    mix->setValueNotifyingHost (mix->convertTo0to1 (-100.0f));
    mix->endChangeGesture();
    processor.mUndoManager.beginNewTransaction();

    // commandModifier is Command on macOS and Ctrl elsewhere.
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('z', command, 0)));
    EXPECT_EQ (mix->convertFrom0to1 (mix->getValue()), 0.0f);
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('y', command, 0)));
    EXPECT_EQ (mix->convertFrom0to1 (mix->getValue()), -100.0f);
}
