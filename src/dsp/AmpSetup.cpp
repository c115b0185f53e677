/*
 * Runs each block through the stages in turn, with out holding the high-passed samples until the
 * tone stack overwrites them. The setters each change one tone position.
 */
#include "dsp/AmpSetup.h"

#include <algorithm>

namespace strumvex
{
AmpSetup::AmpSetup (int sampleRate)
    : rate (std::max (sampleRate, 1)), triode (2.0 * rate), toneStack (kToneStack, (double) rate, PassiveToneStack::Precision::wide)
{
    lowPass.Design (ButterworthFilter::Kind::lowPass, 3, kLowPassHz, 2.0 * rate);
    highPass.Design (ButterworthFilter::Kind::highPass, 2, kHighPassHz, (double) rate);
}

void AmpSetup::Process (const float* in, float* out, int n)
{
    // up has room for 2 * kMaxBlock floats, which a longer block would overrun; out is left
    // untouched.
    if (n <= 0 || n > kMaxBlock)
        return;
    for (int i = 0; i < n; ++i)
        out[i] = highPass.Process (in[i]);
    oversampler.Process (out, up, n);
    for (int i = 0; i < 2 * n; ++i)
        up[i] = lowPass.Process ((float) triode.Process ((double) up[i]));
    for (int i = 0; i < n; ++i)
        out[i] = toneStack.Process (up[2 * i]);
}

void AmpSetup::SetLow (float v)
{
    // SetControls takes all three positions together, so the other two are read back and handed in
    // again.
    toneStack.SetControls (v, toneStack.GetMiddle(), toneStack.GetTreble());
}

void AmpSetup::SetMiddle (float v)
{
    toneStack.SetControls (toneStack.GetBass(), v, toneStack.GetTreble());
}

void AmpSetup::SetHigh (float v)
{
    toneStack.SetControls (toneStack.GetBass(), toneStack.GetMiddle(), v);
}
} // namespace strumvex
