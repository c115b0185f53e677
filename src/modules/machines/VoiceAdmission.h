#pragma once
// How a MIDI machine keeps a frame of its own voice copies in step with the input frame, and how it
// admits a new input voice into such a frame. Every machine admits through AdmitVoice with the rule
// that fits it, so the checks (note 2..127, level in (0, 10000], string -1..5, at most 8 voices) live
// in one place.
//
// Audio thread: nothing here allocates or locks; only the frames passed in are touched.
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/VoiceStateUpdate.h"

namespace strumvex
{
struct VoiceAdmissionRule
{
    // Which level the new voice starts with, and which one the checks test.
    enum class Level
    {
        latestRaised, // the input voice's latest level, raised to 1.0 when lower
        levelField,   // the input voice's latest level as it stands (not raised)
        strike,       // the input voice's strike level (the level it was started with)
        given         // a level the caller works out (passed to AdmitVoice)
    };
    // Which id the copy carries.
    enum class Id
    {
        input, // the input voice's id, so UpdateHeldVoices finds it again
        fresh  // a new id from NextVoiceId, drawn before the checks (a refused voice uses one up)
    };
    // What happens when the frame already holds 8 voices.
    enum class WhenFull
    {
        evictQuietest, // the voice with the lowest latest level leaves (the first of equal ones)
        refuse         // the new voice is not admitted
    };

    // Which note the copy starts on and is checked by.
    enum class Start
    {
        note,        // the input voice's note; the first step takes its latest pitch
        roundedPitch // its latest pitch rounded (halves away from zero); the first step keeps it whole
    };
    // Whether the copy takes its first step now or the caller gives it one.
    enum class Step
    {
        fromInput, // one update from the input voice and its partials: the copy ends at age 1
        none       // left at age 0, for a caller whose own update follows
    };

    Level level = Level::latestRaised;
    Id id = Id::input;
    WhenFull whenFull = WhenFull::evictQuietest;
    Start start = Start::note;
    Step step = Step::fromInput;
};

// The note filters' admission: latest level raised to 1.0, the input's id, the quietest evicted.
inline constexpr VoiceAdmissionRule kNoteFilterAdmission {};

// The admission of machines that make voices of their own (transformers, retuning): a fresh id, no
// eviction, and the first update left to the machine.
inline constexpr VoiceAdmissionRule OwnVoiceAdmission (VoiceAdmissionRule::Level level)
{
    return { level, VoiceAdmissionRule::Id::fresh, VoiceAdmissionRule::WhenFull::refuse,
             VoiceAdmissionRule::Start::note, VoiceAdmissionRule::Step::none };
}

// Copies input voice v into target under the rule: the copy starts on v's note (pitch = the note,
// brightness 0.5, v's flag and string), then takes one update from v (its pitch field, latest pitch,
// latest level raised to 1.0, latest brightness) and v's partials, so it ends at age 1; the rule's
// start and step forms change the note and leave out the update. Returns the
// copy, or null when the checks or a full frame refused it. givenLevel is read only by Level::given.
OstinelFrame::Voice* AdmitVoice (OstinelFrame& target, const OstinelFrame::Voice& v, const VoiceAdmissionRule& rule,
                                 float givenLevel = 0.0f);

// A voice's latest level, raised to 1.0 when lower.
inline float RaisedLevel (const OstinelFrame::Voice& v)
{
    return v.GetNewestLevel() > 1.0f ? v.GetNewestLevel() : 1.0f;
}

// A pitch rounded to the nearest whole note, halves away from zero.
int RoundedNote (float pitch);

// The voice with the largest latest level (levels below 1.0 count as 1.0), the first of equal ones;
// null for an empty frame.
const OstinelFrame::Voice* LoudestVoice (const OstinelFrame& frame);

// A parameter of a host row as the machines read it: evaluated, or the plain value; 0 without a row.
inline double RowValue (const ModulationDesc* row, int index)
{
    return row != nullptr ? row[index].Value() : 0.0;
}
inline float RowPlainValue (const ModulationDesc* row, int index)
{
    return row != nullptr ? row[index].scale : 0.0f;
}

inline OstinelFrame::Voice* AdmitNewVoice (OstinelFrame& target, const OstinelFrame::Voice& v)
{
    return AdmitVoice (target, v, kNoteFilterAdmission);
}

// Every held voice whose id the input still carries takes one update from that input voice (pitch
// field, latest pitch, latest level raised to 1.0, latest brightness) and its partials; held voices
// whose id is gone are removed, the others keeping their order. New input voices are not added.
void UpdateHeldVoices (OstinelFrame& held, const OstinelFrame& input);

// Removes the voices with these ids (the others keep their order) and the links of their ids; the
// links map a machine's own voice ids to the input voices they follow.
void RemoveOwnVoices (OstinelFrame& frame, VoiceIdMap& links, const int32_t* ids, int count);

// Holds a released voice at the mean of its newest min(age, 20) pitches: one update with pitch field 0,
// that mean, its latest level raised to 1.0 and its latest brightness, then its whole pitch history
// set to the mean, so it stays there.
void FreezeAtMeanPitch (OstinelFrame::Voice& voice);

// The same walk with the machine's own step: step (held voice, input voice) runs for every held voice
// the input still carries; the others are removed, the rest keeping their order.
template <typename Step>
void UpdateHeldVoices (OstinelFrame& held, const OstinelFrame& input, Step&& step)
{
    int kept = 0;
    for (int i = 0; i < held.numVoices; ++i)
    {
        const OstinelFrame::Voice* v = input.GetVoiceById (held.voices[i].id);
        if (v == nullptr)
            continue;
        step (held.voices[i], *v);
        if (kept != i)
            held.voices[kept] = held.voices[i];
        ++kept;
    }
    for (int i = kept; i < held.numVoices; ++i)
        held.voices[i] = OstinelFrame::Voice();
    held.numVoices = kept;
}
} // namespace strumvex
