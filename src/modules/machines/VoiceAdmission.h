#pragma once
// How a MIDI machine keeps a frame of its own voice copies in step with the input frame, and how it
// admits a new input voice into such a frame. Every machine admits through AdmitVoice with the rule
// that fits it, so the checks (note 2..127, level in (0, 10000], string -1..5, at most 8 voices) live
// in one place.
//
// Audio thread: nothing here allocates or locks; only the frames passed in are touched.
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
        strike        // the input voice's strike level (the level it was started with)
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

    Level level = Level::latestRaised;
    Id id = Id::input;
    WhenFull whenFull = WhenFull::evictQuietest;
    // Whether the copy takes its first update from the input voice here. Machines that shape that
    // update themselves (transposing its pitch, say) take the copy at age 0 and give it their own.
    bool firstUpdateFromInput = true;
};

// The note filters' admission: latest level raised to 1.0, the input's id, the quietest evicted.
inline constexpr VoiceAdmissionRule kNoteFilterAdmission {};

// The admission of machines that make voices of their own (transformers, retuning): a fresh id, no
// eviction, and the first update left to the machine.
inline constexpr VoiceAdmissionRule OwnVoiceAdmission (VoiceAdmissionRule::Level level)
{
    return { level, VoiceAdmissionRule::Id::fresh, VoiceAdmissionRule::WhenFull::refuse, false };
}

// Copies input voice v into target under the rule: the copy starts on v's note (pitch = the note,
// brightness 0.5, v's flag and string), then takes one update from v (its pitch field, latest pitch,
// latest level raised to 1.0, latest brightness) and v's partials, so it ends at age 1 (at age 0,
// without that update, when the rule leaves the first update to the caller). Returns the copy, or
// null when the checks or a full frame refused it.
OstinelFrame::Voice* AdmitVoice (OstinelFrame& target, const OstinelFrame::Voice& v, const VoiceAdmissionRule& rule);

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
} // namespace strumvex
