// Opens files as the application does, without a window or an audio device: the reader, the
// overview's two measuring threads, and the file player driven block by block as a device drives
// it, through to the end, with a seek back to the middle on the way. The mutation campaign runs it
// on every damaged file it makes, so the application's file opening meets what the renderer meets.
//
//   lumora-open-like-the-app FILE...
//
// Prints one line per file: refused with the reader's reason, or played (and where reading
// stopped, if it did). Exits 1 when a file that opened did not play to its end or its overview
// did not finish.

#include "FilePlayer.h"
#include "Overview.h"
#include "Processor.h"

#include "../NoVersionCheck.h"

#include <iostream>

namespace
{
    constexpr int blockSize = 512;

    bool waitFor (const std::function<bool()>& done, int timeoutMs)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; ! done();)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (1);
        }

        return true;
    }

    /** Plays from where the player stands until it stops by itself; false if it stops short or
        stalls for seconds. */
    bool playToTheEnd (lumora::app::FilePlayer& player)
    {
        juce::AudioBuffer<float> output (2, blockSize);
        const juce::AudioIODeviceCallbackContext context {};
        auto lastProgress = juce::Time::getMillisecondCounter();
        bool skippedSilence = false;
        player.setPlaying (true);

        while (player.isPlaying())
        {
            // Past a stretch that cannot be read the rest plays as silence, hours of it where a
            // damaged header states a length the file never had: heard to its last seconds only.
            if (! skippedSilence && player.getReadFailure().isNotEmpty())
            {
                skippedSilence = true;
                player.seek (std::max (player.getHeardPosition(), player.getLength() - 4 * blockSize));
            }

            const auto before = player.getHeardPosition();
            player.audioDeviceIOCallbackWithContext (nullptr, 0, output.getArrayOfWritePointers(), 2, blockSize, context);

            if (player.getHeardPosition() != before)
                lastProgress = juce::Time::getMillisecondCounter();
            else if (juce::Time::getMillisecondCounter() - lastProgress > 10000)
                return false;
            else
                juce::Thread::sleep (1);    // the reading thread is behind: give it time, as a device would
        }

        return player.getHeardPosition() == player.getLength();
    }

    bool openLikeTheApp (const juce::File& file, LumoraAudioProcessor& processor)
    {
        juce::String error;
        auto reader = lumora::render::AudioFileReader::open (file, error);

        if (reader == nullptr)
        {
            std::cout << "refused: " << error << std::endl;
            return true;
        }

        const auto length = reader->length;
        const auto rate = reader->sampleRate;
        lumora::app::FilePlayer player (processor);
        player.prepare (std::clamp (rate, 8000.0, 384000.0), blockSize, 0);
        player.open (std::move (reader));
        lumora::app::OverviewData overview (file, length);

        const bool played = playToTheEnd (player);
        player.seek (length / 2);
        const bool playedAgain = playToTheEnd (player);
        // A stretch that cannot be read leaves the overview unmeasured from there, and plays as silence.
        const bool measured = waitFor ([&] { return overview.isFinished(); }, 120000);
        const auto failure = player.getReadFailure();

        std::cout << (played && playedAgain && measured ? "played: " : "FAILED: ") << length << " samples at " << rate
                  << " Hz, heard to " << player.getHeardPosition() << ", overview " << overview.getNumMeasured() << " of "
                  << overview.getNumStretches() << " stretches" << (failure.isEmpty() ? "" : ", damaged: ") << failure << std::endl;
        return played && playedAgain && measured;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    NoVersionCheck noVersionCheck;
    LumoraAudioProcessor processor;
    bool allPlayed = true;

    for (int i = 1; i < argc; ++i)
        allPlayed = openLikeTheApp (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]), processor) && allPlayed;

    return allPlayed ? 0 : 1;
}
