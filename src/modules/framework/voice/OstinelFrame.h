#pragma once
// The frame of live voices that flows from module to module once per processing step.
//
// Audio thread: frames are built, merged and copied on the audio thread and on tracker worker threads.
// All voice storage is inside the frame (16 fixed slots, fixed rings and partial arrays), so no voice
// operation allocates or locks. Only two things can allocate: the controller list when it grows past
// its capacity (copy-assigning into a kept frame reuses the destination's storage), and the caller's
// touchedIds list in MergeFrame / MergeVoice, which the caller reserves (16 is enough).
#include <cstdint>
#include <utility>
#include <vector>

namespace juce
{
class AudioPlayHead;
}

namespace strumvex
{
// One harmonic of a voice.
struct Partial
{
    double frequency = 0.0;         // k times the fundamental for harmonic k
    float smoothedAmplitude = 0.0f; // rises by a limited factor per update, falls at once; the level uses it
    float amplitude = 0.0f;         // newest measurement; the brightness uses it
};

inline constexpr int kNumPartials = 11;

// The last 20 values of one quantity. Pushing advances head first and stores at the new head, so the
// newest value is entries[head] and the k-th older one entries[(head - k + 20) % 20].
struct HistoryRing
{
    static constexpr int kSize = 20;

    float entries[kSize] {};
    int32_t head = 0;

    void Push (float value)
    {
        head = (head + 1) % kSize;
        entries[head] = value;
    }
    void PushRepeated (float value, int times)
    {
        for (int i = 0; i < times; ++i)
            Push (value);
    }
    float Newest() const { return entries[(head + kSize) % kSize]; }
    float Older (int k) const { return entries[((head - k) % kSize + kSize) % kSize]; }
    void SetNewest (float value) { entries[(head + kSize) % kSize] = value; }
};

// A (controller number, value) pair as it arrived in the block.
using ControllerChange = std::pair<int32_t, int32_t>;

class OstinelFrame
{
public:
    static constexpr int kMaxVoices = 16;
    static constexpr int kMaxAddedVoices = 8; // AddVoice never lets a frame grow beyond this

    class Voice
    {
    public:
        Voice() = default;
        // A started voice: age 1, every ring filled with its first value (no clamping here).
        Voice (int id, int note, float pitch, float level, float brightness, bool connected, int stringIndex);

        int32_t Age() const { return age; }

        // One step of a continuing voice; pitch and level are clamped (a NaN becomes 1).
        void Update (float sourcePitch, float pitch, float level, float brightness);
        // One step from newly measured partials. From the tenth update on, each smoothed amplitude may rise
        // by at most riseFactor per step and the brightness can only fall.
        void UpdateFromPartials (float pitch, float level, const Partial newPartials[kNumPartials], float riseFactor);
        // Restarts the voice in place as a new note under a fresh id from NextVoiceId(); partials may be null.
        void Retrigger (float pitch, float level, const Partial* newPartials);
        void SetPartials (const Partial newPartials[kNumPartials]);

        // Overwrite the newest entry without pushing or clamping.
        void SetPitch (float pitch) { pitchHistory.SetNewest (pitch); }
        void SetLevel (float level) { levelHistory.SetNewest (level); }
        void SetBrightness (float brightness) { brightnessHistory.SetNewest (brightness); }

        float GetPitch() const { return pitchHistory.Newest(); }
        float GetNewestLevel() const { return levelHistory.Newest(); }
        float GetNewestBrightness() const { return brightnessHistory.Newest(); }

        float GetLevel() const;      // from the smoothed amplitudes
        float GetBrightness() const; // from the newest amplitudes
        float GetAgeMs (float durationInMs) const { return (float) age * durationInMs; }
        bool IsOlderThan (int ms, float durationInMs) const { return (float) age * durationInMs > (float) ms; }
        bool HasPartialNear (double frequency, double tolerance) const;

        int32_t age = 0;          // updates received; 0 right after AddVoice
        int32_t stringIndex = -1; // 0 to 5, -1 when unknown
        float sourcePitch = 0.0f; // pitch as the tracker last measured it, before any transformation
        int32_t id = 0;           // identity across the frames of one stream
        int32_t note = 0;         // MIDI note the voice started on
        uint8_t connected = 0;    // 1: continues a previous note legato
        float startLevel = 0.0f;
        HistoryRing pitchHistory; // clamped to 1..127 by the update operations
        HistoryRing levelHistory; // clamped to 1..1000 by the update operations
        HistoryRing brightnessHistory;
        HistoryRing auxHistory; // kept and copied, never read
        Partial partials[kNumPartials];

    private:
        void PushStep (float pitch, float level, float brightness);
    };

    // The released voices that a voice-state update hands back: the same pair a frame begins with.
    struct VoiceVector
    {
        int32_t numVoices = 0;
        Voice voices[kMaxVoices];
    };

    OstinelFrame() = default;

    // Appends a new voice (age 0, pitch = note, brightness 0.5). Refused (false, frame unchanged) for a
    // string outside -1..5, a note outside 2..127, a level outside (0, 10000] or a frame of 8 voices.
    bool AddVoice (int id, int stringIndex, int note, float level, bool connected);
    // Folds the voices of another frame into this one: voices new in the source (age 1) are added, every
    // voice found in both takes one step from the source's newest values; their ids go to touchedIds.
    void MergeFrame (const OstinelFrame& source, std::vector<int>& touchedIds);
    void MergeVoice (const Voice& source, std::vector<int>& touchedIds);
    void RemoveVoicesNotIn (const std::vector<int>& ids);
    void AgeVoices();
    // Empties the frame and resets all 16 slots; the other fields stay.
    void Clear();
    // Removes the voice in that slot; the voices after it move down one place.
    void RemoveVoiceAt (int slot);
    // Takes the other frame's play head and (unless it is this frame) a copy of its controllers.
    void CopyControllersFrom (const OstinelFrame& other);
    // Assignment for the other frame's voices in use: they and every field besides the voice slots are
    // copied, the slots past them keep what they held. Nothing reads a slot past numVoices (AddVoice writes
    // one whole), so the frame is the copy in all that is read, for the cost of the voices in use alone.
    void AssignLiveVoices (const OstinelFrame& other);

    Voice* GetVoiceById (int id);
    const Voice* GetVoiceById (int id) const;
    Voice* GetVoiceOnString (int stringIndex);
    const Voice* GetVoiceOnString (int stringIndex) const;
    // Only voices less than 48 semitones away count.
    Voice* GetVoiceNearestPitch (float pitch);
    const Voice* GetVoiceNearestPitch (float pitch) const;
    Voice* GetHighestVoice();
    const Voice* GetHighestVoice() const;
    Voice* GetLowestVoice();
    const Voice* GetLowestVoice() const;
    Voice* GetOldestVoice();
    const Voice* GetOldestVoice() const;
    // On equal age the later voice wins.
    Voice* GetNewestVoice();
    const Voice* GetNewestVoice() const;
    bool HasVoiceInPitchRange (float low, float high) const;
    bool HasNote (int note) const;

    int32_t numVoices = 0;
    Voice voices[kMaxVoices];
    int32_t flags = 0;          // free for producing modules; only copied here
    int32_t programChange = -1; // -1: none
    std::vector<ControllerChange> controllers;
    float durationInMs = 0.0f;               // time between successive frames of this stream
    juce::AudioPlayHead* playHead = nullptr; // the host's play head for this block; not owned
    // The gains of harmonics 1 to 11 (entry 0 unused), which the Harmonics module writes.
    float harmonicGains[12] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    float pitchShift = 1.0f; // semitones, which the Whammy writes

    // Values that frames carry and copy but that nothing reads.
    struct Reserved
    {
        uint64_t a = 0;
        uint8_t b[32] {};
        float c[4] { 1.0f, 0.0f, 0.0f, 0.0f };
        uint64_t f = 0;
        float g = 10.0f;
        float h = 0.1f;
        float i = 100.0f;
        uint8_t j[16] {};
        float k = 1.0f;
        uint8_t l = 0;
        float m[12] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        uint64_t n = 0;
    } reserved;

private:
    void AddIfNew (const Voice& source); // a voice new in its source (age 1) and missing here
    void StepFromSource (Voice& voice, const Voice& source);
};

// The process-wide voice id counter for voices that modules create themselves: the first call gives
// 1001, every call (also one whose voice is then refused) takes the next number. Any thread; lock-free.
int32_t NextVoiceId();
} // namespace strumvex
