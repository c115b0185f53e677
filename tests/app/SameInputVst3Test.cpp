// Same input, same notes, whatever the host does: the built VST3 bundle in a small host of the test's own,
// used as a DAW uses it. Each take prepares a new instance, restores a patch through the state chunk, plays
// silence at real-time pace while the patch loads (the message thread held back for a while when a load is
// made to take longer), then a rendered phrase in host blocks of one size, either as fast as the host can
// go marked non-real-time (an export, a freeze) or at real-time pace on a host audio thread. Counted from
// the latency the plug-in reports, the MIDI notes of every take are the same to the sample: a guitar line
// and strummed chords through "STRUMVEX MINI", strings through the hexaphonic tracker on an eight-channel
// input; the audio of a patch that passes the input through, and of one through the neural amp, is the
// same to the sample, and the delay it comes at is the latency reported. A host automation ramp on the
// guitar tracker's gate gives the same notes in every render. A real-time take that differs (a busy
// machine made a worker miss a block) is played again, a bounded number of times.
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
#include <functional>
#include <iostream>
#include <string>
#include <map>
#include <numeric>
#include <tuple>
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
// Real-time silence before the phrase, while the patch loads.
constexpr int kSilenceMs = 2000;
// A real-time take that differs from the render is played this many times at most.
constexpr int kRealTimeTries = 4;
constexpr int kHostBlocks[] = { 32, 128, 480, 512, 4096, 8192 };
constexpr int kLargestBlock = 8192;
constexpr int kRealTimeBlocks[] = { 128, 480 };
// How long the patch's loading is made to take: the message thread is held back that long.
constexpr int kLoadTimesMs[] = { 200, 2000 };
// Silence after the phrase, more than any latency.
constexpr int kTailSamples = 1024;
// The automation lane steps this many samples apart: a multiple of both host block sizes it is played
// in, so both hosts set each step at the start of a block.
constexpr int kAutomationStep = 1920;
constexpr int kAutomationBlocks[] = { 128, 480 };
// Silence added while an automated take's patch loads: a multiple of the lane's steps and of the
// trackers' analysis blocks.
constexpr int kAutomationSilenceUnit = 7680;

// A MIDI note event of the host's output: the sample where it came less the reported latency, note on (1)
// or off (0), the key.
using test::NoteEventAt;

struct Take
{
    std::vector<NoteEventAt> events;
    std::vector<float> output; // the left output channel, from the reported latency on
    int latency = 0;
};

enum class Pace
{
    realTime,
    nonRealtime
};

// How the host plays a take.
struct HostRun
{
    int block = kTakeBlock;
    Pace pace = Pace::nonRealtime;
    double rate = kTakeRate;
    int loadMs = 0; // the message thread runs only this long after the restore
    int silenceMs = kSilenceMs;
    // More silence, in whole multiples of the largest host block, so that the phrase keeps its place
    // in the engine's blocks and the trackers' analysis blocks.
    int extraSilenceBlocks = 0;
    int extraSilenceSamples = 0;
    // Host automation of the plug-in's first parameter: its value at a place of the phrase (negative
    // before it), set before each host block. A host that automates plays its timeline: the plug-in
    // then sees a play head that is playing.
    std::function<float (int64_t)> automation;
};

// A host's timeline while it plays: the position of the block being processed.
class PlayingTimeline : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (samples.load());
        return info;
    }
    std::atomic<int64_t> samples { 0 };
};

std::string describeRun (const HostRun& run)
{
    return std::string (run.pace == Pace::realTime ? "real time" : "non-real-time") + ", blocks of " + std::to_string (run.block)
           + " at " + std::to_string ((int) run.rate) + " Hz" + (run.loadMs > 0 ? ", load " + std::to_string (run.loadMs) + " ms" : "");
}

// One rendered signal per input channel, all of one length.
using Channels = std::vector<std::vector<float>>;

// The input played into a new instance of the built plug-in restored from state, as a DAW plays it.
Take play (const std::string& state, const Channels& input, const HostRun& run)
{
    Take take;
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = test::CreateBuiltVst3 (format, run.rate, run.block, error);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << error.toStdString();
        return take;
    }
    if ((int) input.size() > plugin->getTotalNumInputChannels())
    {
        ADD_FAILURE() << input.size() << " input channels for a plug-in with " << plugin->getTotalNumInputChannels();
        return take;
    }
    plugin->setNonRealtime (false);
    plugin->prepareToPlay (run.rate, run.block);
    plugin->setStateInformation (state.data(), (int) state.size());

    // The phrase starts at the same sample of the stream whatever the block size, as a file placed on a
    // DAW's timeline does; a block may hold the end of the silence and the start of the phrase.
    const int64_t length = (int64_t) input.front().size();
    const int64_t silence = (int64_t) std::lround (run.rate * run.silenceMs / 1000.0) + (int64_t) run.extraSilenceBlocks * kLargestBlock
                            + run.extraSilenceSamples;
    PlayingTimeline timeline;
    if (run.automation)
        plugin->setPlayHead (&timeline);
    // The phrase, then silence to the end of a whole host block beyond the largest latency.
    const int64_t total = (silence + length + kTailSamples + run.block - 1) / run.block * run.block;
    std::vector<NoteEventAt> notes;
    std::vector<float> output;
    output.reserve ((size_t) total);
    std::atomic<bool> finished { false };
    std::thread audio ([&] {
        // A host's audio thread runs at real-time priority where the system allows it.
        sched_param priority {};
        priority.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority);
        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, run.block);
        juce::MidiBuffer events;
        auto due = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds ((int64_t) (1e9 * run.block / run.rate));
        bool inPhrase = false;
        for (int64_t at = 0; at < total; at += run.block)
        {
            if (! inPhrase && at + run.block > silence)
            {
                inPhrase = true;
                plugin->setNonRealtime (run.pace == Pace::nonRealtime);
            }
            block.clear();
            for (size_t c = 0; c < input.size(); ++c)
                for (int s = 0; s < run.block; ++s)
                    if (const int64_t i = at + s - silence; i >= 0 && i < length)
                        block.setSample ((int) c, s, input[c][(size_t) i]);
            events.clear();
            if (run.automation)
            {
                timeline.samples.store (at);
                auto* parameter = plugin->getParameters()[0];
                if (const float v = run.automation (at - silence); v != parameter->getValue())
                    parameter->setValue (v);
            }
            plugin->processBlock (block, events);
            for (const auto metadata : events)
            {
                const auto m = metadata.getMessage();
                if (m.isNoteOnOrOff())
                    notes.push_back ({ at + metadata.samplePosition - silence, m.isNoteOn() ? 1 : 0, m.getNoteNumber() });
            }
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + run.block);
            if (! inPhrase || run.pace == Pace::realTime)
            {
                // A late block is not made up for by a burst of blocks, as an audio device's clock would not.
                due = std::max (due + period, std::chrono::steady_clock::now());
                std::this_thread::sleep_until (due);
            }
        }
        finished.store (true);
    });
    // The patch loads on the message thread: holding it back makes the load take that long.
    std::this_thread::sleep_for (std::chrono::milliseconds (run.loadMs));
    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    audio.join();
    // As a DAW compensates it: the latency the plug-in reports once prepared (the host hears of a change
    // on its message thread).
    take.latency = plugin->getLatencySamples();
    for (auto e : notes)
    {
        e[0] -= take.latency;
        take.events.push_back (e);
    }
    take.output.assign (output.begin() + (long) (silence + take.latency), output.begin() + (long) (silence + take.latency + length));
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    return take;
}

// The notes of a take, for scoring: each note-on closed by the next event of its key.
std::vector<test::NoteEvent> notesOf (const Take& take, double duration, double rate = kTakeRate)
{
    return test::NotesOfEvents (take.events, rate, duration);
}

test::Phrase guitarLine() { return test::AfterASecond (test::PhraseBuilder (21).singleNoteLine (8, 1)); }

// Where two outputs first differ, with their values there and a thousand samples on, for the message.
std::string firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min (a.size(), b.size());
    for (size_t at = 0; at < n; ++at)
        if (a[at] != b[at])
            return "first difference at sample " + std::to_string (at) + " (" + std::to_string (a[at]) + " against " + std::to_string (b[at])
                   + ", at " + std::to_string (std::min (a.size(), at + 1000) - 1) + ": " + std::to_string (a[std::min (a.size(), at + 1000) - 1])
                   + " against " + std::to_string (b[std::min (a.size(), at + 1000) - 1]) + ")";
    return a.size() == b.size() ? "the same" : "lengths " + std::to_string (a.size()) + " and " + std::to_string (b.size());
}

// The renders of the material give takes `same` as the reference (a non-real-time render in blocks of
// 128): non-real-time in each host block size, and with the patch's load made to take each of the load
// times. describe says how a take came out.
template <typename Same, typename Describe>
void expectEveryRenderLike (const char* name, const std::string& state, const Channels& input, const Take& reference,
                            Same&& same, Describe&& describe)
{
    std::vector<HostRun> runs;
    for (const int block : kHostBlocks)
        runs.push_back ({ .block = block });
    for (const int loadMs : kLoadTimesMs)
        runs.push_back ({ .loadMs = loadMs, .extraSilenceBlocks = (int) std::ceil (kTakeRate * loadMs / 1000.0 / kLargestBlock) });
    for (const auto& run : runs)
    {
        const Take take = play (state, input, run);
        EXPECT_TRUE (same (take, reference)) << name << ", " << describeRun (run) << ": " << describe (take);
    }
}

// At real-time pace in the real-time block sizes the takes are `same` as the reference too; a take that
// differs is played again, at most kRealTimeTries times.
template <typename Same, typename Describe>
void expectRealTimeTakesLike (const char* name, const std::string& state, const Channels& input, const Take& reference,
                              Same&& same, Describe&& describe)
{
    for (const int block : kRealTimeBlocks)
    {
        HostRun run;
        run.block = block;
        run.pace = Pace::realTime;
        bool clean = false;
        for (int attempt = 1; attempt <= kRealTimeTries && ! clean; ++attempt)
        {
            const Take take = play (state, input, run);
            clean = same (take, reference);
            std::cout << name << ", " << describeRun (run) << ", take " << attempt << ": " << describe (take)
                      << (clean ? "" : " (differs from the render)") << std::endl;
        }
        EXPECT_TRUE (clean) << name << ", " << describeRun (run) << ": no take like the render in " << kRealTimeTries << " tries";
    }
}

// The notes of a tracker patch: the reference render matches the phrase, and the renders (or, with
// realTime, the real-time takes) give the same events to the sample.
void expectTheSameNotes (const char* name, const std::string& state, const Channels& input, const test::Phrase& phrase,
                         double wantedF, Pace pace)
{
    const auto reference = test::NoteScorer::eventsOf (phrase);
    const auto describe = [&] (const Take& take) { return test::NoteScorer::score (reference, notesOf (take, phrase.duration)); };
    const auto same = [] (const Take& take, const Take& render) { return take.events == render.events; };
    const Take rendered = play (state, input, {});
    std::cout << name << ", rendered non-real-time: " << describe (rendered) << std::endl;
    EXPECT_GE (describe (rendered).f, wantedF) << name;
    if (pace == Pace::realTime)
        expectRealTimeTakesLike (name, state, input, rendered, same, describe);
    else
        expectEveryRenderLike (name, state, input, rendered, same, describe);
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

// The live input through the audio device slot into the mixer; with an amp, through the neural amp.
std::string audioPatchState (bool withAmp)
{
    const std::string amp = withAmp ? "   host 7 : Neural Amp\n   {\n      model : \"SameInput.nam\"\n      enable : 1\n   }\n" : "";
    const std::string patch = "\"Amp\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3\n   {\n   }\n"
                              "   host 5 : Chain\n   {\n   }\n   host 6 : Audio Device\n   {\n      enable : 1\n      gain : 0.5\n   }\n"
                              + amp + "   host 26 : Mixer\n   {\n   }\n}";
    return test::HostStateFor (test::ArchiveChunk ("Amp.patch", patch));
}

// The lag, within 512 samples either way, at which the output matches the input best.
int measuredDelay (const std::vector<float>& input, const std::vector<float>& output)
{
    int best = 0;
    double bestMatch = -1.0;
    const int n = (int) std::min (input.size(), output.size());
    for (int lag = -512; lag <= 512; ++lag)
    {
        double match = 0.0;
        for (int s = std::max (0, lag); s < std::min (n, n + lag); ++s)
            match += (double) output[(size_t) s] * input[(size_t) (s - lag)];
        if (match > bestMatch)
            std::tie (bestMatch, best) = std::make_tuple (match, lag);
    }
    return best;
}

// The material of the tests below.
Channels guitarLineInput() { return { test::PluckedStringRenderer (21).render (guitarLine(), kTakeRate) }; }
test::Phrase strummedChords() { return test::AfterASecond (test::PhraseBuilder (33).chords (3)); }
std::string miniPatchState() { return test::HostStateFor (std::string (StateChunkHeader) + "STRUMVEX MINI"); }

// Strummed chords, each string rendered into the channel the hexaphonic tracker reads it from by default
// (string 1, the lowest, on channel 8).
test::Phrase hexChords() { return test::AfterASecond (test::PhraseBuilder (32).chords (3)); }
Channels hexInput (const test::Phrase& phrase)
{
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
    return input;
}
std::string hexPatchState()
{
    const std::string patch = "\"Hex\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3 HEX\n   {\n   }\n"
                              "   host 5 : Chain\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n}";
    return test::HostStateFor (test::ArchiveChunk ("Hex.patch", patch));
}

// The neural amp's worker runs beside the audio thread: every way of playing the guitar line through it
// sounds the same to the sample.
void expectTheAmpToSoundTheSame (Pace pace)
{
    ASSERT_TRUE (test::fixture ("nam/wavenet.nam").copyFileTo (GetAppDataFolderFile ({}).getChildFile ("SameInput.nam")));
    const std::string state = audioPatchState (true);
    const Channels input { test::PluckedStringRenderer (22).render (guitarLine(), kTakeRate) };
    const Take rendered = play (state, input, {});
    float peak = 0.0f;
    for (float v : rendered.output)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.01f) << "the amp plays";
    const auto same = [] (const Take& take, const Take& render) { return take.output == render.output; };
    const auto describe = [&] (const Take& take) { return firstDifference (take.output, rendered.output); };
    if (pace == Pace::realTime)
        expectRealTimeTakesLike ("neural amp", state, input, rendered, same, describe);
    else
        expectEveryRenderLike ("neural amp", state, input, rendered, same, describe);
}
// MIDI Control (host 32) takes the host's MIDI while the data folder's preferences say "MIDI control
// from DAW": the plug-in's parameter 1 then drives its row 1 (controller 1).
struct MidiControlFromTheHost
{
    MidiControlFromTheHost()
    {
        file.getParentDirectory().createDirectory();
        written = file.replaceWithText ("midicontrol : MIDI Control\n{\ndevice : MIDI Device\n{\nname : \"MIDI control from DAW\"\n}\n}\n");
    }
    ~MidiControlFromTheHost() { file.deleteFile(); }

    const juce::File file = GetAppDataFolderFile ({}).getChildFile ("Preferences/midicontroldaw.txt");
    bool written = false;
};

// The guitar tracker with its gate knob cabled to MIDI Control's row 1, and the MIDI output.
std::string gateFromTheHostPatchState()
{
    const std::string patch = "\"Gate\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3\n   {\n"
                              "      gate : Cable\n      {\n         host : 32\n         parameter : 1\n      }\n   }\n"
                              "   host 5 : Chain\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n}";
    return test::HostStateFor (test::ArchiveChunk ("Gate.patch", patch));
}
} // namespace

// A host ramps the plug-in's first parameter, which a patch cables to the guitar tracker's gate, from 0 to
// full across the guitar line: renders in host blocks of 128 and 480, with the patch's load made to take
// no time and 2 s, give the same notes to the sample, and not the notes of the line rendered without it.
TEST (SameInputVst3, AHostAutomationRampOnTheGateGivesTheSameNotesInEveryRender)
{
    test::Watchdog watchdog ("the guitar line rendered under a gate ramp through the plug-in", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;
    const MidiControlFromTheHost fromHost;
    ASSERT_TRUE (fromHost.written);
    const std::string state = gateFromTheHostPatchState();
    const Channels input = guitarLineInput();
    const test::Phrase phrase = guitarLine();
    const auto length = (int64_t) input.front().size();
    const auto ramp = [length] (int64_t at) {
        const int64_t step = std::clamp<int64_t> (at / kAutomationStep * kAutomationStep, 0, length);
        return (float) ((double) step / (double) length);
    };
    const auto reference = test::NoteScorer::eventsOf (phrase);
    const auto describe = [&] (const Take& take) { return test::NoteScorer::score (reference, notesOf (take, phrase.duration)); };

    const Take still = play (state, input, { .automation = [] (int64_t) { return 0.0f; } });
    std::cout << "gate held at 0: " << describe (still) << std::endl;
    std::vector<Take> ramped;
    for (const int block : kAutomationBlocks)
    {
        const int loadMs = ramped.empty() ? 0 : kLoadTimesMs[1];
        const int extra = (int) std::ceil (kTakeRate * loadMs / 1000.0 / kAutomationSilenceUnit) * kAutomationSilenceUnit;
        const HostRun run { .block = block, .loadMs = loadMs, .extraSilenceSamples = extra, .automation = ramp };
        ramped.push_back (play (state, input, run));
        std::cout << "gate ramped, " << describeRun (run) << ": " << describe (ramped.back()) << std::endl;
    }
    size_t moved = 0;
    for (const auto& e : ramped[0].events)
        moved += std::find (still.events.begin(), still.events.end(), e) == still.events.end() ? 1 : 0;
    std::cout << moved << " of " << ramped[0].events.size() << " note events differ from the line without the ramp" << std::endl;
    EXPECT_GT (moved, 0u) << "the ramp changes the notes";
    EXPECT_TRUE (ramped[1].events == ramped[0].events) << "blocks of 480 with a load of 2 s give the notes of blocks of 128";
}

TEST (SameInputVst3, TheGuitarLineGivesTheSameNotesInEveryRender)
{
    test::Watchdog watchdog ("the guitar line rendered every way through the plug-in", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;
    expectTheSameNotes ("guitar line", miniPatchState(), guitarLineInput(), guitarLine(), 0.6, Pace::nonRealtime);
}

TEST (SameInputVst3, StrummedChordsGiveTheSameNotesInEveryRender)
{
    test::Watchdog watchdog ("strummed chords rendered every way through the plug-in", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;
    const test::Phrase phrase = strummedChords();
    expectTheSameNotes ("strummed chords", miniPatchState(), { test::PluckedStringRenderer (33).render (phrase, kTakeRate) },
                        phrase, 0.3, Pace::nonRealtime);
}

TEST (SameInputVst3, TheHexaphonicTrackerGivesTheSameNotesInEveryRender)
{
    test::Watchdog watchdog ("the same strings rendered every way through the plug-in", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;
    const HexInputPreference hex;
    ASSERT_TRUE (hex.written);
    const test::Phrase phrase = hexChords();
    expectTheSameNotes ("hexaphonic chords", hexPatchState(), hexInput (phrase), phrase, 0.5, Pace::nonRealtime);
}

TEST (SameInputVst3, TheNeuralAmpSoundsTheSameInEveryRender)
{
    test::Watchdog watchdog ("the same input rendered every way through the neural amp", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;
    expectTheAmpToSoundTheSame (Pace::nonRealtime);
}

// The same material played at real-time pace, in host blocks of 128 and 480, gives what the render gives.
// Disabled as it plays about two minutes at real-time pace, where a machine busy with other tests makes
// the workers miss blocks; run it with --gtest_also_run_disabled_tests.
TEST (SameInputVst3, DISABLED_RealTimeTakesGiveWhatTheRenderGives)
{
    test::Watchdog watchdog ("the same input played at real-time pace through the plug-in", std::chrono::seconds (900));
    juce::ScopedJuceInitialiser_GUI gui;
    expectTheSameNotes ("guitar line", miniPatchState(), guitarLineInput(), guitarLine(), 0.6, Pace::realTime);
    const test::Phrase strum = strummedChords();
    expectTheSameNotes ("strummed chords", miniPatchState(), { test::PluckedStringRenderer (33).render (strum, kTakeRate) }, strum,
                        0.3, Pace::realTime);
    expectTheAmpToSoundTheSame (Pace::realTime);
    const HexInputPreference hex;
    ASSERT_TRUE (hex.written);
    const test::Phrase chords = hexChords();
    expectTheSameNotes ("hexaphonic chords", hexPatchState(), hexInput (chords), chords, 0.5, Pace::realTime);
}

// A patch that passes the live input through, at 44.1, 48 and 96 kHz: every host block size gives the same
// output to the sample, and compensated by the latency the plug-in reports, the input comes back at once.
class SameInputVst3PassThrough : public testing::TestWithParam<double>
{
};

TEST_P (SameInputVst3PassThrough, SoundsTheSameAtTheReportedLatencyWhateverTheHostBlockSize)
{
    test::Watchdog watchdog ("the input passed through the plug-in at every block size", std::chrono::seconds (200));
    juce::ScopedJuceInitialiser_GUI gui;
    const std::string state = audioPatchState (false);
    const double rate = GetParam();
    // Noise smoothed twice over 32 samples: mostly in the guitar's band, where the resamplers above 48 kHz
    // delay every tone alike.
    constexpr int smoothing = 32;
    const int length = (int) rate / 2;
    juce::Random random (72);
    std::vector<float> x ((size_t) (length + 2 * smoothing));
    for (auto& v : x)
        v = random.nextFloat() - 0.5f;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t s = 0; s + smoothing <= x.size(); ++s)
            x[s] = std::accumulate (x.begin() + (long) s, x.begin() + (long) (s + smoothing), 0.0f) / smoothing;
    x.resize ((size_t) length);
    const Channels input { x };
    std::vector<float> first;
    for (const int block : kHostBlocks)
    {
        HostRun run;
        run.rate = rate;
        run.block = block;
        const Take take = play (state, input, run);
        EXPECT_EQ (measuredDelay (x, take.output), 0) << describeRun (run) << " with a latency of " << take.latency;
        if (first.empty())
            first = take.output;
        else
            EXPECT_TRUE (take.output == first) << describeRun (run) << ": " << firstDifference (take.output, first);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, SameInputVst3PassThrough, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& info) { return std::to_string ((int) info.param) + "Hz"; });

} // namespace strumvex
#endif
