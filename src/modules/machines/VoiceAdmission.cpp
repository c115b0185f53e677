#include "modules/machines/VoiceAdmission.h"

#include <algorithm>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

float raisedLevel (const Voice& v)
{
    return std::max (v.GetNewestLevel(), 1.0f);
}

float admissionLevel (const Voice& v, VoiceAdmissionRule::Level level)
{
    switch (level)
    {
        case VoiceAdmissionRule::Level::levelField: return v.GetNewestLevel();
        case VoiceAdmissionRule::Level::strike: return v.startLevel;
        case VoiceAdmissionRule::Level::latestRaised: break;
    }
    return raisedLevel (v);
}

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

Voice* AdmitVoice (OstinelFrame& target, const Voice& v, const VoiceAdmissionRule& rule)
{
    const int32_t id = rule.id == VoiceAdmissionRule::Id::fresh ? NextVoiceId() : v.id;

    if (rule.whenFull == VoiceAdmissionRule::WhenFull::refuse)
    {
        if (target.numVoices >= OstinelFrame::kMaxAddedVoices)
            return nullptr;
    }
    else
    {
        while (target.numVoices >= OstinelFrame::kMaxAddedVoices)
            evictQuietest (target);
    }

    const float level = admissionLevel (v, rule.level);
    // Written so that a NaN level fails too.
    if (v.note < 2 || v.note > 127 || ! (level > 0.0f && level <= 10000.0f) || v.stringIndex < -1 || v.stringIndex > 5)
        return nullptr;

    Voice& copy = target.voices[target.numVoices++];
    copy = Voice (id, v.note, (float) v.note, level, 0.5f, v.connected != 0, v.stringIndex);
    // The first update brings it back to age 1: new in this frame.
    --copy.age;
    if (rule.firstUpdateFromInput)
        stepFrom (copy, v);
    return &copy;
}

void UpdateHeldVoices (OstinelFrame& held, const OstinelFrame& input)
{
    int kept = 0;
    for (int i = 0; i < held.numVoices; ++i)
    {
        const Voice* v = input.GetVoiceById (held.voices[i].id);
        if (v == nullptr)
            continue;
        stepFrom (held.voices[i], *v);
        if (kept != i)
            held.voices[kept] = held.voices[i];
        ++kept;
    }
    for (int i = kept; i < held.numVoices; ++i)
        held.voices[i] = Voice();
    held.numVoices = kept;
}

void RemoveOwnVoices (OstinelFrame& frame, VoiceIdMap& links, const int32_t* ids, int count)
{
    for (int k = 0; k < count; ++k)
    {
        for (int i = 0; i < frame.numVoices; ++i)
            if (frame.voices[i].id == ids[k])
            {
                frame.RemoveVoiceAt (i);
                break;
            }
        links.Erase (ids[k]);
    }
}
} // namespace strumvex
