/*
 * Keeps the voices of a frame in the first numVoices slots and moves them forward step by step.
 * Each step pushes one pitch, level and brightness into the voice's rings and raises its age. Age
 * also carries control between frames: a merge adds a voice from another frame only while its age
 * there is 1, then steps every voice found in both and reports its id. RemoveVoicesNotIn accepts
 * such a list of ids and drops the rest. Lookups scan in slot order, so removal keeps the order of
 * the remaining voices.
 */
#include "modules/framework/voice/OstinelFrame.h"

#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr int kFillCount = 16; // a fresh ring holds its first value 16 times

// Written so that a NaN lands on the lower bound.
float ClampPitch (float pitch) { return pitch >= 1.0f ? (pitch <= 127.0f ? pitch : 127.0f) : 1.0f; }
float ClampLevel (float level) { return level >= 1.0f ? (level <= 1000.0f ? level : 1000.0f) : 1.0f; }

// Halves round away from zero, so 60.5 gives 61. A value that is not finite gives 0, and the clamp
// keeps the cast within what an int can hold.
int RoundToNote (float pitch)
{
    if (! std::isfinite (pitch))
        return 0;
    return (int) std::round (std::clamp (pitch, -1.0e6f, 1.0e6f));
}

// Frame may be const or not, and the returned pointer follows it, so one body serves both kinds of
// lookup. The first match in slot order wins; null means none.
template <typename Frame, typename Pick>
auto Find (Frame& frame, Pick pick) -> decltype (&frame.voices[0])
{
    for (int i = 0; i < frame.numVoices; ++i)
        if (pick (frame.voices[i]))
            return &frame.voices[i];
    return nullptr;
}

// The voice whose key is best by better(candidate, best), starting from the given bound; scanning in
// slot order, so ties go to the earlier voice unless better() accepts equal keys.
template <typename Frame, typename Key, typename Bound, typename Better>
auto Best (Frame& frame, Key key, Bound bound, Better better) -> decltype (&frame.voices[0])
{
    decltype (&frame.voices[0]) found = nullptr;
    Bound best = bound;
    for (int i = 0; i < frame.numVoices; ++i)
    {
        // A NaN key fails each comparison used below, so such a voice is never chosen.
        const Bound k = key (frame.voices[i]);
        if (better (k, best))
        {
            best = k;
            found = &frame.voices[i];
        }
    }
    return found;
}

// The bound of 48 is itself excluded: a voice exactly 48 semitones away is not found.
template <typename Frame>
auto NearestPitch (Frame& frame, float pitch)
{
    return Best (
        frame, [pitch] (const OstinelFrame::Voice& v) { return std::abs (v.GetPitch() - pitch); }, 48.0f,
        [] (float k, float best) { return k < best; });
}
template <typename Frame>
auto Highest (Frame& frame)
{
    return Best (
        frame, [] (const OstinelFrame::Voice& v) { return v.GetPitch(); }, 0.0f,
        [] (float k, float best) { return k > best; });
}
template <typename Frame>
auto Lowest (Frame& frame)
{
    return Best (
        frame, [] (const OstinelFrame::Voice& v) { return v.GetPitch(); }, 128.0f,
        [] (float k, float best) { return k < best; });
}
// Starting from -1 lets a voice of age 0 be found.
template <typename Frame>
auto Oldest (Frame& frame)
{
    return Best (
        frame, [] (const OstinelFrame::Voice& v) { return v.age; }, -1,
        [] (int k, int best) { return k > best; });
}
// Accepting equal ages moves the choice on to the later slot: ages 5, 2, 2 give the third voice.
template <typename Frame>
auto Newest (Frame& frame)
{
    return Best (
        frame, [] (const OstinelFrame::Voice& v) { return v.age; }, 999999,
        [] (int k, int best) { return k <= best; });
}
} // namespace

// ---- Voice ----

OstinelFrame::Voice::Voice (int id_, int note_, float pitch, float level, float brightness, bool connected_,
                            int stringIndex_)
{
    age = 1;
    id = id_;
    note = note_;
    connected = connected_ ? 1 : 0;
    stringIndex = stringIndex_;
    startLevel = level;
    // Sixteen pushes into a new ring fill entries 1 to 16 and leave the other four at 0, so Older
    // reaches a zero from k = 16 on until more steps arrive.
    pitchHistory.PushRepeated (pitch, kFillCount);
    levelHistory.PushRepeated (level, kFillCount);
    brightnessHistory.PushRepeated (brightness, kFillCount);
    auxHistory.PushRepeated (0.0f, kFillCount);
}

// The common end of Update, UpdateFromPartials and Retrigger. The three pushes and the age go
// together; brightness is stored without a clamp.
void OstinelFrame::Voice::PushStep (float pitch, float level, float brightness)
{
    pitchHistory.Push (ClampPitch (pitch));
    levelHistory.Push (ClampLevel (level));
    brightnessHistory.Push (brightness);
    ++age;
}

void OstinelFrame::Voice::Update (float sourcePitch_, float pitch, float level, float brightness)
{
    sourcePitch = sourcePitch_;
    PushStep (pitch, level, brightness);
}

void OstinelFrame::Voice::UpdateFromPartials (float pitch, float level, const Partial newPartials[kNumPartials],
                                              float riseFactor)
{
    float brightness;
    // Age is read before PushStep raises it, so a voice constructed at age 1 takes nine
    // measurements unchanged and meets the limits at the tenth.
    if (age < 10)
    {
        // A young note takes the measurement as it is: its attack must not be held back.
        std::copy_n (newPartials, kNumPartials, partials);
        brightness = BrightnessOfPartials (partials);
    }
    else
    {
        const float f = (float) PitchToFrequency (pitch);
        for (int k = 0; k < kNumPartials; ++k)
        {
            partials[k].frequency = (float) (k + 1) * f;
            // With a stored value of 0.1 and a riseFactor of 1.5, a measured 0.3 gives 0.15, while
            // a measured 0.05 is taken at once. A stored 0 stays 0, since the factor multiplies
            // it.
            partials[k].smoothedAmplitude = std::min (newPartials[k].smoothedAmplitude,
                                                      partials[k].smoothedAmplitude * riseFactor);
            partials[k].amplitude = newPartials[k].amplitude;
        }
        // Must follow the loop, because the brightness is computed from the amplitudes just
        // written. The newest history entry is the ceiling.
        brightness = std::min (BrightnessOfPartials (partials), brightnessHistory.Newest());
    }
    sourcePitch = pitch;
    PushStep (pitch, level, brightness);
}

void OstinelFrame::Voice::Retrigger (float pitch, float level, const Partial* newPartials)
{
    // A fresh id: downstream sees a different voice, and no later voice can be handed the same id.
    id = NextVoiceId();
    // PushStep below raises this to 1, the age at which AddIfNew in a receiving frame accepts the
    // voice under its new id.
    age = 0;
    note = RoundToNote (pitch);
    startLevel = level;
    connected = 0;
    pitchHistory.PushRepeated (pitch, kFillCount);
    levelHistory.PushRepeated (level, kFillCount);
    auxHistory.PushRepeated (0.0f, kFillCount);
    if (newPartials != nullptr)
        std::copy_n (newPartials, kNumPartials, partials);
    // Read after the copy so that it describes the new note; without new partials it comes from
    // those the voice already held.
    const float brightness = GetBrightness();
    sourcePitch = pitch;
    PushStep (pitch, level, brightness);
}

void OstinelFrame::Voice::SetPartials (const Partial newPartials[kNumPartials])
{
    std::copy_n (newPartials, kNumPartials, partials);
}

float OstinelFrame::Voice::GetLevel() const
{
    // The same formula as in the harmonic measurement, but over the rise-limited amplitudes, so it
    // can lie below the level last measured. A sum of 0.04 gives 40.
    float sum = 0.0f;
    for (const auto& p : partials)
        sum += p.smoothedAmplitude;
    return 200.0f * std::sqrt (sum);
}

float OstinelFrame::Voice::GetBrightness() const
{
    return BrightnessOfPartials (partials);
}

bool OstinelFrame::Voice::HasPartialNear (double frequency, double tolerance) const
{
    return std::any_of (std::begin (partials), std::end (partials),
                        [&] (const Partial& p) { return std::abs (p.frequency - frequency) < tolerance; });
}

// ---- Frame ----

bool OstinelFrame::AddVoice (int id, int stringIndex, int note, float level, bool connected)
{
    // Written as a negation so that a NaN level is refused too.
    if (stringIndex < -1 || stringIndex > 5 || note < 2 || note > 127 || ! (level > 0.0f) || level > 10000.0f
        || numVoices >= kMaxAddedVoices)
        return false;
    auto& v = voices[numVoices];
    // The whole slot is replaced, so nothing of a voice that used it earlier remains.
    v = Voice (id, note, (float) note, level, 0.5f, connected, stringIndex);
    ++numVoices;
    // The constructor sets age 1. Going back to 0 lets the first step of the same merge bring it
    // to 1, so the next frame in line also sees the voice as new.
    v.age = 0;
    return true;
}

// Takes just the newest entry of each source ring, so this voice builds its own history. Its id,
// note and startLevel stay as they were when it was added. Partials are copied as they are, since
// the source has already smoothed them.
void OstinelFrame::StepFromSource (Voice& voice, const Voice& source)
{
    voice.stringIndex = source.stringIndex;
    voice.sourcePitch = source.sourcePitch;
    voice.pitchHistory.Push (ClampPitch (source.pitchHistory.Newest()));
    voice.levelHistory.Push (ClampLevel (source.levelHistory.Newest()));
    voice.brightnessHistory.Push (source.brightnessHistory.Newest());
    ++voice.age;
    std::copy_n (source.partials, kNumPartials, voice.partials);
    voice.connected = source.connected;
}

void OstinelFrame::AddIfNew (const Voice& source)
{
    // The id check prevents a second copy when the same source voice is merged again at age 1.
    // Raising the level to at least 1 keeps AddVoice from refusing a silent start. If the frame is
    // full the voice is simply left out, and the stepping loops then find no such id.
    if (source.age == 1 && GetVoiceById (source.id) == nullptr)
        AddVoice (source.id, source.stringIndex, source.note, std::max (1.0f, source.levelHistory.Newest()),
                  source.connected != 0);
}

void OstinelFrame::MergeFrame (const OstinelFrame& source, std::vector<int>& touchedIds)
{
    // Adding comes first so that a new voice gets its first step, and its entry in touchedIds,
    // within this same merge. The ids are appended; the list is not cleared here.
    for (int s = 0; s < source.numVoices; ++s)
        AddIfNew (source.voices[s]);
    for (int i = 0; i < numVoices; ++i)
        if (const Voice* from = source.GetVoiceById (voices[i].id))
        {
            StepFromSource (voices[i], *from);
            touchedIds.push_back (voices[i].id);
        }
}

void OstinelFrame::MergeVoice (const Voice& source, std::vector<int>& touchedIds)
{
    AddIfNew (source);
    for (int i = 0; i < numVoices; ++i)
        if (voices[i].id == source.id)
        {
            StepFromSource (voices[i], source);
            touchedIds.push_back (voices[i].id);
        }
}

// Later voices shift down instead of the last one filling the gap, because lookups break ties by
// slot order. Voice pointers obtained earlier may refer to a different voice afterwards.
void OstinelFrame::RemoveVoiceAt (int slot)
{
    if (slot < 0 || slot >= numVoices)
        return;
    for (int i = slot; i + 1 < numVoices; ++i)
        voices[i] = voices[i + 1];
    --numVoices;
}

void OstinelFrame::RemoveVoicesNotIn (const std::vector<int>& ids)
{
    // Ids are collected before anything is removed, since each removal shifts the slots being
    // scanned. With voices 5, 7, 9 and a list holding 7, this gathers 5 and 9, then looks each up
    // anew.
    int doomed[kMaxVoices];
    int count = 0;
    for (int i = 0; i < numVoices; ++i)
        if (std::find (ids.begin(), ids.end(), voices[i].id) == ids.end())
            doomed[count++] = voices[i].id;
    for (int d = 0; d < count; ++d)
        for (int i = 0; i < numVoices; ++i)
            if (voices[i].id == doomed[d])
            {
                RemoveVoiceAt (i);
                break;
            }
}

// Raises the age without pushing values, so age can run ahead of the number of ring entries.
void OstinelFrame::AgeVoices()
{
    for (int i = 0; i < numVoices; ++i)
        ++voices[i].age;
}

void OstinelFrame::Clear()
{
    numVoices = 0;
    for (auto& v : voices)
        v = Voice();
}

void OstinelFrame::CopyControllersFrom (const OstinelFrame& other)
{
    playHead = other.playHead;
    if (&other != this)
        controllers = other.controllers;
}

// Fields are copied one by one here, so a field added to the frame must be added to this list as
// well, or it keeps its old value.
void OstinelFrame::AssignLiveVoices (const OstinelFrame& other)
{
    if (&other == this)
        return;
    numVoices = other.numVoices;
    // The clamp holds the copy within the 16 slots whatever the count says.
    std::copy_n (other.voices, std::clamp (other.numVoices, 0, kMaxVoices), voices);
    flags = other.flags;
    programChange = other.programChange;
    controllers = other.controllers;
    durationInMs = other.durationInMs;
    playHead = other.playHead;
    std::copy_n (other.harmonicGains, 12, harmonicGains);
    pitchShift = other.pitchShift;
    reserved = other.reserved;
}

OstinelFrame::Voice* OstinelFrame::GetVoiceById (int id)
{
    return Find (*this, [id] (const Voice& v) { return v.id == id; });
}
const OstinelFrame::Voice* OstinelFrame::GetVoiceById (int id) const
{
    return Find (*this, [id] (const Voice& v) { return v.id == id; });
}
// Asking for -1 finds the first voice whose string is unknown.
OstinelFrame::Voice* OstinelFrame::GetVoiceOnString (int s)
{
    return Find (*this, [s] (const Voice& v) { return v.stringIndex == s; });
}
const OstinelFrame::Voice* OstinelFrame::GetVoiceOnString (int s) const
{
    return Find (*this, [s] (const Voice& v) { return v.stringIndex == s; });
}
OstinelFrame::Voice* OstinelFrame::GetVoiceNearestPitch (float pitch) { return NearestPitch (*this, pitch); }
const OstinelFrame::Voice* OstinelFrame::GetVoiceNearestPitch (float pitch) const { return NearestPitch (*this, pitch); }
OstinelFrame::Voice* OstinelFrame::GetHighestVoice() { return Highest (*this); }
const OstinelFrame::Voice* OstinelFrame::GetHighestVoice() const { return Highest (*this); }
OstinelFrame::Voice* OstinelFrame::GetLowestVoice() { return Lowest (*this); }
const OstinelFrame::Voice* OstinelFrame::GetLowestVoice() const { return Lowest (*this); }
OstinelFrame::Voice* OstinelFrame::GetOldestVoice() { return Oldest (*this); }
const OstinelFrame::Voice* OstinelFrame::GetOldestVoice() const { return Oldest (*this); }
OstinelFrame::Voice* OstinelFrame::GetNewestVoice() { return Newest (*this); }
const OstinelFrame::Voice* OstinelFrame::GetNewestVoice() const { return Newest (*this); }

// The upper end is excluded, so neighbouring ranges do not share a voice: pitch 60 belongs to
// 60..64 and not to 55..60.
bool OstinelFrame::HasVoiceInPitchRange (float low, float high) const
{
    return Find (*this, [=] (const Voice& v) { return low <= v.GetPitch() && v.GetPitch() < high; }) != nullptr;
}

// Compares the note the voice started on, not its present pitch: one begun at 60 and bent to 62
// still counts as 60.
bool OstinelFrame::HasNote (int note) const
{
    return Find (*this, [note] (const Voice& v) { return v.note == note; }) != nullptr;
}
int32_t NextVoiceId()
{
    // Relaxed order is enough, because callers need only distinct numbers and no other data is
    // published through the counter.
    static std::atomic<int32_t> counter { 1001 };
    return counter.fetch_add (1, std::memory_order_relaxed);
}
} // namespace strumvex
