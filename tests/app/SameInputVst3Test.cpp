// Same input, same notes: the built VST3 bundle in a small host of the test's own, a patch restored
// through the state chunk and given time to load, then a rendered phrase played three times into a new
// instance each time: twice at real-time pace on a host audio thread, once as fast as the host can go
// with the processing marked non-real-time, as a DAW renders an export or a freeze. The MIDI notes that
// come back are the same to the sample in all three takes: a guitar line through "STRUMVEX MINI", and
// strummed chords through the hexaphonic tracker on an eight-channel input; a patch through the neural
// amp sounds the same to the sample (a real-time take that a busy machine made miss a block may be
// played again).
#include "app/StateChunk.h"
#include "app/HostTakeNotes.h"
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
#include <string>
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

using test::NoteEventAt;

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

// One rendered signal per input channel, all of one length.
using Channels = std::vector<std::vector<float>>;

// The input played into a new instance of the built plug-in restored from state, in host blocks of that size.
Take play (const std::string& state, const Channels& input, Pace pace, int blockSize = kTakeBlock)
{
    Take take;
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = test::CreateBuiltVst3 (format, kTakeRate, blockSize, error);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << error.toStdString();
        return take;
    }
    plugin->prepareToPlay (kTakeRate, blockSize);
    plugin->setStateInformation (state.data(), (int) state.size());
    const auto loaded = std::chrono::steady_clock::now() + std::chrono::milliseconds (kLoadMs);
    while (std::chrono::steady_clock::now() < loaded)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    plugin->setNonRealtime (pace == Pace::nonRealtime);

    const size_t length = input.front().size();
    if ((int) input.size() > plugin->getTotalNumInputChannels())
    {
        ADD_FAILURE() << input.size() << " input channels for a plug-in with " << plugin->getTotalNumInputChannels();
        return take;
    }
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
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer events;
        auto due = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds ((int64_t) (1e9 * blockSize / kTakeRate));
        for (size_t at = 0; at + (size_t) blockSize <= length; at += (size_t) blockSize)
        {
            block.clear();
            for (size_t c = 0; c < input.size(); ++c)
                block.copyFrom ((int) c, 0, input[c].data() + at, blockSize);
            events.clear();
            plugin->processBlock (block, events);
            for (const auto metadata : events)
            {
                const auto m = metadata.getMessage();
                if (m.isNoteOnOrOff())
                    take.events.push_back ({ (int64_t) at + metadata.samplePosition, m.isNoteOn() ? 1 : 0, m.getNoteNumber() });
            }
            take.output.insert (take.output.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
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

// The notes of a take, for scoring.
std::vector<test::NoteEvent> notesOf (const Take& take, double duration) { return test::NotesOfEvents (take.events, kTakeRate, duration); }

test::Phrase guitarLine() { return test::AfterASecond (test::PhraseBuilder (21).singleNoteLine (8, 1)); }

// Plays the input twice at real-time pace; each take must be `same` as the non-real-time render. At
// real time a worker that the machine keeps from its time misses a block and hands it on late or not
// at all, by design: a take that differs is played again, at most twice. A fault of the hand-over makes
// every take differ. A take that still differs passes only when it is `excused`, when it differs by
// nothing but what the module does with a missed block. describe says how a take came out.
template <typename Same, typename Excused, typename Describe>
void expectRealTimeTakesLikeTheRender (const char* name, const std::string& state, const Channels& input, const Take& rendered,
                                       Same&& same, Excused&& excused, Describe&& describe)
{
    for (int take = 1; take <= 2; ++take)
    {
        Take live = play (state, input, Pace::realTime);
        for (int again = 0; again < 2 && ! same (live, rendered); ++again)
        {
            std::cout << name << ", real-time take " << take << " differs from the render: " << describe (live) << "; played again"
                      << std::endl;
            live = play (state, input, Pace::realTime);
        }
        std::cout << name << ", real-time take " << take << ": " << describe (live) << std::endl;
        EXPECT_TRUE (same (live, rendered) || excused (live)) << name << ": real-time take " << take << " and the non-real-time render";
    }
}

// The notes of a tracker patch: rendered non-real-time they match the phrase, and both real-time takes
// give the same events to the sample.
void expectSameNotesThreeTimes (const char* name, const std::string& state, const Channels& input, const test::Phrase& phrase,
                                double wantedF)
{
    const auto reference = test::NoteScorer::eventsOf (phrase);
    const auto describe = [&] (const Take& take) { return test::NoteScorer::score (reference, notesOf (take, phrase.duration)); };
    const Take rendered = play (state, input, Pace::nonRealtime);
    std::cout << name << ", rendered non-real-time: " << describe (rendered) << std::endl;
    EXPECT_GE (describe (rendered).f, wantedF) << name;
    // A tracker hands the notes of a missed block on late, which moves them: nothing is excused.
    expectRealTimeTakesLikeTheRender (
        name, state, input, rendered, [] (const Take& live, const Take& render) { return live.events == render.events; },
        [] (const Take&) { return false; }, describe);
}

// The plug-in asks the host for eight input channels while the data folder's preferences hold "forcehex".
struct HexInputPreference
{
    HexInputPreference()
    {
        file.getParentDirectory().createDirectory();
        written = file.replaceWithText ("strumvex 3 : Strumvex 3 {\nforcehex : enabled\n}\n");
    }
    ~HexInputPreference() { file.deleteFile(); }

    const juce::File file = GetAppDataFolderFile ({}).getChildFile ("Preferences/strumvex 3.txt");
    bool written = false;
};
} // namespace

TEST (SameInputVst3, TwoRealTimeTakesAndANonRealtimeRenderGiveTheSameNotes)
{
    test::Watchdog watchdog ("the same input played three times through the plug-in", std::chrono::seconds (120));
    juce::ScopedJuceInitialiser_GUI gui;
    const test::Phrase phrase = guitarLine();
    const Channels input { test::PluckedStringRenderer (21).render (phrase, kTakeRate) };
    const std::string state = test::HostStateFor (std::string (StateChunkHeader) + "STRUMVEX MINI");
    expectSameNotesThreeTimes ("guitar line", state, input, phrase, 0.6);
}

// The host's block size moves no note: rendered non-real-time in blocks of 128, 256 and 512 samples, the
// guitar line's note events come at the same samples, each where the engine block that made it began.
TEST (SameInputVst3, TheNotesComeAtTheSameSamplesWhateverTheHostBlockSize)
{
    test::Watchdog watchdog ("the same input in three host block sizes", std::chrono::seconds (120));
    juce::ScopedJuceInitialiser_GUI gui;
    const test::Phrase phrase = guitarLine();
    const Channels input { test::PluckedStringRenderer (21).render (phrase, kTakeRate) };
    const std::string state = test::HostStateFor (std::string (StateChunkHeader) + "STRUMVEX MINI");
    const Take inEngineBlocks = play (state, input, Pace::nonRealtime, 128);
    ASSERT_FALSE (inEngineBlocks.events.empty());
    for (const int blockSize : { 256, 512 })
    {
        const Take take = play (state, input, Pace::nonRealtime, blockSize);
        ASSERT_EQ (take.events.size(), inEngineBlocks.events.size()) << blockSize;
        for (size_t e = 0; e < take.events.size(); ++e)
            EXPECT_EQ (take.events[e], inEngineBlocks.events[e]) << "event " << e << " in blocks of " << blockSize;
    }
}

// The hexaphonic tracker on the plug-in's eight-channel input: each string rendered into the channel the
// tracker reads it from by default (string 1, the lowest, on channel 8).
TEST (SameInputVst3, TheHexaphonicTrackerGivesTheSameNotesAtRealTimeAndNonRealtime)
{
    test::Watchdog watchdog ("the same strings played three times through the plug-in", std::chrono::seconds (120));
    juce::ScopedJuceInitialiser_GUI gui;
    const HexInputPreference hex;
    ASSERT_TRUE (hex.written);
    const test::Phrase phrase = test::AfterASecond (test::PhraseBuilder (32).chords (3));
    Channels input (8, std::vector<float> (test::samplesIn (phrase.duration, kTakeRate), 0.0f));
    for (int s = 0; s < 6; ++s)
    {
        test::Phrase own { {}, phrase.duration };
        for (const auto& note : phrase.notes)
            if (note.string == s)
                own.notes.push_back (note);
        if (own.notes.empty())
            continue;
        auto& channel = input[(size_t) (7 - s)];
        const size_t length = channel.size();
        channel = test::PluckedStringRenderer (40 + (uint64_t) s).render (own, kTakeRate);
        channel.resize (length, 0.0f);
    }
    const std::string patch = "\"Hex\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3 HEX\n   {\n   }\n"
                              "   host 5 : Chain\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n}";
    const std::string state = test::HostStateFor (test::ArchiveChunk ("Hex.patch", patch));
    expectSameNotesThreeTimes ("hexaphonic chords", state, input, phrase, 0.5);
}

// The neural amp's worker runs beside the audio thread: rendered non-real-time and played twice at
// real-time pace, the amp sounds the same to the sample.
TEST (SameInputVst3, TheNeuralAmpSoundsTheSameAtRealTimeAndNonRealtime)
{
    test::Watchdog watchdog ("the same input played three times through the neural amp", std::chrono::seconds (120));
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE (test::fixture ("nam/wavenet.nam").copyFileTo (GetAppDataFolderFile ({}).getChildFile ("SameInput.nam")));
    // The live input into a chain through the amp, and the mixer that plays the chains.
    const std::string patch = "\"Amp\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3\n   {\n   }\n"
                              "   host 5 : Chain\n   {\n   }\n   host 6 : Audio Device\n   {\n      enable : 1\n      gain : 0.5\n   }\n"
                              "   host 7 : Neural Amp\n   {\n      model : \"SameInput.nam\"\n      enable : 1\n   }\n"
                              "   host 26 : Mixer\n   {\n   }\n}";
    const std::string state = test::HostStateFor (test::ArchiveChunk ("Amp.patch", patch));
    const Channels input { test::PluckedStringRenderer (22).render (guitarLine(), kTakeRate) };

    const Take rendered = play (state, input, Pace::nonRealtime);
    float peak = 0.0f;
    for (float v : rendered.output)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.01f) << "the amp plays";
    // The blocks of a take that differ from the render.
    const auto describe = [&] (const Take& take) {
        std::vector<size_t> differing;
        for (size_t at = 0; at + kTakeBlock <= std::min (take.output.size(), rendered.output.size()); at += kTakeBlock)
            if (! std::equal (take.output.begin() + (long) at, take.output.begin() + (long) (at + kTakeBlock), rendered.output.begin() + (long) at))
                differing.push_back (at / kTakeBlock);
        std::string text = std::to_string (differing.size()) + " of " + std::to_string (take.output.size() / kTakeBlock) + " blocks differ";
        for (size_t i = 0; i < std::min<size_t> (differing.size(), 4); ++i)
            text += (i == 0 ? " (block " : ", ") + std::to_string (differing[i]);
        return differing.empty() ? text : text + (differing.size() > 4 ? ", ...)" : ")");
    };
    // A block the amp's worker missed at real time is silenced and its late answer dropped, so the take
    // is back in step with the next block: that much a busy machine may do to a take. A hand-over that
    // lost its step (a block without an answer, an answer handed on late) never comes back to the
    // render: its last sounding blocks differ (the gated silence after the last note would match).
    std::vector<size_t> lastSounding;
    for (size_t at = rendered.output.size() / kTakeBlock * kTakeBlock; at >= kTakeBlock && lastSounding.size() < 8;)
    {
        at -= kTakeBlock;
        const auto block = rendered.output.begin() + (long) at;
        if (std::any_of (block, block + kTakeBlock, [&] (float v) { return v != *block; }))
            lastSounding.push_back (at);
    }
    ASSERT_EQ (lastSounding.size(), 8u);
    expectRealTimeTakesLikeTheRender (
        "neural amp", state, input, rendered, [] (const Take& live, const Take& render) { return live.output == render.output; },
        [&] (const Take& live) {
            return live.output.size() == rendered.output.size()
                   && std::all_of (lastSounding.begin(), lastSounding.end(), [&] (size_t at) {
                          return std::equal (live.output.begin() + (long) at, live.output.begin() + (long) (at + kTakeBlock),
                                             rendered.output.begin() + (long) at);
                      });
        },
        describe);
}
} // namespace strumvex
#endif
