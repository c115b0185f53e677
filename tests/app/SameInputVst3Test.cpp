// Same input, same notes: the built VST3 bundle in a small host of the test's own, "STRUMVEX MINI"
// restored through the state chunk and given time to load, then a rendered guitar line played three
// times into a new instance each time: twice at real-time pace on a host audio thread, once as fast as
// the host can go with the processing marked non-real-time, as a DAW renders an export or a freeze. The
// MIDI notes that come back are the same to the sample in all three takes (a real-time take that a busy
// machine made miss a block may be played again). And a patch through the neural amp, rendered twice
// non-real-time, sounds the same to the sample.
#include "app/StateChunk.h"
#include "app/Vst3HostState.h"
#include "app_hostile/HostileChunks.h"

#include "common/TestSupport.h"
#include "settings/AppDataFolder.h"
#include "common/material/NoteScorer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include <pthread.h>
#include <sched.h>

#if defined(STRUMVEX_VST3_BUNDLE)
namespace strumvex
{
namespace
{
constexpr double kTakeRate = 48000.0;
constexpr int kTakeBlock = 128;
// The patch loads on the message thread before the first block; its MIDI output opens a second after.
constexpr int kLoadMs = 1500;

// A MIDI note event of the host's output: the sample where it came, note on (1) or off (0), the key.
using NoteEventAt = std::array<int64_t, 3>;

struct Take
{
    std::vector<NoteEventAt> events;
    std::vector<float> output; // the left output channel
};

enum class Pace
{
    realTime,
    nonRealtime
};

// The input played into a new instance of the built plug-in restored from state.
Take play (const std::string& state, const std::vector<float>& input, Pace pace)
{
    Take take;
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = test::CreateBuiltVst3 (format, kTakeRate, kTakeBlock, error);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << error.toStdString();
        return take;
    }
    plugin->prepareToPlay (kTakeRate, kTakeBlock);
    plugin->setStateInformation (state.data(), (int) state.size());
    const auto loaded = std::chrono::steady_clock::now() + std::chrono::milliseconds (kLoadMs);
    while (std::chrono::steady_clock::now() < loaded)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    plugin->setNonRealtime (pace == Pace::nonRealtime);

    const size_t length = input.size();
    std::atomic<bool> finished { false };
    std::thread audio ([&] {
        // A host's audio thread runs at real-time priority where the system allows it.
        if (pace == Pace::realTime)
        {
            sched_param priority {};
            priority.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
            pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority);
        }
        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, kTakeBlock);
        juce::MidiBuffer events;
        auto due = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds ((int64_t) (1e9 * kTakeBlock / kTakeRate));
        for (size_t at = 0; at + kTakeBlock <= length; at += kTakeBlock)
        {
            block.clear();
            block.copyFrom (0, 0, input.data() + at, kTakeBlock);
            events.clear();
            plugin->processBlock (block, events);
            for (const auto metadata : events)
            {
                const auto m = metadata.getMessage();
                if (m.isNoteOnOrOff())
                    take.events.push_back ({ (int64_t) at + metadata.samplePosition, m.isNoteOn() ? 1 : 0, m.getNoteNumber() });
            }
            take.output.insert (take.output.end(), block.getReadPointer (0), block.getReadPointer (0) + kTakeBlock);
            if (pace == Pace::realTime)
            {
                // A late block is not made up for by a burst of blocks, as an audio device's clock would not.
                due = std::max (due + period, std::chrono::steady_clock::now());
                std::this_thread::sleep_until (due);
            }
        }
        finished.store (true);
    });
    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    audio.join();
    plugin->releaseResources();
    return take;
}

// The notes of a take, for scoring: each note-on closed by the next event of its key.
std::vector<test::NoteEvent> notesOf (const Take& take, double duration)
{
    std::map<int, test::NoteEvent> open;
    std::vector<test::NoteEvent> notes;
    const auto close = [&] (int key, double seconds) {
        const auto found = open.find (key);
        if (found == open.end())
            return;
        found->second.offset = seconds;
        notes.push_back (found->second);
        open.erase (found);
    };
    for (const auto& e : take.events)
    {
        const double seconds = (double) e[0] / kTakeRate;
        close ((int) e[2], seconds);
        if (e[1] == 1)
            open[(int) e[2]] = { seconds, seconds, (int) e[2] };
    }
    while (! open.empty())
        close (open.begin()->first, duration);
    return notes;
}

// A second of silence, then a single-note line.
test::Phrase guitarLine()
{
    test::Phrase phrase;
    for (auto note : test::PhraseBuilder (21).singleNoteLine (8, 1).notes)
    {
        note.onset += 1.0;
        note.offset += 1.0;
        phrase.notes.push_back (note);
    }
    phrase.duration = phrase.notes.back().offset + 0.5;
    return phrase;
}
} // namespace

TEST (SameInputVst3, TwoRealTimeTakesAndANonRealtimeRenderGiveTheSameNotes)
{
    test::Watchdog watchdog ("the same input played three times through the plug-in", std::chrono::seconds (120));
    juce::ScopedJuceInitialiser_GUI gui;
    const test::Phrase phrase = guitarLine();
    const std::vector<float> input = test::PluckedStringRenderer (21).render (phrase, kTakeRate);
    const std::string state = test::HostStateFor (std::string (StateChunkHeader) + "STRUMVEX MINI");

    const auto reference = test::NoteScorer::eventsOf (phrase);
    const Take rendered = play (state, input, Pace::nonRealtime);
    const auto score = test::NoteScorer::score (reference, notesOf (rendered, phrase.duration));
    std::cout << "guitar line through the plug-in, rendered non-real-time: " << score << std::endl;
    EXPECT_GE (score.f, 0.6);

    // At real time a worker that the machine keeps from its time misses a block and hands its notes on
    // late, by design: a take that differs is played again, at most twice. A fault of the hand-over
    // makes every take differ.
    for (int take = 1; take <= 2; ++take)
    {
        Take live = play (state, input, Pace::realTime);
        for (int again = 0; again < 2 && live.events != rendered.events; ++again)
        {
            std::cout << "real-time take " << take << " differs from the render: "
                      << test::NoteScorer::score (reference, notesOf (live, phrase.duration)) << "; played again" << std::endl;
            live = play (state, input, Pace::realTime);
        }
        std::cout << "real-time take " << take << ": " << test::NoteScorer::score (reference, notesOf (live, phrase.duration))
                  << std::endl;
        EXPECT_EQ (live.events, rendered.events) << "real-time take " << take << " and the non-real-time render";
    }
}

// The neural amp's worker runs beside the audio thread; rendered non-real-time, the amp sounds the same
// to the sample every time.
TEST (SameInputVst3, TwoNonRealtimeRendersThroughTheNeuralAmpSoundTheSame)
{
    test::Watchdog watchdog ("the same input rendered twice through the neural amp", std::chrono::seconds (60));
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE (test::fixture ("nam/wavenet.nam").copyFileTo (GetAppDataFolderFile ({}).getChildFile ("SameInput.nam")));
    // The live input into a chain through the amp, and the mixer that plays the chains.
    const std::string patch = "\"Amp\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3\n   {\n   }\n"
                              "   host 5 : Chain\n   {\n   }\n   host 6 : Audio Device\n   {\n      enable : 1\n      gain : 0.5\n   }\n"
                              "   host 7 : Neural Amp\n   {\n      model : \"SameInput.nam\"\n      enable : 1\n   }\n"
                              "   host 26 : Mixer\n   {\n   }\n}";
    const std::string state = test::HostStateFor (test::ArchiveChunk ("Amp.patch", patch));
    const std::vector<float> input = test::PluckedStringRenderer (22).render (guitarLine(), kTakeRate);

    const Take first = play (state, input, Pace::nonRealtime);
    const Take second = play (state, input, Pace::nonRealtime);
    float peak = 0.0f;
    for (float v : first.output)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.01f) << "the amp plays";
    EXPECT_TRUE (first.output == second.output);
}
} // namespace strumvex
#endif
