#pragma once
// Turns the voices of one frame into MIDI 1.0 or MPE messages: note-offs for voices that ended,
// note-ons for voices that started, legato hand-overs between an ended and a started voice, and for
// every sounding voice its controllers, pitch wheel, brightness (CC 74) and pressure. The encoder owns
// no state: the caller keeps the map of announced voices, the previous frame and, optionally, the
// send-on-change cache, and hands them in every block.
//
// Audio thread: everything here runs on the thread that processes the calling module. Nothing
// allocates (fixed-capacity maps and id lists; the caller reserves the output buffer) and nothing locks.
// A map, frame pair and cache belong to one caller and must not be shared between concurrent calls.
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace strumvex
{
// An ordered map from voice id to a value with room for as many ids as a frame holds voices.
// Inserting into a full map is refused.
template <typename Value, int Capacity = OstinelFrame::kMaxVoices>
class FixedIdMap
{
public:
    const Value* Find (int id) const
    {
        const int i = indexOf (id);
        return i < count && ids[(size_t) i] == id ? &values[(size_t) i] : nullptr;
    }
    // Sets the value of id; false when id is new and the map is full.
    bool Set (int id, const Value& value)
    {
        const int i = indexOf (id);
        if (i < count && ids[(size_t) i] == id)
        {
            values[(size_t) i] = value;
            return true;
        }
        if (count == Capacity)
            return false;
        for (int k = count; k > i; --k)
        {
            ids[(size_t) k] = ids[(size_t) k - 1];
            values[(size_t) k] = values[(size_t) k - 1];
        }
        ids[(size_t) i] = id;
        values[(size_t) i] = value;
        ++count;
        return true;
    }
    void Erase (int id)
    {
        const int i = indexOf (id);
        if (i >= count || ids[(size_t) i] != id)
            return;
        for (int k = i; k + 1 < count; ++k)
        {
            ids[(size_t) k] = ids[(size_t) k + 1];
            values[(size_t) k] = values[(size_t) k + 1];
        }
        --count;
    }
    void Clear() { count = 0; }
    int Size() const { return count; }
    int IdAt (int i) const { return ids[(size_t) i]; }
    const Value& ValueAt (int i) const { return values[(size_t) i]; }

private:
    // The first position whose id is not below id.
    int indexOf (int id) const
    {
        int lo = 0, hi = count;
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            if (ids[(size_t) mid] < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    std::array<int32_t, Capacity> ids {};
    std::array<Value, Capacity> values {};
    int count = 0;
};

// The channel and note under which a voice was announced with a note-on (or which it took over from
// a legato predecessor). An entry exists exactly while the receiver has that note sounding.
struct VoiceChannel
{
    int32_t channel = 0; // 1..16
    int32_t note = 0;    // 0..127
};
using VoiceChannelMap = FixedIdMap<VoiceChannel>;

// Input voice id -> output voice id of the legacy reduction.
using LegacyVoiceMap = FixedIdMap<int32_t>;

// The last value sent per channel (index 1..16; 0 unused): wheel, pressure and every controller.
// Everything starts at 0.
struct MidiSendCache
{
    std::array<int32_t, 17> wheel {};
    std::array<int32_t, 17> pressure {};
    std::array<std::array<int32_t, 17>, 128> controllers {};

    void Reset() { *this = MidiSendCache(); }
};

// A short ascending (or ordered) list of voice ids.
struct VoiceIdList
{
    static constexpr int kCapacity = 2 * OstinelFrame::kMaxVoices;
    std::array<int32_t, kCapacity> ids {};
    int count = 0;

    void Add (int id)
    {
        if (count < kCapacity)
            ids[(size_t) count++] = id;
    }
    bool Contains (int id) const;
    void Remove (int id);
    void SortAscending();
};

struct LegatoPair
{
    int32_t newId = 0;
    int32_t oldId = 0;
};

struct LegatoPairs
{
    std::array<LegatoPair, OstinelFrame::kMaxVoices> pairs {};
    int count = 0;
};

// One (controller number, descriptor) pair; used when the number is above 0 and the descriptor is set.
struct MappedController
{
    int number = 0;
    const ModulationDesc* descriptor = nullptr;
};

// 7-bit value of a descriptor result in 0..1: floor(v * 127 + 0.5) limited to lowest..127.
int SevenBitValue (float v, int lowest);

// Appends what changed from previous to current to output, all at sample position 0. Pressure mode:
// 0 none, 1 channel pressure, 2 polyphonic aftertouch. The legacy channel serves when neither MPE
// nor multi-channel is on. Null descriptors (and pressure and brightness of kind NONE) are not used;
// a null cache sends wheel, pressure and controllers every block.
void EncodeFrameToMidi (const OstinelFrame& current, const OstinelFrame& previous, VoiceChannelMap& voiceMap,
                        int bendRange, int maxLegatoDistance, int pressureMode, juce::MidiBuffer& output, bool mpe,
                        bool multiChannel, int legacyChannel, double sampleRate, int blockLength, float beat,
                        const ModulationDesc* velocity, const ModulationDesc* pressure,
                        const ModulationDesc* brightness, const ModulationDesc* pitchOffset,
                        const ModulationDesc* releaseVelocity, int controller1, const ModulationDesc* descriptor1,
                        int controller2, const ModulationDesc* descriptor2, int controller3,
                        const ModulationDesc* descriptor3, int controller4, const ModulationDesc* descriptor4,
                        MidiSendCache* cache);

// Splits the voices of two frames into ended ids (ascending), legato pairs {new, old} (the smallest
// distance first) and started ids (ascending). Only connected new voices pair, at a rounded distance
// of 1..maxDistance.
void PairFrameVoices (const OstinelFrame& current, const OstinelFrame& previous, VoiceIdList& ended,
                      LegatoPairs& pairs, VoiceIdList& started, int maxDistance);

// Channel string + 2 for strings 0..5 when free, else the highest free channel of 9..2; 0 when all
// eight are in use.
int AllocateVoiceChannel (const VoiceChannelMap& voiceMap, int stringIndex);

// Turns gliding voices into voices of a fixed note for the legacy convention: a new output voice
// (fresh id) starts whenever the note must change. An input voice that gets no output voice stays
// unmapped and is not sent.
void ReduceToLegacyFrame (const OstinelFrame& input, OstinelFrame& output, int bendRange, LegacyVoiceMap& legacyMap);
} // namespace strumvex
