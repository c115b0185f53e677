#pragma once
// What a recogniser decided in one analysed frame, step by step, for tools that explain its notes. A
// recogniser given a trace fills it on every analysed frame; without one it does nothing more than test
// the pointer. Note masks: bit b stands for MIDI note 28 + b.
#include "recognition/NoteHypothesis.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace strumvex
{

struct RecognitionTrace
{
    static constexpr int maxSteps = 40;

    int64_t frame = -1;                              // analysed frames since construction, minus one
    std::vector<std::pair<float, int32_t>> accepted; // the spectrum analysis's accepted candidates (score, note)
    std::vector<NoteHypothesis> hypotheses;          // the filter's population after its step
    // clang-format off
    uint64_t chosen = 0;     // the best hypothesis's notes
    uint64_t onStrings = 0;  // ... from the lowest open string up
    uint64_t ownNotes = 0;   // ... without new notes that sound as upper partials of a lower one
    uint64_t consistent = 0; // ... after the consistency rule for a poorly fitting set
    uint64_t released = 0;   // ... after the onset hold-off
    uint64_t decided = 0;    // ... after the spectral-change gate: the frame's notes
    float fit = 0.0f;        // of the chosen set
    float change = 0.0f;     // the settled spectral change the gate used
    float onset[92] = {};    // onset class by MIDI note
    float rise[92] = {};     // amplitude rise by MIDI note
    float restruckRise[92] = {}; // ... over the span a ringing string struck again is judged on
    float recentOnset[92] = {};  // the largest onset class of the last frames by MIDI note
    int32_t holdOff[92] = {}; // hold-off by MIDI note, before this frame's count-down
    uint8_t holdOffTests[92] = {}; // by MIDI note new to the set: the hold-off tests it failed (NonRealTimeFilter::HoldOffTest)
    int32_t onsetHoldOff[92] = {}; // ... and the hold-off its onset class added
    // clang-format on
    // By decision step (ChordDecisionSteps): the notes it left, in the set or among the released ones as it
    // works on them.
    uint64_t afterStep[maxSteps] = {};
    // By note: its age in the last frame's set, as the best hypothesis gives it and as the steps leave it (an
    // age that went back is a new strike), and the last step that set it back to where it carried on (-1 none).
    uint8_t previousAges[92] = {};
    uint8_t chosenAges[92] = {};
    uint8_t ages[92] = {};
    int8_t ageKeptBy[92] = {};
};

} // namespace strumvex
