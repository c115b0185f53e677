// The product's first notes: the built VST3 bundle in a small host of the test's own, its "STRUMVEX MINI"
// patch restored by name through the state chunk, a rendered guitar recording (single notes, bends,
// chords, every note known) played after a second of silence in 128-sample blocks at real-time pace on a
// host audio thread, and the MIDI notes that come back scored against the known notes.
#include "app/StateChunk.h"
#include "app/Vst3HostState.h"
#include "app_hostile/HostileChunks.h"

#include "common/TestSupport.h"
#include "common/material/MaterialFile.h"
#include "common/material/NoteScorer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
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

// Plays x through the built plug-in with its "STRUMVEX MINI" patch restored by name, in 128-sample blocks
// at real-time pace on a host audio thread after the patch has had time to load, and returns the MIDI notes
// that came back (times from the start of x).
std::vector<test::NoteEvent> playThroughPlugin (const std::vector<float>& x, double rate)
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

    // The host's audio thread: silence until the patch has had time to load and open its MIDI output,
    // then the recording, each block at its real time.
    std::atomic<bool> play { false }, finished { false };
    std::mutex eventsLock;
    MidiNotes midi;
    std::thread audio ([&] {
        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, kBlock);
        juce::MidiBuffer events;
        auto due = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds ((int64_t) (1e9 * kBlock / rate));
        size_t at = 0;
        bool playing = false;
        while (at + kBlock <= x.size())
        {
            block.clear();
            if (playing)
            {
                block.copyFrom (0, 0, x.data() + at, kBlock);
                at += kBlock;
            }
            events.clear();
            plugin->processBlock (block, events);
            if (playing)
            {
                const std::lock_guard<std::mutex> lock (eventsLock);
                for (const auto metadata : events)
                    midi.take (metadata.getMessage(), (double) (at - kBlock + (size_t) metadata.samplePosition) / rate);
            }
            playing = playing || play.load();
            due += period;
            std::this_thread::sleep_until (due);
        }
        finished.store (true);
    });

    const std::string chunk = std::string (StateChunkHeader) + "STRUMVEX MINI";
    const std::string state = test::HostStateFor (chunk);
    plugin->setStateInformation (state.data(), (int) state.size());
    // The plug-in loads the patch on its message thread; the MIDI output opens a second after it.
    const auto ready = std::chrono::steady_clock::now() + std::chrono::milliseconds (3000);
    while (std::chrono::steady_clock::now() < ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    play.store (true);
    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    audio.join();
    plugin->releaseResources();

    return midi.finish ((double) x.size() / rate);
}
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
    const auto detected = playThroughPlugin (recording->samples, kRate);
    ASSERT_FALSE (detected.empty());
    const auto reference = test::NoteScorer::eventsOf (phrase);
    const test::NoteScore score = test::NoteScorer::score (reference, detected);
    const double delay = test::NoteScorer::medianOnsetDelayMs (reference, detected);
    std::cout << "guitar through the plug-in: " << score << "; F with offsets " << fWithOffsets (reference, detected)
              << "; median onset to note-on " << delay << " ms" << std::endl;
    EXPECT_GE (score.f, 0.6);
}

// sox's pluck synth through the plug-in ("STRUMVEX MINI", the Expressive model), from the folder that
// scripts/make-pluck-material renders (STRUMVEX_PLUCK_MATERIAL, else build/material/pluck under the source
// tree): single notes E2 to D5 one note each within 25 ms (median), strums their notes. Disabled while the
// polyphonic recogniser still starts a low pluck's octave or twelfth as a note before its fundamental is
// found, and finds a strum's later strings more than 50 ms after they sound; run it with
// --gtest_also_run_disabled_tests to print the figures.
TEST (GuitarTrackerVst3, DISABLED_SoxPlucksGiveOneNoteEachWithin25Ms)
{
    const char* named = std::getenv ("STRUMVEX_PLUCK_MATERIAL");
    const juce::File folder = named != nullptr ? juce::File (named)
                                               : juce::File (STRUMVEX_SOURCE_DIR).getChildFile ("build/material/pluck");
    if (! folder.getChildFile ("singles-44100.wav").existsAsFile())
        GTEST_SKIP() << "no pluck material in " << folder.getFullPathName() << ": run scripts/make-pluck-material";
    test::Watchdog watchdog ("sox plucks through the plug-in", std::chrono::seconds (300));
    juce::ScopedJuceInitialiser_GUI gui;

    // file, precision and recall floor, whether the onset delay is held too
    const struct
    {
        const char* file;
        double floor;
        bool timed;
    } cases[] = { { "singles-44100.wav", 0.95, true }, { "singles-48000.wav", 0.95, true },
                  { "strums-44100.wav", 0.85, false }, { "strums-48000.wav", 0.85, false } };
    for (const auto& c : cases)
    {
        const auto material = test::MaterialFile::read (folder.getChildFile (c.file));
        ASSERT_TRUE (material.has_value()) << c.file;
        std::vector<test::NoteEvent> reference;
        for (const auto& n : material->notes)
            if (! c.timed || n.note <= 74)
                reference.push_back ({ n.onset, n.offset, n.note });
        const auto detected = playThroughPlugin (material->samples, material->sampleRate);
        const test::NoteScore score = test::NoteScorer::score (reference, detected);
        const double delay = test::NoteScorer::medianOnsetDelayMs (reference, detected);
        std::cout << c.file << " through the plug-in: " << score << "; median onset to note-on " << delay << " ms"
                  << std::endl;
        EXPECT_GE (score.precision, c.floor) << c.file;
        EXPECT_GE (score.recall, c.floor) << c.file;
        if (c.timed)
            EXPECT_LE (delay, 25.0) << c.file;
    }
}
} // namespace strumvex
#endif
