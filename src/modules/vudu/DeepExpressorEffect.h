#pragma once
// The compiled-in effect behind the "Duru Varozadov" module: it fills a ScriptedCallbacks table and
// reshapes every tracked note from its first eight harmonics (per-harmonic gains, dynamics against
// the note's own peak, longer or shorter sustain, body against pluck, an edge drive with clipping and
// a low-pass). The residual is split at 80 Hz into a sub part and a pluck part, each with its own
// level follower, noise gate, dynamics, drive and tone low-pass.
//
// Threads. Reset, SetParameterValue, GetParameterValue and GetParameterDisplay run on the drawing or
// loading side (serialised by a mutex that the audio thread never takes). Every change there fills a
// complete set of values and, once prepared, their derived coefficients, and publishes it through a
// three-slot exchange (writer: drawing side, reader: audio thread). Prepare, BeginBlock, ProcessVoice
// and ProcessResidual run on the audio thread: BeginBlock adopts the newest complete set at the start
// of a block, so no block is computed from half of a change. They allocate nothing and never wait.
#include "modules/vudu/ScriptedEffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace strumvex
{
// About x^e for x > 0, from the exponent bits of x: for e = 0 it gives about 0.97, not 1.
double FastPow (double x, double e);

// A second-order Butterworth low-pass in transposed direct form II; outputs of magnitude below 1e-8
// are flushed to 0.
struct ButterworthLowpass
{
    struct Coefficients
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    // The cutoff is held below 0.45 of the rate, where the design stays stable.
    static Coefficients Design (double cutoff, double rate);
    double Run (const Coefficients& c, double u);

    double z1 = 0.0, z2 = 0.0;
};

class DeepExpressorEffect
{
public:
    static constexpr int kNumParameters = 15;
    static constexpr int kNumHarmonics = 8;
    static constexpr int kNumNotes = 128;
    enum Parameter : int32_t
    {
        kSustain = 0,
        kAttack = 1,
        kDynamics = 2,
        kEdge = 3,
        kPlucktone = 4,
        kFirstHarmonic = 5,
        kSubs = 13,
        kNoisegate = 14
    };

    // A complete parameter set with what is derived from it for one rate (rate 0: nothing derived).
    struct Settings
    {
        std::array<double, kNumParameters> values {};
        double outputGain = 0.5;
        int32_t rate = 0;
        double releaseStep = 0.0;
        double dynamicsExponent = 0.0, sustainExponent = 0.0;
        double makeup = 1.0, harmonicGain = 1.0, pluckGain = 1.0;
        double gateDb = 0.0, gateThreshold = 0.0, subsDb = 0.0, subsGain = 0.0;
        ButterworthLowpass::Coefficients tone;
    };

    DeepExpressorEffect();
    DeepExpressorEffect (const DeepExpressorEffect&) = delete;
    DeepExpressorEffect& operator= (const DeepExpressorEffect&) = delete;

    // Points the table's positions 0, 1 and 7 to 12 at this instance; the others stay empty.
    void Bind (ScriptedCallbacks& table);

    // Drawing and loading side.
    void Reset();
    // Stores v clamped to 0..1 for indices 0 to 14 (a value that is no number is ignored), then
    // publishes the set, derived when prepared.
    void SetParameterValue (int32_t index, double value);
    double GetParameterValue (int32_t index) const;
    void GetParameterDisplay (int32_t index, char* prefix, int32_t* number, char* unit) const;
    static const char* GetParameterName (int32_t index);

    // Audio thread.
    void Prepare (uint8_t kind, int32_t rate, int32_t bands, int32_t* attackMs, int32_t* releaseMs, double* bandQ);
    // Adopts the newest published set. overrides (null: none) holds, per parameter, a value that a
    // cable or modulation source gives this block, or NaN.
    void BeginBlock (const std::array<double, kNumParameters>* overrides);
    void ProcessVoice (uint8_t note, int32_t mode, double* bands, const double* envelopes);
    double ProcessResidual (double x, double envelope);

    // The set the audio thread processes with (audio thread, or a test between blocks).
    const Settings& Active() const { return active; }
    bool IsPrepared() const { return preparedRate.load() > 0; }

    // Derives the coefficients of a set for a rate and release time.
    static void Derive (Settings& s, int32_t rate, int32_t releaseMs);

private:
    struct Follower
    {
        double peak = 0.0, smooth = 0.0, fall = 0.0, smoothing = 0.0;
    };
    struct Note
    {
        double fade = 0.0;
        std::array<Follower, kNumHarmonics> harmonics {};
        Follower total;
        double hold = 0.0, normaliser = 0.0;
        ButterworthLowpass::Coefficients edgeCoefficients;
        ButterworthLowpass edge;
    };

    void publish();                  // drawing side, under editLock
    bool takeNewest (Settings& out); // audio thread

    // Drawing side.
    mutable std::mutex editLock;
    Settings edit;
    int back = 0;
    // The three slots: back belongs to the writer, front to the reader, the middle one's index and a
    // fresh bit sit in middle.
    std::array<Settings, 3> slots {};
    std::atomic<int> middle { 1 };
    int front = 2;
    static constexpr int kFresh = 4;

    std::atomic<int32_t> preparedRate { 0 };

    // Audio thread.
    Settings published; // the last set taken from the exchange
    Settings active;    // published, with this block's overrides, derived
    int32_t* attackTime = nullptr;
    int32_t* releaseTime = nullptr;
    int32_t rate = 0;
    int32_t bandCount = 0;
    std::array<Note, kNumNotes> notes {};
    // Residual path: crossover, followers E1..E5 and S1..S5 with their coefficients, tone low-passes.
    double crossS1 = 0.0, crossS2 = 0.0, crossK = 0.0, crossA1 = 0.0, crossA2 = 0.0, crossA3 = 0.0;
    std::array<double, 5> e {}, s {};
    double c7_5 = 0.0, c10 = 0.0, c40 = 0.0, c75 = 0.0, c80 = 0.0, c100 = 0.0;
    ButterworthLowpass toneA, toneB;
};
} // namespace strumvex
