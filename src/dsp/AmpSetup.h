#pragma once
// The tube pre-amp of one channel: a 60 Hz order-2 Butterworth high-pass at the engine rate, up-
// sampling by two, the triode stage at the doubled rate (in doubles), a 17 kHz order-3 Butterworth
// low-pass at the doubled rate against aliasing, keeping every second sample, and the passive tone
// stack (250k, 1M, 25k, 45k; 250p, 20n, 20n; coefficients worked out in double precision) at the
// engine rate. All stages but the triode work in 32-bit floats. Filter memories carry over from block to block; only a new setup clears them.
//
// Plain numeric code: the setup allocates nothing (it is one object); Process and the tone setters
// allocate nothing. A setup belongs to one thread.
#include "dsp/ButterworthFilter.h"
#include "dsp/PassiveToneStack.h"
#include "dsp/PolynomialOversampler.h"
#include "dsp/TriodeStage.h"

namespace strumvex
{
class AmpSetup
{
public:
    static constexpr int kMaxBlock = 256;
    static constexpr double kHighPassHz = 60.0;
    static constexpr double kLowPassHz = 17000.0;
    static constexpr PassiveToneStack::Components kToneStack { 250e3f, 1e6f, 25e3f, 45e3f, 250e-12f, 20e-9f, 20e-9f };

    // A positive engine rate in Hz.
    explicit AmpSetup (int sampleRate);

    // n samples (at most kMaxBlock; more are not processed) from in to out; 0 does nothing.
    void Process (const float* in, float* out, int n);

    // Tone positions, each clamped to [0, 1]; the tone stack's coefficients follow at once.
    void SetLow (float v);
    void SetMiddle (float v);
    void SetHigh (float v);
    const PassiveToneStack& GetToneStack() const { return toneStack; }
    const ButterworthFilter& GetLowPass() const { return lowPass; }
    int GetSampleRate() const { return rate; }

private:
    int rate;
    ButterworthFilter highPass;
    PolynomialOversampler oversampler;
    TriodeStage triode;
    ButterworthFilter lowPass;
    PassiveToneStack toneStack;
    float up[2 * kMaxBlock] {};
};
} // namespace strumvex
