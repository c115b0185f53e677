#pragma once
// Shifts the pitch of one monophonic string signal in place, block by block, without changing its
// duration: a time-domain, period-splicing shifter. Input is written into a ring of 4800 samples; a
// fractional read position advances through it at the pitch ratio and the output is interpolated
// there. When the read position runs ahead (shifting up) about one period around it is duplicated;
// when it falls behind (shifting down) one period is skipped or cut out. Where the string's pitch is
// known the period comes from it, otherwise a waveform-similarity search finds the splice points.
//
// At a shift of 0 the stretcher is a pure delay of 99 samples (100 samples of silence lie ahead of
// the read position after Prepare). Shifts are smoothed once per call (0.95 / 0.05), below 0.1
// semitones count as 0 and are limited to +-24 semitones.
//
// The ring is held by value (a true circular buffer; the logical layout is that of a ring whose
// index 0 is the oldest sample). Audio thread: Prepare and Process allocate nothing.
#include <array>
#include <cstdint>

namespace strumvex
{
class MonoStretcher
{
public:
    static constexpr int kRingLength = 4800;
    static constexpr int kMaxSplice = 2000;

    struct StretchRing
    {
        float readPosition = 0.0f;
        int32_t keepLength = 0; // whole samples kept behind the read position
        int32_t insertThreshold = 0;
        int32_t dropThreshold = 0;
        int32_t fill = 0;       // valid samples; the next one is written at this index
        uint32_t base = 0;      // physical slot of logical index 0
        int32_t searchHold = 0; // samples before the next insertion search (after one without room)

        static constexpr uint32_t kPhysical = 8192;
        std::array<float, kPhysical> samples {};

        float& operator[] (int i) { return samples[(base + (uint32_t) i) & (kPhysical - 1)]; }
        float operator[] (int i) const { return samples[(base + (uint32_t) i) & (kPhysical - 1)]; }
    };

    // Restarts the shifter for a sample rate: silent ring, keep length, thresholds from the period
    // of MIDI note 40 whatever the string. The note has no effect. The smoothed shift stays.
    void Prepare (int openNote, int sampleRate);
    // count samples in place. note: the string's current pitch as a fractional MIDI note (outside
    // 28 <= note < 127 no pitch is known); semitones: the wanted shift, up positive. After Prepare.
    void Process (float* samples, int count, float note, float semitones);
    // One sample through the ring at the pitch ratio, with the string's period in samples (0: unknown).
    static float ProcessSample (StretchRing& ring, float x, float ratio, float period);

    int GetSampleRate() const { return sampleRate; }
    float GetSmoothedShift() const { return smoothedShift; }
    const StretchRing& GetRing() const { return ring; }
    bool IsPrepared() const { return sampleRate > 0; }

private:
    int32_t sampleRate = 0;
    float smoothedShift = 0.0f;
    StretchRing ring;
};
} // namespace strumvex
