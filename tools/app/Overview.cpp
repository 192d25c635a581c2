/*
 * Measures a whole file off the message thread and draws the result. The OverviewData constructor
 * splits the file's 4096-sample stretches between one or two Worker threads. Each worker reopens
 * the file, reads its stretches in order, and writes each one's peak and centre share into a
 * shared Stretch slot, then bumps measuredCount. OverviewComponent polls that count at 30 Hz,
 * repaints when it changes, and folds stretches into pixel columns. Clicks, drags and keys ask for
 * a new position through onSeek; the owner reports playback back through setPosition.
 */
#include "Overview.h"

#include "AudioFiles.h"
#include "CentreRule.h"
#include "Processor.h"

namespace lumora::app
{

/** Measures the stretches [first, end) of the file with a reader of its own. */
class OverviewData::Worker : public juce::Thread
{
public:
    Worker (OverviewData& d, const juce::File& f, int firstStretch, int endStretch)
        : juce::Thread ("Lumora overview"), data (d), file (f), first (firstStretch), end (endStretch)
    {
        // The thread starts inside the constructor, so OverviewData must have its stretch array in
        // place before any Worker is built, as its constructor ensures.
        startThread (juce::Thread::Priority::low);
    }

    // Waits up to four seconds for run to notice threadShouldExit, which the loop checks once per
    // stretch.
    ~Worker() override   { stopThread (4000); }

private:
    void run() override
    {
        juce::String error;
        auto reader = lumora::render::AudioFileReader::open (file, error);

        // If the file cannot be opened or the seek fails, this worker's stretches stay unmeasured,
        // and isFinished still turns true once the thread has returned.
        if (reader == nullptr || ! reader->seek ((juce::int64) first * stretchLength))
            return;

        constexpr int order = 12;
        static_assert (1 << order == stretchLength);
        talven::RealFFT fft (order);
        talven::RealFFT::FrameBuffer frame;
        frame.setSize (1, stretchLength);
        // At least two channels, so a mono file can be copied into channel 1 and everything after
        // treats the block as stereo; any channels past the second are ignored.
        juce::AudioBuffer<float> samples (std::max (2, reader->numChannels), stretchLength);
        std::vector<float> window ((size_t) stretchLength);

        // Hann window, dividing by stretchLength rather than stretchLength - 1.
        for (int i = 0; i < stretchLength; ++i)
            window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) stretchLength);

        const float wet = LumoraAudioProcessor::wetGainAtFullMix();

        for (int s = first; s < end && ! threadShouldExit(); ++s)
        {
            const int n = reader->read (samples, 0, stretchLength);

            if (n <= 0)
                return;     // a damaged stretch: what follows stays unmeasured

            // A short read at the end of the file leaves stale samples in the tail; zeroing them
            // keeps them out of the spectrum, while the peak uses only the n samples read.
            samples.clear (n, stretchLength - n);

            if (reader->numChannels == 1)
                samples.copyFrom (1, 0, samples, 0, 0, stretchLength);

            // Each worker owns a disjoint range of slots, so no two threads write the same
            // Stretch. measured is set last, so a painter that sees it also sees the peak and
            // share.
            auto& stretch = data.stretches[(size_t) s];
            stretch.peak = std::max (samples.getMagnitude (0, 0, n), samples.getMagnitude (1, 0, n));
            stretch.centreShare = centreShare (samples, fft, frame, window, wet);
            stretch.measured = true;
            // Shared by both workers, so it counts every measured stretch in the file.
            ++data.measuredCount;
        }
    }

    /** The rule's centre, played on both channels at full mix, over the power of both channels. */
    static float centreShare (const juce::AudioBuffer<float>& samples, talven::RealFFT& fft,
                              talven::RealFFT::FrameBuffer& frame, const std::vector<float>& window, float wet)
    {
        float* spectra[2] = { fft.getScratchSpectrum (0), fft.getScratchSpectrum (1) };
        double total = 0.0;

        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::multiply (frame.getWritePointer (0), samples.getReadPointer (c), window.data(), stretchLength);
            fft.forward (frame.getWritePointer (0), spectra[c]);

            // Sums the squares of the first stretchLength + 2 values of each channel's spectrum as
            // that channel's power.
            for (int k = 0; k < stretchLength + 2; ++k)
                total += (double) spectra[c][k] * spectra[c][k];
        }

        // A silent stretch counts as having no centre, which avoids dividing by almost nothing.
        if (total <= 1.0e-12)
            return 0.0f;

        // extractCentre works in place: the centre's power is then read back from spectra[0].
        extractCentre (spectra[0], spectra[1], stretchLength + 4, 0.70710677f, wet);
        double centre = 0.0;

        for (int k = 0; k < stretchLength + 2; ++k)
            centre += (double) spectra[0][k] * spectra[0][k];

        // Doubled because the centre plays on both channels, for example centre 0.3 over total 1.0
        // gives 0.6; the result is clamped to 0...1.
        return (float) juce::jlimit (0.0, 1.0, 2.0 * centre / total);
    }

    OverviewData& data;
    const juce::File file;
    const int first, end;
};

// Rounds up, so 10000 samples give (10000 + 4095) / 4096 = 3 stretches, and a length of zero gives
// none and starts no workers.
OverviewData::OverviewData (const juce::File& file, juce::int64 lengthInSamples)
    : numStretches ((int) ((lengthInSamples + stretchLength - 1) / stretchLength))
{
    // At least one slot is allocated even when there are no stretches.
    stretchStorage.reset (new Stretch[(size_t) std::max (1, numStretches)]);
    stretches = stretchStorage.get();

    // Decoding is most of the cost: one reader per core, each on its own half.
    const int halves = numStretches > 64 ? 2 : 1;

    // With 100 stretches, the two workers take [0, 50) and [50, 100).
    for (int h = 0; h < halves && numStretches > 0; ++h)
        workers.push_back (std::make_unique<Worker> (*this, file, numStretches * h / halves, numStretches * (h + 1) / halves));
}

OverviewData::~OverviewData()
{
    // Stops and joins the threads before the storage they write into is freed.
    workers.clear();
}

bool OverviewData::isFinished() const
{
    // Also true when no worker was ever started.
    return std::none_of (workers.begin(), workers.end(), [] (const auto& worker) { return worker->isThreadRunning(); });
}

//==============================================================================
OverviewComponent::OverviewComponent()
{
    setTitle ("Overview");
    setDescription ("The whole file: its level, and in green what Lumora takes for centre. Click, or the arrow keys, to play from elsewhere.");
    setWantsKeyboardFocus (true);
    // The workers send no notice, so a timer polls the measured count.
    startTimerHz (30);
}

OverviewComponent::~OverviewComponent() = default;

void OverviewComponent::setData (std::shared_ptr<OverviewData> newData, juce::int64 lengthInSamples, double sampleRate)
{
    data = std::move (newData);
    length = lengthInSamples;
    rate = sampleRate;
    position = 0;
    // No count is ever -1, so the next tick repaints for the new data.
    drawnMeasured = -1;
    repaint();
}

void OverviewComponent::setPosition (juce::int64 samplePosition)
{
    if (samplePosition != position)
    {
        position = samplePosition;
        repaint();
    }
}

void OverviewComponent::timerCallback()
{
    if (data != nullptr && data->getNumMeasured() != drawnMeasured)
    {
        drawnMeasured = data->getNumMeasured();
        repaint();
    }
}

void OverviewComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.fillAll (talven::MyColours::bg1);

    if (data == nullptr || length <= 0)
    {
        g.setColour (talven::MyColours::text);
        g.setFont (14.0f);
        g.drawFittedText ("Open a song: File > Open... (Ctrl+O), or drop it here", getLocalBounds().reduced (8), juce::Justification::centred, 2);
        return;
    }

    const float middle = bounds.getCentreY();
    const float halfHeight = bounds.getHeight() * 0.5f - 2.0f;
    const int stretches = data->getNumStretches();
    const int width = getWidth();

    for (int x = 0; x < width; ++x)
    {
        // Maps columns to stretch ranges: with 1000 stretches over 400 px, column 0 covers [0, 2)
        // and column 1 covers [2, 5). With fewer stretches than pixels, end is forced to first +
        // 1, so one stretch spans several columns.
        const int first = (int) ((juce::int64) x * stretches / width);
        const int end = std::max (first + 1, (int) ((juce::int64) (x + 1) * stretches / width));
        float peak = 0.0f, centre = 0.0f;
        bool measured = false;

        for (int s = first; s < std::min (end, stretches); ++s)
        {
            const auto& stretch = (*data)[s];

            if (! stretch.measured.load())
                continue;

            measured = true;
            const float p = std::min (1.0f, stretch.peak.load());
            peak = std::max (peak, p);
            // The share is a power ratio, so its square root scales the peak's amplitude: a share
            // of 0.25 draws the centre at half the peak's height.
            centre = std::max (centre, p * std::sqrt (stretch.centreShare.load()));
        }

        // Columns with nothing measured yet keep the bare background.
        if (! measured)
            continue;

        g.setColour (talven::MyColours::outline);
        g.drawVerticalLine (x, middle - peak * halfHeight, middle + peak * halfHeight);
        g.setColour (talven::MyColours::primary);
        g.drawVerticalLine (x, middle - centre * halfHeight, middle + centre * halfHeight);
    }

    const float playX = (float) ((double) position / (double) length * width);
    g.setColour (talven::MyColours::white);
    g.drawLine (playX, 0.0f, playX, bounds.getHeight(), 1.5f);
}

void OverviewComponent::seekTo (float x)
{
    if (length > 0 && onSeek != nullptr)
        onSeek ((juce::int64) (juce::jlimit (0.0, 1.0, (double) x / std::max (1, getWidth())) * (double) length));
}

bool OverviewComponent::keyPressed (const juce::KeyPress& key)
{
    // Five seconds a step, a tenth of the file with the Page keys.
    const auto step = key == juce::KeyPress::pageUpKey || key == juce::KeyPress::pageDownKey ? length / 10 : (juce::int64) (5.0 * rate);
    const int direction = key == juce::KeyPress::rightKey || key == juce::KeyPress::pageDownKey ? 1
                        : key == juce::KeyPress::leftKey || key == juce::KeyPress::pageUpKey ? -1 : 0;

    if (direction == 0 || length <= 0 || onSeek == nullptr)
        return false;

    // Clamped, so a step never seeks before the start or past the end.
    onSeek (juce::jlimit<juce::int64> (0, length, position + direction * step));
    return true;
}

void OverviewComponent::mouseDown (const juce::MouseEvent& e)  { seekTo ((float) e.x); }
void OverviewComponent::mouseDrag (const juce::MouseEvent& e)  { seekTo ((float) e.x); }

std::unique_ptr<juce::AccessibilityHandler> OverviewComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}

} // namespace lumora::app
