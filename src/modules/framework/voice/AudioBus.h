#pragma once
// The block of audio handed to module audio operations beside the voice frame.
//
// Audio thread: the conversions (MakeMono, MakeStereo, MakeStrings, GetMono), Clear, FadeIn and
// ApplyGain run on the audio thread or a module worker thread. Each buffer is allocated the first time
// its layout is asked for and then kept for the life of the bus, so after the first block they neither
// allocate nor lock. Owners that cannot afford even that first allocation call the Make operations once
// while preparing. A bus is used by one processing call at a time.
#include <cstdint>
#include <memory>
#include <vector>

namespace strumvex
{
inline constexpr int kMaxBlockSamples = 256;

struct MonoBlock
{
    int32_t count = 0;
    float samples[kMaxBlockSamples] {};
};

// The engine's output block has the same layout.
struct StereoBlock
{
    int32_t count = 0;
    float left[kMaxBlockSamples] {};
    float right[kMaxBlockSamples] {};
};

// The strings layout: eight channels in four stereo blocks (channel c is block c / 2, left for even c,
// right for odd c). Strings 0 to 5 use channels 0 to 5; 6 and 7 are spare. Beside the audio it carries
// the per-string pitch-shift and gain requests that modules add to and the output stage carries out.
struct HexAudioBlock
{
    static constexpr int kNumChannels = 8;

    int32_t frames = 0; // samples per channel, at most 256
    StereoBlock channels[4];
    float stringNotes[kNumChannels] {}; // tracked note per channel for the output stage's shifters
    uint8_t shiftPending = 0;           // a module asks the output stage to shift or re-gain this block
    float masterGain = 1.0f;
    float globalShift = 0.0f; // semitones added to every channel's shift
    float channelGains[kNumChannels] {};
    float channelShifts[kNumChannels] {};

    float* Channel (int c) { return (c & 1) == 0 ? channels[c / 2].left : channels[c / 2].right; }
    const float* Channel (int c) const { return (c & 1) == 0 ? channels[c / 2].left : channels[c / 2].right; }

    // Silence and neutral requests; frames, the block counts and shiftPending stay.
    void Clear();
    // Fades every channel in over its block, from 0.0001 up by a constant factor per sample, so that
    // audio resuming after a gap does not click.
    void FadeIn();
    // Fades every channel out over its block: sample k is scaled by 0.96 to the power k + 1.
    void FadeOut();
    // Scales both channels of each stereo block over that block's own count.
    void ApplyGain (float gain);
};

// What the fourth bus layout holds, destroyed with the bus through this base.
struct AbstractDeepBuffer
{
    virtual ~AbstractDeepBuffer() = default;
    virtual void Reserved() {}
};

// The deep layout itself; see modulation/DeepBuffer.h.
struct DeepBuffer;

class AudioBus
{
public:
    enum Layout : int32_t
    {
        kNone = 0,
        kMono = 1,
        kStereo = 2,
        kStrings = 3,
        kDeep = 4
    };

    AudioBus() = default;
    ~AudioBus();
    AudioBus (const AudioBus&) = delete;
    AudioBus& operator= (const AudioBus&) = delete;

    // Each returns the buffer of the asked layout holding the current audio converted, and switches
    // the layout to it.
    MonoBlock& MakeMono();
    StereoBlock& MakeStereo();
    // Strings audio is not converted from other layouts: switching to it gives a cleared block. Asking
    // again while the bus already holds strings keeps the block, with the requests modules made on it.
    HexAudioBlock& MakeStrings();

    // Silences the buffer of the current layout; a deep or no layout is left as it is.
    void Silence();

    // Writes sampleCount mono samples into out (which holds at least that many) without changing
    // the layout. A deep layout gives silence: its signal is not mixed back.
    void GetMono (float* out) const;

    // Copies this bus into destination in the same layout. A deep layout copies nothing; strings keep
    // the destination's requests when it already holds strings; none is copied as mono.
    void CopyTo (AudioBus& destination) const;

    // Turns a bus into the deep layout for a module that accepts one: only inside an output chain
    // (chainStatus given), for a 128-sample bus that does not hold strings. The buffer is made from
    // the bus's mono mix the first time; later calls return the same buffer. Null when refused.
    // Allocates when it creates the buffer, as the modules of a chain do on the audio thread.
    DeepBuffer* MakeDeep (const uint8_t* chainStatus);
    // The bus's deep buffer while it is in the deep layout, else null.
    DeepBuffer* GetDeep() const;

    int32_t layout = kNone;
    int32_t sampleCount = 0; // samples in this block; every buffer holds at most 256
    std::unique_ptr<HexAudioBlock> strings;
    std::unique_ptr<StereoBlock> stereo;
    std::unique_ptr<MonoBlock> mono;
    std::unique_ptr<AbstractDeepBuffer> deep;

private:
    int BlockLength() const; // sampleCount limited to the buffers' capacity
};

// Sums the eight channels of a strings block into out (frames samples).
void MixStringsToMono (const HexAudioBlock& block, float* out);

// The per-step factor exp(ln(target) / steps) that reaches target from 1 in steps steps: target
// itself for steps below 0.0001, exp(20) when the exponent exceeds 20, and for a factor that is not a
// normal number 0 (target 0) or 0.0001.
double DecayInXSteps (double target, double steps);
// DecayInXSteps with logTarget = ln(target) given, for callers that reuse one target's logarithm.
double DecayInXStepsFromLog (double target, double logTarget, double steps);
} // namespace strumvex
