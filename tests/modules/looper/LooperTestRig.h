#pragma once
// A looper in host slot 7 of the test host, prepared for 128-sample blocks at 44.1 kHz, with a
// scripted transport at 120 bpm (172.265625 blocks per beat) and an input frame the test plays into.
#include "modules/common/MachineTestKit.h"
#include "modules/looper/LooperModule.h"
#include "modules/trackers/TrackerProcessors.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
struct LooperRig
{
    static constexpr int kHost = 7;
    static constexpr double kRate = 44100.0;
    static constexpr double kBlocksPerBeat = 44100.0 * 60.0 / (128.0 * 120.0);

    explicit LooperRig (const std::string& settings = {}, FileTree* resources = nullptr) : host (kHost)
    {
        // The audio import's tracker, as the interface registers it at start-up.
        RegisterTrackerProcessors();
        LoadData load;
        std::unique_ptr<TextTreeNode> tree;
        if (! settings.empty())
        {
            tree = parseSlotSettings (settings);
            load.settings = tree.get();
        }
        load.resources = resources;
        looper = std::make_unique<LooperModule> (host.api, load);
        host.publishRows();
        looper->Prepare (false, (int) kRate, 128);
        in.durationInMs = 128.0f * 1000.0f / 44100.0f;
    }

    // A parameter as the face sets it, published as the player does before a block.
    void set (int parameter, float value)
    {
        host.drawingRow()[parameter].SetValue (value);
        host.publishRows();
    }

    // One block at that transport position; every voice of the input takes one step first.
    OstinelFrame* block (double beat, bool playing = true)
    {
        host.setTransport (120, playing, beat);
        OstinelFrame* out = looper->ProcessFrame (&in);
        looper->ObserveFrame (out);
        stepVoices (in);
        return out;
    }

    // Blocks from one beat up to (not including) another, one block apart; each output goes to `each`.
    template <typename Each>
    double run (double from, double to, Each&& each, bool playing = true)
    {
        double beat = from;
        for (int k = 0; beat < to; ++k, beat = from + k / kBlocksPerBeat)
            each (beat, block (beat, playing));
        return beat;
    }
    double run (double from, double to, bool playing = true)
    {
        return run (
            from, to, [] (double, OstinelFrame*) {}, playing);
    }

    MachineHost host;
    std::unique_ptr<LooperModule> looper;
    OstinelFrame in;
};
} // namespace strumvex::test

namespace strumvex::test
{
// A voice of the input frame between two beats.
struct ScriptedNote
{
    int id;
    int note;
    double from, to;
};

// Plays the notes into the rig's input block by block from one beat up to another: a note's voice
// appears at the first block at or after its start and leaves at the first block at or after its end.
inline double playNotes (LooperRig& rig, double from, double to, const std::vector<ScriptedNote>& notes, bool playing = true)
{
    double beat = from;
    for (int k = 0; beat < to; ++k, beat = from + k / LooperRig::kBlocksPerBeat)
    {
        for (const auto& n : notes)
        {
            const bool inside = beat >= n.from && beat < n.to;
            const bool present = rig.in.GetVoiceById (n.id) != nullptr;
            if (inside && ! present)
                addVoice (rig.in, n.id, n.note, 100.0f);
            else if (! inside && present)
                releaseVoice (rig.in, n.id);
        }
        rig.block (beat, playing);
    }
    return beat;
}

// The two-bar take of the recording tests: RECORD armed at beat 7.9 (the take starts at 8), three
// notes, RECORD off at beat 16.
inline const std::vector<ScriptedNote>& twoBarNotes()
{
    static const std::vector<ScriptedNote> notes { { 11, 60, 8.5, 9.5 }, { 12, 64, 10.0, 12.0 }, { 13, 67, 13.0, 15.5 } };
    return notes;
}

inline void recordTwoBars (LooperRig& rig)
{
    rig.set (LooperModule::kRecord, 1.0f);
    const double end = playNotes (rig, 7.9, 16.0, twoBarNotes());
    rig.set (LooperModule::kRecord, 0.0f);
    rig.block (end);
}
} // namespace strumvex::test
