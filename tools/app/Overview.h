#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace lumora::app
{

/** What a whole file looks like, measured off the message thread: per stretch of 4096 samples its
    peak level and the share of its power that Lumora's per-bin rule takes for centre. Stretches
    become readable as they are measured (two threads, each reading its half of the file), so a
    view can draw what is there and fill in the rest. */
class OverviewData
{
public:
    static constexpr int stretchLength = 4096;

    struct Stretch
    {
        std::atomic<float> peak { 0.0f };           // of either channel, linear
        std::atomic<float> centreShare { 0.0f };    // 0 ... 1 of the stretch's power
        std::atomic<bool> measured { false };
    };

    /** Starts measuring the file, lengthInSamples long (each thread reopens it by path); the
        threads stop with the object. */
    OverviewData (const juce::File& file, juce::int64 lengthInSamples);
    ~OverviewData();

    int getNumStretches() const noexcept        { return numStretches; }
    const Stretch& operator[] (int index) const { return stretches[(size_t) index]; }
    int getNumMeasured() const noexcept         { return measuredCount.load(); }
    bool isComplete() const noexcept            { return measuredCount.load() >= numStretches; }

    /** Whether both threads are done: every stretch measured, or a damaged one stopped a thread
        short and what it did not reach stays unmeasured. */
    bool isFinished() const;

private:
    class Worker;

    int numStretches = 0;
    std::unique_ptr<Stretch[]> stretchStorage;
    Stretch* stretches = nullptr;
    std::atomic<int> measuredCount { 0 };
    std::vector<std::unique_ptr<Worker>> workers;
};

/** The overview drawn: the waveform's envelope, inside it in green the level of what Lumora takes
    for centre (where the voice is), and the play position. A click or drag seeks. */
class OverviewComponent : public juce::Component,
                          public juce::SettableTooltipClient,
                          private juce::Timer
{
public:
    OverviewComponent();
    ~OverviewComponent() override;

    /** The data to draw (nullptr: no file), the file's length in samples and its rate. */
    void setData (std::shared_ptr<OverviewData> data, juce::int64 lengthInSamples, double sampleRate);
    void setPosition (juce::int64 samplePosition);

    /** Called with the sample position a click or drag asks for. */
    std::function<void (juce::int64)> onSeek;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    void seekTo (float x);
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::shared_ptr<OverviewData> data;
    juce::int64 length = 0, position = 0;
    double rate = 44100.0;
    int drawnMeasured = -1;
};

} // namespace lumora::app
