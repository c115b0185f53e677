// The product's first notes: the built VST3 bundle in a small host of the test's own, its "STRUMVEX MINI"
// patch restored by name through the state chunk, a rendered guitar recording (single notes, bends,
// chords, every note known) played after a second of silence in 128-sample blocks at real-time pace on a
// host audio thread, and the MIDI notes that come back scored against the known notes; and a bass's lowest
// strings through "LOWVANE MINI" with the bass chosen.
#include "app/StateChunk.h"
#include "app/Vst3HostState.h"
#include "app_hostile/HostileChunks.h"

#include "common/TestSupport.h"
#include "common/material/MaterialFile.h"
#include "common/material/NoteScorer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"
#include "common/material/SoxPlucks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#if defined(STRUMVEX_VST3_BUNDLE)
namespace strumvex
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr double kLeadIn = 1.0; // seconds of silence before the phrase

// Single-note lines with bends, then strummed chords, after a second of silence.
test::Phrase guitarRecording()
{
    test::Phrase phrase;
    double start = kLeadIn;
    for (const test::Phrase& part : { test::PhraseBuilder (21).singleNoteLine (10, 3), test::PhraseBuilder (22).chords (5) })
    {
        for (auto note : part.notes)
        {
            note.onset += start;
            note.offset += start;
            phrase.notes.push_back (note);
        }
        start += part.duration;
    }
    phrase.duration = start;
    return phrase;
}

// Note on and off events of the host's MIDI output as notes, one per channel and key at a time.
struct MidiNotes
{
    void take (const juce::MidiMessage& m, double seconds)
    {
        const int key = m.getChannel() * 128 + m.getNoteNumber();
        if (m.isNoteOn())
        {
            close (key, seconds);
            open[key] = { seconds, seconds, m.getNoteNumber() };
        }
        else if (m.isNoteOff())
            close (key, seconds);
    }
    void close (int key, double seconds)
    {
        const auto found = open.find (key);
        if (found == open.end())
            return;
        found->second.offset = seconds;
        notes.push_back (found->second);
        open.erase (found);
    }
    std::vector<test::NoteEvent> finish (double seconds)
    {
        while (! open.empty())
            close (open.begin()->first, seconds);
        return notes;
    }

    std::map<int, test::NoteEvent> open;
    std::vector<test::NoteEvent> notes;
};

// F with the offsets counted too: a match must also end within 50 ms or a fifth of the note's length.
double fWithOffsets (const std::vector<test::NoteEvent>& reference, const std::vector<test::NoteEvent>& detected)
{
    std::vector<bool> used (detected.size(), false);
    int matched = 0;
    for (const auto& r : reference)
        for (size_t d = 0; d < detected.size(); ++d)
        {
            const auto& e = detected[d];
            const double offsetTolerance = std::max (0.05, 0.2 * (r.offset - r.onset));
            if (! used[d] && e.note == r.note && std::abs (e.onset - r.onset) <= 0.05
                && std::abs (e.offset - r.offset) <= offsetTolerance)
            {
                used[d] = true;
                ++matched;
                break;
            }
        }
    const double p = detected.empty() ? 0.0 : (double) matched / (double) detected.size();
    const double r = reference.empty() ? 0.0 : (double) matched / (double) reference.size();
    return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
}

enum class Pace
{
    realTime,
    nonRealtime
};

// Plays x through the built plug-in restored from state, in 128-sample blocks on a host audio thread once
// the patch has had time to load, with `lead` samples of silence before it, and returns the MIDI notes
// that came back (times from the start of x, less the latency the plug-in reports, as a DAW places them). The
// tracker cuts its analysis blocks from the start of the stream, so the lead sets where x falls in them. Non-real-time the blocks come as fast as the plug-in
// takes them, marked so, as a DAW renders an export.
std::vector<test::NoteEvent> playThroughPlugin (const std::string& state, const std::vector<float>& x, double rate,
                                                int lead = 0, Pace pace = Pace::realTime)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = test::CreateBuiltVst3 (format, rate, kBlock, error);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }
    plugin->prepareToPlay (rate, kBlock);
    // The plug-in loads the patch on its message thread; the MIDI output opens a second after it.
    plugin->setStateInformation (state.data(), (int) state.size());
    const auto ready = std::chrono::steady_clock::now() + std::chrono::milliseconds (3000);
    while (std::chrono::steady_clock::now() < ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    plugin->setNonRealtime (pace == Pace::nonRealtime);
    std::vector<float> input ((size_t) lead, 0.0f);
    input.insert (input.end(), x.begin(), x.end());
    std::atomic<bool> finished { false };
    MidiNotes midi;
    const int latency = plugin->getLatencySamples();
    std::thread audio ([&] {
        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, kBlock);
        juce::MidiBuffer events;
        auto due = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds ((int64_t) (1e9 * kBlock / rate));
        for (size_t at = 0; at + kBlock <= input.size(); at += kBlock)
        {
            block.clear();
            block.copyFrom (0, 0, input.data() + at, kBlock);
            events.clear();
            plugin->processBlock (block, events);
            for (const auto metadata : events)
                midi.take (metadata.getMessage(), ((double) at + metadata.samplePosition - lead - latency) / rate);
            due += period;
            if (pace == Pace::realTime)
                std::this_thread::sleep_until (due);
        }
        finished.store (true);
    });
    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    audio.join();
    plugin->releaseResources();

    return midi.finish ((double) x.size() / rate);
}

std::string miniPatchState() { return test::HostStateFor (std::string (StateChunkHeader) + "STRUMVEX MINI"); }
} // namespace

TEST (GuitarTrackerVst3, AGuitarPlayedIntoThePluginComesOutAsMidiNotes)
{
    test::Watchdog watchdog ("the guitar played through the plug-in", std::chrono::seconds (120));
    juce::ScopedJuceInitialiser_GUI gui;

    // The recording, written and read back as a host would take it from disk.
    const test::Phrase phrase = guitarRecording();
    test::TempFolder folder;
    const juce::File wav = folder.file().getChildFile ("guitar.wav");
    ASSERT_TRUE (test::MaterialFile::write (wav, test::PluckedStringRenderer (21).render (phrase, kRate), kRate, phrase.notes));
    const auto recording = test::MaterialFile::read (wav);
    ASSERT_TRUE (recording.has_value());
    const auto detected = playThroughPlugin (miniPatchState(), recording->samples, kRate);
    ASSERT_FALSE (detected.empty());
    const auto reference = test::NoteScorer::eventsOf (phrase);
    const test::NoteScore score = test::NoteScorer::score (reference, detected);
    const double delay = test::NoteScorer::medianOnsetDelayMs (reference, detected);
    std::cout << "guitar through the plug-in: " << score << "; F with offsets " << fWithOffsets (reference, detected)
              << "; median onset to note-on " << delay << " ms" << std::endl;
    EXPECT_GE (score.f, 0.6);
}

namespace
{
// A patch of the guitar tracker in one tracking model ("model" as its state writes it) and the MIDI output.
std::string trackerPatchState (const char* model)
{
    const std::string patch = std::string ("\"Sox\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n")
                              + "   host 1 : Strumvex 3\n   {\n      model : \"" + model + "\"\n   }\n"
                              + "   host 5 : Chain\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n}";
    return test::HostStateFor (test::ArchiveChunk ("Sox.patch", patch));
}

const std::vector<int> soxSingles { 40, 42, 44, 45, 47, 49, 50, 52, 54, 55, 57, 59, 61, 62, 64, 66, 67, 69, 71, 72, 74 };

// What a set's figures are held to: precision and recall floors (a precision of 0 is not held) and the
// longest median onset delay in ms (0: not held).
struct Floors
{
    double precision = 0.0;
    double recall = 0.0;
    double medianMs = 0.0;
};

// The material through the plug-in in one model, once at each of the two places a 128-sample host block
// can put it in the tracker's 256-sample analysis blocks (a host gives either): each take's figures printed
// under `what` and held to the floors.
void expectAtBothAlignments (const std::string& what, const char* model, const test::MaterialFile::Material& material,
                             Pace pace, const Floors& floors)
{
    std::vector<test::NoteEvent> reference;
    for (const auto& n : material.notes)
        reference.push_back ({ n.onset, n.offset, n.note });
    for (const int lead : { 0, kBlock })
    {
        const auto detected = playThroughPlugin (trackerPatchState (model), material.samples, material.sampleRate, lead, pace);
        const test::NoteScore score = test::NoteScorer::score (reference, detected);
        const double delay = test::NoteScorer::medianOnsetDelayMs (reference, detected);
        const std::string label = what + ", alignment " + std::to_string (lead);
        std::cout << label << ": " << score << "; median onset to note-on " << delay << " ms" << std::endl;
        if (floors.precision > 0.0)
        {
            EXPECT_GE (score.precision, floors.precision) << label;
        }
        EXPECT_GE (score.recall, floors.recall) << label;
        if (floors.medianMs > 0.0)
        {
            EXPECT_LE (delay, floors.medianMs) << label;
        }
    }
}

// The tracking models: name, "model" state, whether it plays chords, and the longest median onset delay its
// single notes are held to.
const struct
{
    const char* name;
    const char* model;
    bool polyphonic;
    double singlesMedianMs;
    // clang-format off
} trackingModels[] = { { "Monophonic", "Monophonic", false, 25.0 }, { "No Bends", "SV20", true, 25.0 },
                       { "Expressive", "SV30", true, 25.0 } };
// clang-format on
} // namespace

// sox's pluck synth, single notes E2 to D5, through the plug-in in each tracking model at 44.1 and 48 kHz and
// both analysis-block alignments: one note each (precision and recall 0.95), within its model's median onset
// delay. Rendered non-real-time: at real-time pace a busy machine makes the
// worker miss blocks now and then, which hands their frames on late; with a worker that keeps up a real-time
// take gives these notes to the sample.
// Each rate is a test of its own, so that a parallel run plays the two side by side.
class GuitarTrackerVst3Rendered : public testing::TestWithParam<int>
{
};

TEST_P (GuitarTrackerVst3Rendered, SoxSinglePlucksAreFoundInEveryModel)
{
    test::Watchdog watchdog ("sox plucks through the plug-in, rendered", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;
    const int rate = GetParam();
    const auto singles = test::renderSoxPlucks (soxSingles, rate);
    if (! singles)
        STRUMVEX_SOX_MISSING();
    for (const auto& m : trackingModels)
        expectAtBothAlignments (std::string (m.name) + ", singles at " + std::to_string (rate) + " Hz", m.model, *singles,
                                Pace::nonRealtime, { 0.95, 0.95, m.singlesMedianMs });
}

// The material script's sox strums (ten chords of four to six strings, each string 10 to 15 ms after the one
// before) through the plug-in in the two chord models at 44.1 and 48 kHz and both analysis-block alignments:
// the strings come out as their notes, each within 50 ms of its pluck, precision and recall 0.80 (0.83 to
// 0.89 reached; the tracker corpus's strums over the whole chord library are the wider measure).
// Rendered non-real-time, as the single plucks above are.
constexpr double kStrumFloor = 0.80;

TEST_P (GuitarTrackerVst3Rendered, SoxStrumsGiveTheirStringsInTheChordModels)
{
    test::Watchdog watchdog ("sox strums through the plug-in, rendered", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;
    const int rate = GetParam();
    const auto strums = test::renderSoxStrums (rate);
    if (! strums)
        STRUMVEX_SOX_MISSING();
    for (const auto& m : trackingModels)
        if (m.polyphonic)
            expectAtBothAlignments (std::string (m.name) + ", strums at " + std::to_string (rate) + " Hz", m.model, *strums,
                                    Pace::nonRealtime, { kStrumFloor, kStrumFloor, 0.0 });
}

INSTANTIATE_TEST_SUITE_P (Rates, GuitarTrackerVst3Rendered, testing::Values (44100, 48000),
                          [] (const testing::TestParamInfo<int>& info) { return std::to_string (info.param) + "Hz"; });

// The instrument chosen in the data folder's preferences while it lives; the preferences removed after.
struct ChosenInstrument
{
    explicit ChosenInstrument (const std::string& instrument) : written (test::ChooseInstrument (instrument)) {}
    ~ChosenInstrument() { GetAppDataFolderFile ({}).getChildFile ("Preferences/strumvex 3.txt").deleteFile(); }
    const bool written;
};

// A restored MINI patch plays the tracker of the instrument chosen at the first start, whichever MINI name
// the chunk holds: "LOWVANE MINI" restored by name, sox plucks A1 to D#2 (below every guitar string) rendered
// non-real-time at 44.1 and 48 kHz. With the bass chosen the bass tracker finds them (all six reached at
// both rates; its extra notes are the bass tracker's own and not held here); with nothing chosen the patch
// plays the guitar tracker, which starts no note below E2.
TEST (BassTrackerVst3, LowvaneMiniPlaysTheTrackerOfTheChosenInstrument)
{
    test::Watchdog watchdog ("A1 to D#2 through LOWVANE MINI, rendered", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;
    const struct
    {
        const char* choice;
        double recall; // at least; 0: no note at all at the played pitches
    } cases[] = { { "bass", 0.8 }, { "", 0.0 } };
    const std::string state = test::HostStateFor (std::string (StateChunkHeader) + "LOWVANE MINI");
    for (const auto& c : cases)
        for (const int rate : { 44100, 48000 })
        {
            const auto plucks = test::renderSoxPlucks ({ 33, 35, 36, 37, 38, 39 }, rate);
            if (! plucks)
                STRUMVEX_SOX_MISSING();
            std::vector<test::NoteEvent> reference;
            for (const auto& n : plucks->notes)
                reference.push_back ({ n.onset, n.offset, n.note });
            const ChosenInstrument chosen (c.choice);
            ASSERT_TRUE (chosen.written);
            const auto detected = playThroughPlugin (state, plucks->samples, rate, 0, Pace::nonRealtime);
            const test::NoteScore score = test::NoteScorer::score (reference, detected);
            const std::string label = std::string ("chosen \"") + c.choice + "\" at " + std::to_string (rate) + " Hz";
            std::cout << label << ": " << score << std::endl;
            if (c.recall > 0.0)
                EXPECT_GE (score.recall, c.recall) << label;
            else
                EXPECT_EQ (score.matched, 0) << label;
        }
}

// sox's pluck synth through the plug-in in each tracking model at real-time pace: single notes E2 to D5 at
// 44.1 and 48 kHz (rendered with sox at test time) one note each within 25 ms (median), and the material script's
// strums of four to six strings (rendered the same way) their notes, in the polyphonic models. Each at both
// analysis-block alignments. The same figures as the renders above while the worker keeps up; disabled as
// it plays about eight minutes at real-time pace, where a machine busy with other tests makes the worker
// miss blocks. Run it with --gtest_also_run_disabled_tests for the figures of every model.
TEST (GuitarTrackerVst3, DISABLED_SoxPlucksGiveOneNoteEachWithin25Ms)
{
    test::Watchdog watchdog ("sox plucks through the plug-in", std::chrono::seconds (1200));
    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& m : trackingModels)
        for (const int rate : { 44100, 48000 })
        {
            const auto singles = test::renderSoxPlucks (soxSingles, rate);
            if (! singles)
                STRUMVEX_SOX_MISSING();
            const std::string at = " at " + std::to_string (rate) + " Hz";
            expectAtBothAlignments (m.name + (", singles" + at), m.model, *singles, Pace::realTime, { 0.95, 0.95, 25.0 });
            if (! m.polyphonic)
                continue;
            const auto strums = test::renderSoxStrums (rate);
            ASSERT_TRUE (strums.has_value());
            expectAtBothAlignments (m.name + (", strums" + at), m.model, *strums, Pace::realTime, { kStrumFloor, kStrumFloor, false });
        }
}
} // namespace strumvex
#endif
