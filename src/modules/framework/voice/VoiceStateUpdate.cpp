#include "modules/framework/voice/VoiceStateUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

// lround of a pitch; anything that is no note at all becomes 0, which no voice accepts.
long RoundPitch (float pitch)
{
    if (! std::isfinite (pitch) || std::abs (pitch) > 1.0e6f)
        return 0;
    return std::lround (pitch);
}

// Starts a state voice from input voice v and maps v to it. A refused voice (note outside 2..127,
// level outside (0, 10000], string outside -1..5, or 8 voices already held) maps v to the state's
// newest voice instead, or leaves it unmapped when the state holds none. The id is drawn either way.
void CreateStateVoice (const Voice& v, long note, float level, OstinelFrame& state, VoiceIdMap& idMap)
{
    const int32_t id = NextVoiceId();
    const bool refused = note < 2 || note > 127 || ! (level > 0.0f) || level > 10000.0f || v.stringIndex < -1
                         || v.stringIndex > 5 || state.numVoices >= OstinelFrame::kMaxAddedVoices;
    if (! refused)
    {
        Voice& created = state.voices[state.numVoices++];
        created = Voice (id, (int) note, (float) note, level, 0.5f, v.connected != 0, v.stringIndex);
        // The update that follows in the same call brings it to 1: new in this frame.
        --created.age;
        idMap.Set (v.id, id);
    }
    else if (state.numVoices > 0)
    {
        idMap.Set (v.id, state.voices[state.numVoices - 1].id);
    }
}
} // namespace

const int32_t* VoiceIdMap::Find (int32_t inputId) const
{
    for (int i = 0; i < size; ++i)
        if (entries[i].inputId == inputId)
            return &entries[i].stateId;
    return nullptr;
}

bool VoiceIdMap::Set (int32_t inputId, int32_t stateId)
{
    for (int i = 0; i < size; ++i)
        if (entries[i].inputId == inputId)
        {
            entries[i].stateId = stateId;
            return true;
        }
    if (size == kCapacity)
        return false;
    entries[size++] = { inputId, stateId };
    return true;
}

bool VoiceIdMap::NamesStateVoice (int32_t stateId) const
{
    for (int i = 0; i < size; ++i)
        if (entries[i].stateId == stateId)
            return true;
    return false;
}

const int32_t* VoiceIdMap::FindInput (int32_t stateId) const
{
    for (int i = 0; i < size; ++i)
        if (entries[i].stateId == stateId)
            return &entries[i].inputId;
    return nullptr;
}

bool VoiceIdMap::Erase (int32_t inputId)
{
    for (int i = 0; i < size; ++i)
        if (entries[i].inputId == inputId)
        {
            for (int j = i + 1; j < size; ++j)
                entries[j - 1] = entries[j];
            --size;
            return true;
        }
    return false;
}

void VoiceIdMap::KeepOnly (const OstinelFrame& input)
{
    int kept = 0;
    for (int i = 0; i < size; ++i)
        if (input.GetVoiceById (entries[i].inputId) != nullptr)
            entries[kept++] = entries[i];
    size = kept;
}

void UpdateVoiceState (const OstinelFrame& input, OstinelFrame& state, int threshold, VoiceIdMap& idMap,
                       bool useInputLevel)
{
    state.CopyControllersFrom (input);
    state.durationInMs = input.durationInMs;

    // Entries of input voices that have ended would otherwise keep their state voices alive.
    idMap.KeepOnly (input);

    for (int i = 0; i < input.numVoices; ++i)
    {
        const Voice& v = input.voices[i];
        if (v.age == 1)
            CreateStateVoice (v, RoundPitch (v.pitchHistory.Newest()), v.startLevel, state, idMap);
    }

    for (int i = 0; i < input.numVoices; ++i)
    {
        const Voice& v = input.voices[i];
        const int32_t* mapped = idMap.Find (v.id);
        if (mapped == nullptr)
            continue;
        Voice* target = state.GetVoiceById (*mapped);
        if (target == nullptr)
            continue;

        const float p = v.pitchHistory.Newest();
        const long rounded = RoundPitch (p);
        if (std::labs (rounded - target->note) > threshold && std::abs (p - (float) target->note) > (float) threshold)
        {
            const float level = useInputLevel ? v.startLevel : std::max (v.levelHistory.Newest(), 1.0f);
            CreateStateVoice (v, rounded, level, state, idMap);
            mapped = idMap.Find (v.id);
            target = mapped != nullptr ? state.GetVoiceById (*mapped) : nullptr;
            if (target == nullptr)
                continue;
        }

        target->Update (v.sourcePitch, threshold == 0 ? (float) rounded : p, std::max (v.levelHistory.Newest(), 1.0f),
                        v.brightnessHistory.Newest());
        target->SetPartials (v.partials);
    }

    for (int i = 0; i < state.numVoices;)
    {
        if (idMap.NamesStateVoice (state.voices[i].id))
            ++i;
        else
            state.RemoveVoiceAt (i);
    }
}
} // namespace strumvex
