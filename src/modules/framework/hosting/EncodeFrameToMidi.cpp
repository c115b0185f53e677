/*
 * Turns the difference between two successive frames into MIDI events, all placed at sample 0 of
 * the block. EncodeFrameToMidi lets PairFrameVoices sort voices into ended, started and legato
 * pairs, then sends note-offs, hands channels over, allocates new ones and finally walks the
 * sounding voices for controllers, wheel, pressure and note-ons. The voice map records the channel
 * and note each voice was announced with and must persist between calls, as must the send cache if
 * one is used. ReduceToLegacyFrame rewrites a frame so that pitch changes a shared wheel cannot
 * carry become new notes.
 */
#include "modules/framework/hosting/EncodeFrameToMidi.h"

#include "modules/framework/hosting/ModuleDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace strumvex
{
namespace
{
// Rounded half away from zero; 0 for a value that is not a number.
int RoundPitch (float pitch)
{
    if (! std::isfinite (pitch))
        return 0;
    // The clamp comes before the conversion because a huge float would not fit into an int.
    return (int) std::lround (std::clamp (pitch, -1.0e6f, 1.0e6f));
}

// Rounds down, so callers that want the nearest integer add 0.5 first. A value that is not finite
// gives the lower bound.
int Clamp (double value, int low, int high)
{
    if (! std::isfinite (value))
        return low;
    return (int) std::clamp (std::floor (value), (double) low, (double) high);
}

bool Uses (const ModulationDesc* d)
{
    return d != nullptr && d->kind != ModulationDesc::NONE;
}

// Sends a controller unless the cache already holds the value; the cache takes what is sent.
void SendController (juce::MidiBuffer& out, MidiSendCache* cache, int channel, int number, int value)
{
    if (cache != nullptr)
    {
        // Indexed by controller number first, then by channel. Callers keep the number within 1 to
        // 127, so it is not checked here.
        auto& cached = cache->controllers[(size_t) number][(size_t) channel];
        if (cached == value)
            return;
        cached = value;
    }
    out.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 0);
}
} // namespace

// Maps 0 to 1 onto the MIDI range with rounding: 0.5 gives 63.5 + 0.5 = 64, and 1.0 gives 127.5,
// which is cut to 127. The lowest argument lets pressure stay at 1 or above.
int SevenBitValue (float v, int lowest)
{
    return Clamp ((double) v * 127.0 + 0.5, lowest, 127);
}

bool VoiceIdList::Contains (int id) const
{
    return std::find (ids.begin(), ids.begin() + count, id) != ids.begin() + count;
}

void VoiceIdList::Remove (int id)
{
    const auto end = ids.begin() + count;
    const auto it = std::find (ids.begin(), end, id);
    if (it == end)
        return;
    // Closing the gap by shifting keeps the ascending order that the pairing relies on between
    // rounds.
    std::copy (it + 1, end, it);
    --count;
}

void VoiceIdList::SortAscending()
{
    std::sort (ids.begin(), ids.begin() + count);
}

// Strings 0 to 5 prefer channels 2 to 7. If that channel is taken, the search runs down from 9, so
// 9 and 8, which no string prefers, go first. With all eight in use the result is 0, which the
// caller rejects as invalid.
int AllocateVoiceChannel (const VoiceChannelMap& voiceMap, int stringIndex)
{
    const auto used = [&] (int channel) {
        for (int i = 0; i < voiceMap.Size(); ++i)
            if (voiceMap.ValueAt (i).channel == channel)
                return true;
        return false;
    };
    if (stringIndex >= 0 && stringIndex <= 5 && ! used (stringIndex + 2))
        return stringIndex + 2;
    for (int channel = 9; channel >= 2; --channel)
        if (! used (channel))
            return channel;
    return 0;
}

// An id that is gone from the current frame has ended, and a voice of age 1 has started. Connected
// new voices are then matched greedily with ended ones, closest pitch first. A matched pair leaves
// both lists, so the caller handles a voice either as legato or as a separate end and start.
void PairFrameVoices (const OstinelFrame& current, const OstinelFrame& previous, VoiceIdList& ended,
                      LegatoPairs& pairs, VoiceIdList& started, int maxDistance)
{
    ended.count = 0;
    started.count = 0;
    pairs.count = 0;
    for (int i = 0; i < previous.numVoices; ++i)
    {
        const int id = previous.voices[i].id;
        if (current.GetVoiceById (id) == nullptr && ! ended.Contains (id))
            ended.Add (id);
    }
    for (int i = 0; i < current.numVoices; ++i)
    {
        const auto& v = current.voices[i];
        if (v.age == 1 && ! started.Contains (v.id))
            started.Add (v.id);
    }
    // With sorted lists and the strict comparison below, equal distances go to the lowest ids,
    // whatever the order of voices in the frames.
    ended.SortAscending();
    started.SortAscending();

    while (ended.count > 0 && started.count > 0 && pairs.count < (int) pairs.pairs.size())
    {
        // One above the limit, so a distance equal to maxDistance still qualifies: with a limit of
        // 2, 60 to 62 pairs and 60 to 63 does not. A limit of 0 pairs nothing, because equal
        // pitches are excluded.
        int best = maxDistance + 1;
        LegatoPair found;
        bool any = false;
        for (int si = 0; si < started.count; ++si)
        {
            const auto* s = current.GetVoiceById (started.ids[(size_t) si]);
            if (s == nullptr || s->connected == 0)
                continue;
            const int ps = RoundPitch (s->GetPitch());
            for (int ei = 0; ei < ended.count; ++ei)
            {
                const auto* e = previous.GetVoiceById (ended.ids[(size_t) ei]);
                if (e == nullptr)
                    continue;
                const int pe = RoundPitch (e->GetPitch());
                const int distance = std::abs (ps - pe);
                // The same pitch again is a repeated note, not a slur, and stays in both lists.
                if (ps != pe && distance < best)
                {
                    found = { s->id, e->id };
                    best = distance;
                    any = true;
                }
            }
        }
        if (! any || found.newId <= 0)
            break;
        pairs.pairs[(size_t) pairs.count++] = found;
        started.Remove (found.newId);
        ended.Remove (found.oldId);
    }
}

void EncodeFrameToMidi (const OstinelFrame& current, const OstinelFrame& previous, VoiceChannelMap& voiceMap,
                        int bendRange, int maxLegatoDistance, int pressureMode, juce::MidiBuffer& output, bool mpe,
                        bool multiChannel, int legacyChannel, double sampleRate, int blockLength, float beat,
                        const ModulationDesc* velocity, const ModulationDesc* pressure,
                        const ModulationDesc* brightness, const ModulationDesc* pitchOffset,
                        const ModulationDesc* releaseVelocity, int controller1, const ModulationDesc* descriptor1,
                        int controller2, const ModulationDesc* descriptor2, int controller3,
                        const ModulationDesc* descriptor3, int controller4, const ModulationDesc* descriptor4,
                        MidiSendCache* cache)
{
    const float rate = (float) sampleRate;
    const bool perVoiceChannels = mpe || multiChannel;
    // In MPE a legato voice keeps its old note number and reaches the new pitch by wheel alone, so
    // the jump is limited to half the bend range.
    if (mpe)
        maxLegatoDistance = std::min (maxLegatoDistance, bendRange / 2);
    // clang-format off
    const MappedController controllers[4] = { { controller1, descriptor1 }, { controller2, descriptor2 },
                                              { controller3, descriptor3 }, { controller4, descriptor4 } };
    // clang-format on
    const auto validChannel = [] (int channel) { return channel >= 1 && channel <= 16; };

    // Controllers that need no voice go once per block on the common channel.
    if (! multiChannel)
    {
        // MPE reserves channel 1 for messages that concern all voices. With multiChannel these
        // controllers are sent on each voice's channel further down instead.
        const int channel = mpe ? 1 : legacyChannel;
        for (const auto& c : controllers)
            if (c.number > 0 && c.number < 128 && c.descriptor != nullptr && ! c.descriptor->NeedsVoice()
                && validChannel (channel))
                SendController (output, cache, channel, c.number, SevenBitValue (c.descriptor->Evaluate (beat), 0));
    }

    VoiceIdList ended, started;
    LegatoPairs pairs;
    PairFrameVoices (current, previous, ended, pairs, started, maxLegatoDistance);

    // Ended voices go first so that their channels are free again when new voices are allocated.
    for (int i = 0; i < ended.count; ++i)
    {
        const int id = ended.ids[(size_t) i];
        const auto* entry = voiceMap.Find (id);
        // A voice without an entry was never announced, so it gets no note-off.
        if (entry == nullptr)
            continue;
        const VoiceChannel announced = *entry;
        if (pressureMode == 1 && mpe)
            output.addEvent (juce::MidiMessage::channelPressureChange (announced.channel, 0), 0);
        float release = 0.0f;
        if (releaseVelocity != nullptr)
            if (const auto* old = previous.GetVoiceById (id))
                release = std::clamp (releaseVelocity->VoiceValue (old, old->age * blockLength, rate, beat), 0.0f, 1.0f);
        // Checked after the clamp because clamping leaves a NaN unchanged.
        if (! std::isfinite (release))
            release = 0.0f;
        output.addEvent (juce::MidiMessage::noteOff (announced.channel, announced.note, release), 0);
        voiceMap.Erase (id);
    }

    VoiceIdList legato;
    const int half = bendRange / 2;
    for (int p = 0; p < pairs.count; ++p)
    {
        const auto pair = pairs.pairs[(size_t) p];
        const auto* oldEntry = voiceMap.Find (pair.oldId);
        const auto* voice = current.GetVoiceById (pair.newId);
        if (oldEntry == nullptr || voice == nullptr)
            continue;
        // A copy, since the entry is erased below before its channel and note are used.
        const VoiceChannel old = *oldEntry;
        const float x = velocity != nullptr
                            ? velocity->VoiceValue (voice, (voice->age - 1) * blockLength, rate, beat) * 127.0f
                            : voice->startLevel;
        const int distance = std::abs (old.note - voice->note);
        const bool takesOver = voiceMap.Find (pair.newId) == nullptr && old.channel > 0;
        // The map keeps the note first announced, so a chain of slurs can drift too far even if
        // each step is small. With a bend range of 4, 60 to 62 is carried by the wheel, but going
        // on to 64 is 4 away from 60, more than 2, and starts a new note.
        if (mpe && distance > half)
        {
            started.Add (pair.newId);
            voiceMap.Erase (pair.oldId);
            output.addEvent (juce::MidiMessage::noteOff (old.channel, old.note), 0);
        }
        else if (mpe)
        {
            // Channel and old note pass to the new voice without any note message; the wheel
            // computed below supplies the difference.
            if (takesOver)
            {
                voiceMap.Erase (pair.oldId);
                voiceMap.Set (pair.newId, old);
                legato.Add (pair.newId);
            }
        }
        else if (takesOver)
        {
            voiceMap.Erase (pair.oldId);
            voiceMap.Set (pair.newId, { old.channel, voice->note });
            // The new note starts before the old one ends, so the two overlap and a synth in mono
            // mode can play them as legato.
            output.addEvent (juce::MidiMessage::noteOn (old.channel, voice->note, (juce::uint8) Clamp (x + 0.5, 1, 127)), 0);
            output.addEvent (juce::MidiMessage::noteOff (old.channel, old.note), 0);
            legato.Add (pair.newId);
        }
    }

    for (int i = 0; i < started.count; ++i)
    {
        const int id = started.ids[(size_t) i];
        const auto* voice = current.GetVoiceById (id);
        if (voice == nullptr || voice->age != 1 || voiceMap.Find (id) != nullptr)
            continue;
        const int channel = perVoiceChannels ? AllocateVoiceChannel (voiceMap, voice->stringIndex) : legacyChannel;
        // A voice with no free channel or a note outside 0 to 127 gets no entry, and the loops
        // below then skip it.
        if (validChannel (channel) && voice->note >= 0 && voice->note <= 127)
            voiceMap.Set (id, { channel, voice->note });
    }

    // A new chord in the legacy convention starts from a centred wheel.
    if (bendRange > 0 && ! perVoiceChannels && current.numVoices >= 2)
        if (const auto* newest = current.GetNewestVoice(); newest != nullptr && newest->age == 1)
            for (int i = 0; i < current.numVoices; ++i)
                if (const auto* entry = voiceMap.Find (current.voices[i].id))
                    output.addEvent (juce::MidiMessage::pitchWheel (entry->channel, 8192), 0);

    // Events at the same position keep the order in which they are added, so controllers, wheel
    // and MPE pressure are sent before the note-on and already apply when the note begins.
    for (int i = 0; i < current.numVoices; ++i)
    {
        const auto& voice = current.voices[i];
        const auto* entry = voiceMap.Find (voice.id);
        if (entry == nullptr)
            continue;
        const int channel = entry->channel;
        const int note = entry->note;
        const bool isLegato = legato.Contains (voice.id);
        const bool starts = voice.age == 1 && ! isLegato;
        // Age counts blocks from 1, so a voice in its first block is at 0 samples and one of age 3
        // with blocks of 128 is at 256.
        const int ageSamples = (voice.age - 1) * blockLength;
        const auto voiceValue = [&] (const ModulationDesc* d) { return d->VoiceValue (&voice, ageSamples, rate, beat); };

        for (const auto& c : controllers)
            if (c.number > 0 && c.number < 128 && c.descriptor != nullptr && (c.descriptor->NeedsVoice() || multiChannel))
                SendController (output, cache, channel, c.number, SevenBitValue (voiceValue (c.descriptor), 0));

        // Measured from the announced note, which after an MPE legato differs from the voice's own
        // note.
        float semitones = voice.GetPitch() - (float) note;
        // A modulation value of 0.5 is neutral; 0 lowers the pitch by one semitone and 1 raises it
        // by one.
        if (pitchOffset != nullptr)
            semitones += 2.0f * (voiceValue (pitchOffset) - 0.5f);
        // Voices sharing the legacy channel also share its wheel, so bending one of several would
        // detune the others.
        if (perVoiceChannels || current.numVoices == 1)
        {
            const int wheel = SemitonesToPitchBend (std::isfinite (semitones) ? semitones : 0.0f, (float) bendRange);
            // A voice in its first block sends its wheel even if the cache holds the same value.
            if (cache == nullptr || voice.age == 1 || cache->wheel[(size_t) channel] != wheel)
                output.addEvent (juce::MidiMessage::pitchWheel (channel, wheel), 0);
            if (cache != nullptr)
                cache->wheel[(size_t) channel] = wheel;
        }

        if (mpe && Uses (brightness) && brightness->scale > 0.0f)
            SendController (output, cache, channel, 74, SevenBitValue (voiceValue (brightness), 0));

        const bool sendsPressure = Uses (pressure);
        // At least 1, so that a real pressure value never equals the 0 used as reset.
        const int pressureValue = sendsPressure ? SevenBitValue (voiceValue (pressure), 1) : 0;
        const auto sendPressure = [&] (bool polyphonic, int value) {
            if (cache != nullptr)
            {
                // One cached value per channel serves both kinds of pressure message.
                if (cache->pressure[(size_t) channel] == value)
                    return;
                cache->pressure[(size_t) channel] = value;
            }
            output.addEvent (polyphonic ? juce::MidiMessage::aftertouchChange (channel, note, value)
                                        : juce::MidiMessage::channelPressureChange (channel, value),
                             0);
        };

        if (mpe && sendsPressure)
        {
            if (pressureMode == 2)
                sendPressure (true, pressureValue);
            else if (pressureMode == 1)
            {
                // The reset also clears the cache. As the value that follows is at least 1, a new
                // note always sends its own pressure, even if it equals the previous note's.
                if (starts)
                {
                    output.addEvent (juce::MidiMessage::channelPressureChange (channel, 0), 0);
                    if (cache != nullptr)
                        cache->pressure[(size_t) channel] = 0;
                }
                sendPressure (false, pressureValue);
            }
        }

        if (starts)
        {
            // The lower bound is 1 because MIDI reads a note-on with velocity 0 as a note-off.
            const int noteVelocity = velocity != nullptr ? Clamp (voiceValue (velocity) * 127.0 + 0.5, 1, 127)
                                                         : Clamp ((double) voice.startLevel + 0.5, 1, 127);
            output.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) noteVelocity), 0);
        }

        // Outside MPE the pressure follows the note-on. Polyphonic pressure is sent only when
        // voices have their own channels.
        if (! mpe && sendsPressure)
        {
            if (pressureMode == 2 && multiChannel)
                sendPressure (true, pressureValue);
            else if (pressureMode == 1)
                sendPressure (false, pressureValue);
        }
    }
}

// The output frame and legacyMap carry state from one call to the next and belong together: the
// map leads from an input voice id to the id of the output voice that now stands for it. New
// voices are added first, then the mapped ones are updated or replaced, and last the leftovers are
// removed.
void ReduceToLegacyFrame (const OstinelFrame& input, OstinelFrame& output, int bendRange, LegacyVoiceMap& legacyMap)
{
    output.CopyControllersFrom (input);

    for (int i = 0; i < input.numVoices; ++i)
    {
        const auto& in = input.voices[i];
        if (in.age != 1)
            continue;
        const int id = NextVoiceId();
        if (output.AddVoice (id, in.stringIndex, RoundPitch (in.GetPitch()), in.startLevel, in.connected != 0))
            legacyMap.Set (in.id, id);
        else
            legacyMap.Erase (in.id);
    }

    VoiceIdList touched;
    for (int i = 0; i < input.numVoices; ++i)
    {
        const auto& in = input.voices[i];
        const auto* mapped = legacyMap.Find (in.id);
        if (mapped == nullptr)
            continue;
        auto* out = output.GetVoiceById (*mapped);
        if (out == nullptr)
            continue;
        const int rounded = RoundPitch (in.GetPitch());
        // A lone voice may bend up to bendRange from its note; in a chord, where the wheel is not
        // used, the rounded pitch must match. With a range of 2 and note 60, a lone voice at 62
        // stays and at 63 becomes a new note, while in a chord 61 is already one.
        const bool keep = input.numVoices < 2 ? std::abs (rounded - out->note) <= bendRange : rounded == out->note;
        if (! keep)
        {
            const int id = NextVoiceId();
            // The level is raised to at least 1 for the new note. The voice it replaces is not
            // marked as touched, so the sweep below removes it.
            if (! output.AddVoice (id, in.stringIndex, rounded, std::max (in.GetNewestLevel(), 1.0f), in.connected != 0))
            {
                // No room for the new note: the input voice goes unsent, its old note ends.
                legacyMap.Erase (in.id);
                continue;
            }
            legacyMap.Set (in.id, id);
            out = output.GetVoiceById (id);
        }
        out->Update (in.sourcePitch, in.GetPitch(), in.GetNewestLevel(), in.GetNewestBrightness());
        out->SetPartials (in.partials);
        touched.Add (out->id);
    }

    // Runs backwards so that a removal does not disturb the indices still to be visited.
    for (int i = output.numVoices - 1; i >= 0; --i)
        if (! touched.Contains (output.voices[i].id))
            output.RemoveVoiceAt (i);

    // Mappings of input voices that are gone are dropped, or they would pile up from call to call.
    for (int i = legacyMap.Size() - 1; i >= 0; --i)
        if (input.GetVoiceById (legacyMap.IdAt (i)) == nullptr)
            legacyMap.Erase (legacyMap.IdAt (i));
}
} // namespace strumvex
