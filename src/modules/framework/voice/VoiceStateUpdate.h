#pragma once
// A module's own voice list that follows a tracker's voices but starts a new voice when the pitch
// leaves the note a voice started on, so that a slide or a bend becomes a new discrete note. The
// chromatic module, the shredder, the piano voices and the harmonics modulators keep one each.
//
// Audio thread: UpdateVoiceState and the id map work in fixed storage: no allocation, no lock.
#include "modules/framework/voice/OstinelFrame.h"

#include <cstdint>

namespace strumvex
{
// Which state voice each input voice feeds, kept by the caller from one call to the next. It only
// ever holds entries of the input voices of the last call, so one entry per voice slot is enough.
// Modules that make voices of their own keep one too, from the input ids to their own voice ids
// (FindInput looks the other way). Entries keep the order they were added in; the storage is fixed,
// so no operation allocates.
class VoiceIdMap
{
public:
    static constexpr int kCapacity = OstinelFrame::kMaxVoices;

    struct Entry
    {
        int32_t inputId;
        int32_t stateId;
    };

    // The state voice id for an input voice id, or null.
    const int32_t* Find (int32_t inputId) const;
    // Adds or replaces an entry; false when the map is full.
    bool Set (int32_t inputId, int32_t stateId);
    // Whether some entry names this state voice.
    bool NamesStateVoice (int32_t stateId) const;
    // The first input id whose entry names this state voice, or null.
    const int32_t* FindInput (int32_t stateId) const;
    // Removes the entry of an input id; false when there was none.
    bool Erase (int32_t inputId);
    // Drops the entries of input ids that the frame no longer holds.
    void KeepOnly (const OstinelFrame& input);
    int Size() const { return size; }
    const Entry& At (int index) const { return entries[index]; }
    void Clear() { size = 0; }

private:
    Entry entries[kCapacity] {};
    int size = 0;
};

// Carries state over from the previous input frame to this one: creates state voices for input voices
// new in this frame (age 1), starts a new state voice when an input voice's rounded pitch moves more
// than threshold semitones away from its state voice's note (threshold 0 also quantises the state
// pitch to whole semitones), updates the others, and removes state voices that no input voice feeds.
// useInputLevel starts a re-triggered voice at the input voice's start level instead of its newest.
// New state voices end the call at age 1, like voices new in a tracker's frame.
void UpdateVoiceState (const OstinelFrame& input, OstinelFrame& state, int threshold, VoiceIdMap& idMap,
                       bool useInputLevel);
} // namespace strumvex
