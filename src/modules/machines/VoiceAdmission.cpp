/*
 * Decides which input voices enter a machine's own frame and keeps the copies there in step with
 * their sources. AdmitVoice settles the id, makes room or refuses, checks note, level and string,
 * and only then fills a slot and gives the copy its first step. After that UpdateHeldVoices
 * applies the same step, stepFrom, once per frame to the voices whose id the input still has. The
 * functions keep no state of their own; what they work on is passed in by the caller.
 */
#include "modules/machines/VoiceAdmission.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

float raisedLevel (const Voice& v)
{
    // A NaN level comes through unchanged, because std::max returns its first argument when the
    // comparison is false.
    return std::max (v.GetNewestLevel(), 1.0f);
}

float admissionLevel (const Voice& v, VoiceAdmissionRule::Level level, float givenLevel)
{
    switch (level)
    {
        case VoiceAdmissionRule::Level::levelField: return v.GetNewestLevel();
        case VoiceAdmissionRule::Level::strike: return v.startLevel;
        case VoiceAdmissionRule::Level::given: return givenLevel;
        case VoiceAdmissionRule::Level::latestRaised: break;
    }
    return raisedLevel (v);
}

// The frame must hold at least one voice, as voice 0 is read without a check; AdmitVoice calls
// this only at the voice limit. Levels below 1.0 tie, so of 0.2 and 0.9 the one with the lower
// index leaves.
void evictQuietest (OstinelFrame& frame)
{
    int quietest = 0;
    float lowest = std::max (frame.voices[0].GetNewestLevel(), 1.0f);
    for (int i = 1; i < frame.numVoices; ++i)
    {
        const float level = std::max (frame.voices[i].GetNewestLevel(), 1.0f);
        if (level < lowest)
        {
            lowest = level;
            quietest = i;
        }
    }
    frame.RemoveVoiceAt (quietest);
}

void stepFrom (Voice& held, const Voice& v)
{
    held.Update (v.sourcePitch, v.GetPitch(), raisedLevel (v), v.GetNewestBrightness());
    held.SetPartials (v.partials);
}
} // namespace

int RoundedNote (float pitch)
{
    // Far outside any note range for what no int holds (NaN included), so the checks refuse it.
    if (! (std::abs (pitch) < 1.0e6f))
        return -1;
    // 59.5 gives 60, while the -1 above lies below the lowest note AdmitVoice accepts.
    return (int) std::round (pitch);
}

const Voice* LoudestVoice (const OstinelFrame& frame)
{
    const Voice* loudest = nullptr;
    float level = 0.0f;
    for (int i = 0; i < frame.numVoices; ++i)
    {
        const float l = raisedLevel (frame.voices[i]);
        // The first voice is taken without comparing levels, so a frame with voices never yields
        // null.
        if (loudest == nullptr || l > level)
        {
            loudest = &frame.voices[i];
            level = l;
        }
    }
    return loudest;
}

Voice* AdmitVoice (OstinelFrame& target, const Voice& v, const VoiceAdmissionRule& rule, float givenLevel)
{
    const int32_t id = rule.id == VoiceAdmissionRule::Id::fresh ? NextVoiceId() : v.id;

    if (rule.whenFull == VoiceAdmissionRule::WhenFull::refuse)
    {
        if (target.numVoices >= OstinelFrame::kMaxAddedVoices)
            return nullptr;
    }
    else
    {
        // A loop, because a frame holding more than the limit must lose several voices before one
        // slot is free.
        while (target.numVoices >= OstinelFrame::kMaxAddedVoices)
            evictQuietest (target);
    }

    const float level = admissionLevel (v, rule.level, givenLevel);
    const bool rounded = rule.start == VoiceAdmissionRule::Start::roundedPitch;
    const int note = rounded ? RoundedNote (v.GetPitch()) : v.note;
    // Written so that a NaN level fails too.
    if (note < 2 || note > 127 || ! (level > 0.0f && level <= 10000.0f) || v.stringIndex < -1 || v.stringIndex > 5)
        return nullptr;

    // The count grows only after the last check, so a refused voice leaves no half-filled slot
    // behind.
    Voice& copy = target.voices[target.numVoices++];
    copy = Voice (id, note, (float) note, level, 0.5f, v.connected != 0, v.stringIndex);
    // The update below brings it back to age 1: new in this frame.
    --copy.age;
    if (rule.step == VoiceAdmissionRule::Step::none)
        return &copy;
    if (rounded)
    {
        // The whole note goes in as the latest pitch: an input at 64.4 starts at 64 and stays
        // there, where stepFrom would bring in 64.4.
        copy.Update (v.sourcePitch, (float) note, raisedLevel (v), v.GetNewestBrightness());
        copy.SetPartials (v.partials);
    }
    else
        stepFrom (copy, v);
    return &copy;
}

void FreezeAtMeanPitch (Voice& voice)
{
    // At least 1 keeps the division valid, and the upper bound keeps Older within the ring.
    // Pitches 60, 60.5 and 61 at age 3 give a mean of 60.5.
    const int n = std::clamp (voice.age, 1, HistoryRing::kSize);
    float sum = 0.0f;
    for (int j = 0; j < n; ++j)
        sum += voice.pitchHistory.Older (j);
    const float mean = sum / (float) n;
    voice.Update (0.0f, mean, raisedLevel (voice), voice.GetNewestBrightness());
    for (float& entry : voice.pitchHistory.entries)
        entry = mean;
}

void UpdateHeldVoices (OstinelFrame& held, const OstinelFrame& input)
{
    UpdateHeldVoices (held, input, [] (Voice& h, const Voice& v) { stepFrom (h, v); });
}

void RemoveOwnVoices (OstinelFrame& frame, VoiceIdMap& links, const int32_t* ids, int count)
{
    for (int k = 0; k < count; ++k)
    {
        for (int i = 0; i < frame.numVoices; ++i)
            if (frame.voices[i].id == ids[k])
            {
                // The removal changes the voice count and positions, so the scan must stop here.
                // The voices are named by id, not by index, for the same reason.
                frame.RemoveVoiceAt (i);
                break;
            }
        links.Erase (ids[k]);
    }
}
} // namespace strumvex
