// Same input, same notes, for the threaded trackers with their real worker threads: a phrase played
// through a new module twice at real-time pace and once as fast as possible with the host rendering
// non-real-time. The rendered take misses no block, and each real-time take hands on exactly the same
// frames, block by block. A real-time take whose worker fell behind (a busy machine) says so on the
// module's face and is played again, a bounded number of times; when no play comes clean, the play that
// missed fewest blocks must still hand on the render's frames, a missed block's frame late: where no
// block was missed lately each block's frame is the render's, and after a miss it is one the render
// handed on at most kLateBlocks earlier, in the render's order.
#include "modules/trackers/HexTrackerRig.h"
#include "modules/trackers/TrackerRig.h"

#include "common/material/FrameNotes.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

// Under ThreadSanitizer the instrumented analysis is many times slower than real time, so its workers
// miss blocks in every real-time take: the takes still run there for the races they may show.
#if defined(__SANITIZE_THREAD__)
#define STRUMVEX_SLOW_WORKERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STRUMVEX_SLOW_WORKERS 1
#endif
#endif

namespace strumvex
{
namespace
{
constexpr int kSameInputRate = 48000;
constexpr int kHostBlock = 128;
// Real-time plays of one take at most, while the worker misses blocks (once where it always does).
#if defined(STRUMVEX_SLOW_WORKERS)
constexpr int kRealTimeTries = 1;
#else
constexpr int kRealTimeTries = 6;
#endif
// Host blocks after a missed block within which a late frame may still be handed on.
constexpr size_t kLateBlocks = 32;

enum class TakePace
{
    realTime,
    nonRealtime
};

struct TrackerTake
{
    // Per host block: the notes and pitches of the voices handed on.
    std::vector<std::vector<std::pair<int, float>>> blocks;
    // Per host block: whether the worker missed a block during it.
    std::vector<bool> missedIn;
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
        const int64_t missedBefore = module.GetMissedBlocks();
        const OstinelFrame* frame = module.Process (bus, nullptr, nullptr);
        take.missedIn.push_back (module.GetMissedBlocks() > missedBefore);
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

// Whether a take whose worker missed blocks hands on the render's frames, a missed block's frame late.
// Returns the first block where it does not, or the take's length.
size_t firstBlockNotTheRenders (const TrackerTake& take, const TrackerTake& rendered)
{
    size_t matched = 0;   // the render's block the take's last frame was
    size_t lateUntil = 0; // blocks before it may still hand on a late frame
    for (size_t k = 0; k < take.blocks.size(); ++k)
    {
        if (take.missedIn[k])
            lateUntil = k + 1 + kLateBlocks;
        if (k < rendered.blocks.size() && take.blocks[k] == rendered.blocks[k])
        {
            matched = k;
            continue;
        }
        if (k >= lateUntil)
            return k;
        const size_t from = std::max (matched, k >= kLateBlocks ? k - kLateBlocks : size_t { 0 });
        size_t j = from;
        while (j < k && j < rendered.blocks.size() && rendered.blocks[j] != take.blocks[k])
            ++j;
        if (j >= k || j >= rendered.blocks.size())
            return k;
        matched = j;
    }
    return take.blocks.size();
}

// A missed block's late frame passes; a frame the render never handed on, one out of the render's order,
// or a difference where no block was missed lately does not.
TEST (SameInputThreads, ATakeThatMissedBlocksHandsOnOnlyTheRendersFramesLate)
{
    const auto frameOf = [] (int note) { return std::vector<std::pair<int, float>> { { note, (float) note } }; };
    TrackerTake rendered;
    for (int note : { 40, 40, 45, 45, 47, 47, 50, 50 })
        rendered.blocks.push_back (frameOf (note));
    const struct
    {
        const char* what;
        std::vector<int> notes;
        std::vector<bool> missed;
        size_t firstWrong;
    } cases[] = {
        { "the render's frames", { 40, 40, 45, 45, 47, 47, 50, 50 }, std::vector<bool> (8, false), 8 },
        { "a missed block's frame late", { 40, 40, 40, 45, 45, 47, 50, 50 }, { false, false, true, false, false, true, false, false }, 8 },
        { "late, with no block missed", { 40, 40, 40, 45, 47, 47, 50, 50 }, std::vector<bool> (8, false), 2 },
        { "a frame the render never handed on", { 40, 40, 40, 52, 47, 47, 50, 50 }, { false, false, true, false, false, false, false, false }, 3 },
        { "back to an earlier frame after a later one", { 40, 40, 45, 45, 47, 45, 50, 50 }, { false, false, false, false, false, true, false, false }, 5 },
    };
    for (const auto& c : cases)
    {
        TrackerTake take;
        for (int note : c.notes)
            take.blocks.push_back (frameOf (note));
        take.missedIn = c.missed;
        EXPECT_EQ (firstBlockNotTheRenders (take, rendered), c.firstWrong) << c.what;
    }
}

// Each take plays into a new module: its analysis starts from the same state. Two real-time takes, each
// played again while its worker missed blocks, must hand on the render's frames.
template <typename MakeTake>
void threeTakes (const char* name, const test::Phrase& phrase, MakeTake&& makeTake)
{
    const auto reference = test::NoteScorer::eventsOf (phrase);
    const TrackerTake rendered = makeTake (TakePace::nonRealtime);
    EXPECT_EQ (rendered.missed, 0) << name;
    EXPECT_FALSE (rendered.notes.empty()) << name;
    std::cout << name << ", rendered non-real-time: " << test::NoteScorer::score (reference, rendered.notes) << std::endl;
    for (int t = 1; t <= 2; ++t)
    {
        bool clean = false;
        TrackerTake fewestMissed;
        for (int attempt = 1; attempt <= kRealTimeTries && ! clean; ++attempt)
        {
            TrackerTake take = makeTake (TakePace::realTime);
            std::cout << name << ", real-time take " << t << " (play " << attempt << "): " << take.missed << " missed blocks; "
                      << test::NoteScorer::score (reference, take.notes) << std::endl;
            if (take.missed > 0)
            {
                // The worker fell behind: its face shows the warning, and the take is played again.
                EXPECT_LT (take.underrunIndicator, 0) << name;
                if (attempt == 1 || take.missed < fewestMissed.missed)
                    fewestMissed = std::move (take);
                continue;
            }
            clean = true;
            EXPECT_EQ (take.blocks, rendered.blocks) << name << ", real-time take " << t;
        }
#if ! defined(STRUMVEX_SLOW_WORKERS)
        if (! clean)
        {
            ASSERT_EQ (fewestMissed.blocks.size(), rendered.blocks.size()) << name;
            const size_t at = firstBlockNotTheRenders (fewestMissed, rendered);
            EXPECT_EQ (at, fewestMissed.blocks.size())
                << name << ", real-time take " << t << " (" << fewestMissed.missed
                << " missed blocks): block " << at << " hands on a frame the render did not hand on there";
        }
#endif
    }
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
