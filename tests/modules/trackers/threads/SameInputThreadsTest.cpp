// Same input, same notes, for the threaded trackers with their real worker threads: a phrase played
// through a new module twice at real-time pace and once as fast as possible with the host rendering
// non-real-time. The rendered take misses no block and every real-time take whose worker kept up
// hands on exactly the same frames, block by block; a real-time take whose worker fell behind says so.
#include "modules/trackers/HexTrackerRig.h"
#include "modules/trackers/TrackerRig.h"

#include "common/material/FrameNotes.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace strumvex
{
namespace
{
constexpr int kSameInputRate = 48000;
constexpr int kHostBlock = 128;

enum class TakePace
{
    realTime,
    nonRealtime
};

struct TrackerTake
{
    // Per host block: the notes and pitches of the voices handed on.
    std::vector<std::vector<std::pair<int, float>>> blocks;
    std::vector<test::NoteEvent> notes;
    int64_t missed = 0;
    int underrunIndicator = 0;
};

// Plays the phrase through the module, one host block after another; fill puts block `at` into the bus.
template <typename Fill>
TrackerTake playTake (ThreadedOstinelModule& module, size_t length, TakePace pace, Fill&& fill)
{
    TrackerTake take;
    test::FrameNotes notes;
    module.Prepare (false, kSameInputRate, kHostBlock);
    // A host prepares before it plays: the worker has started by the first block.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    AudioBus bus;
    bus.sampleCount = kHostBlock;
    auto due = std::chrono::steady_clock::now();
    const auto period = std::chrono::nanoseconds ((int64_t) (1e9 * kHostBlock / kSameInputRate));
    int lowestIndicator = 0;
    for (size_t at = 0; at + kHostBlock <= length; at += kHostBlock)
    {
        fill (bus, at);
        const OstinelFrame* frame = module.Process (bus, nullptr, nullptr);
        std::vector<std::pair<int, float>> voices;
        for (int v = 0; v < frame->numVoices; ++v)
            voices.emplace_back (frame->voices[v].note, frame->voices[v].GetPitch());
        take.blocks.push_back (voices);
        notes.Take (*frame, (double) (at + kHostBlock) / kSameInputRate);
        lowestIndicator = std::min (lowestIndicator, module.GetUnderrunIndicator());
        if (pace == TakePace::realTime)
        {
            due = std::max (due + period, std::chrono::steady_clock::now());
            std::this_thread::sleep_until (due);
        }
    }
    module.Stop();
    take.notes = notes.Finish();
    take.missed = module.GetMissedBlocks();
    take.underrunIndicator = lowestIndicator;
    return take;
}

void expectSameTakes (const char* name, const test::Phrase& phrase, const std::vector<TrackerTake>& realTime,
                      const TrackerTake& rendered)
{
    const auto reference = test::NoteScorer::eventsOf (phrase);
    EXPECT_EQ (rendered.missed, 0) << name;
    std::cout << name << ", rendered non-real-time: " << test::NoteScorer::score (reference, rendered.notes) << std::endl;
    for (size_t t = 0; t < realTime.size(); ++t)
    {
        const TrackerTake& take = realTime[t];
        std::cout << name << ", real-time take " << t + 1 << ": " << take.missed << " missed blocks; "
                  << test::NoteScorer::score (reference, take.notes) << std::endl;
        if (take.missed > 0)
        {
            // The worker fell behind: the take may differ, and its face shows the warning.
            EXPECT_LT (take.underrunIndicator, 0) << name;
            continue;
        }
        EXPECT_EQ (take.blocks, rendered.blocks) << name << ", real-time take " << t + 1;
    }
}

// Each take plays into a new module: its analysis starts from the same state.
template <typename MakeTake>
void threeTakes (const char* name, const test::Phrase& phrase, MakeTake&& makeTake)
{
    std::vector<TrackerTake> realTime;
    realTime.push_back (makeTake (TakePace::realTime));
    realTime.push_back (makeTake (TakePace::realTime));
    const TrackerTake rendered = makeTake (TakePace::nonRealtime);
    expectSameTakes (name, phrase, realTime, rendered);
    EXPECT_FALSE (rendered.notes.empty()) << name;
}

// Half a second of silence, then the part.
test::Phrase afterHalfASecond (const test::Phrase& part)
{
    test::Phrase phrase;
    for (auto note : part.notes)
    {
        note.onset += 0.5;
        note.offset += 0.5;
        phrase.notes.push_back (note);
    }
    phrase.duration = part.duration + 0.5;
    return phrase;
}
} // namespace

TEST (SameInputThreads, TheGuitarTrackerHandsOnTheSameFramesAtRealTimeAndNonRealtime)
{
    const test::Phrase phrase = afterHalfASecond (test::PhraseBuilder (31).singleNoteLine (6, 1));
    const auto x = test::PluckedStringRenderer (31).render (phrase, kSameInputRate);
    threeTakes ("guitar tracker", phrase, [&] (TakePace pace) {
        test::TrackerRig rig;
        rig.host.services.engine.nonRealtime = pace == TakePace::nonRealtime;
        return playTake (*rig.module, x.size(), pace, [&] (AudioBus& bus, size_t at) {
            std::copy_n (x.data() + at, kHostBlock, bus.MakeMono().samples);
        });
    });
}

TEST (SameInputThreads, TheHexaphonicTrackerHandsOnTheSameFramesAtRealTimeAndNonRealtime)
{
    const test::Phrase phrase = afterHalfASecond (test::PhraseBuilder (32).chords (3));
    threeTakes ("hexaphonic tracker", phrase, [&] (TakePace pace) {
        test::HexTrackerRig rig (kSameInputRate);
        rig.Render (phrase);
        rig.api.host.services.player.PublishRow (1); // the engine's hand-over of the parameters
        rig.api.host.services.engine.nonRealtime = pace == TakePace::nonRealtime;
        return playTake (*rig.module, rig.channels[0].size(), pace, [&] (AudioBus& bus, size_t at) {
            HexAudioBlock& block = bus.MakeStrings();
            block.frames = kHostBlock;
            for (int c = 0; c < 8; ++c)
                std::copy_n (rig.channels[(size_t) c].data() + at, kHostBlock, block.Channel (c));
        });
    });
}
} // namespace strumvex
