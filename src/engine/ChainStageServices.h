#pragma once
// The signal processors that the output stage's chains call: the per-string stretcher and the
// streaming pitch shifter (both in dsp/), and the resynthesis equaliser, which the Vudu effects provide
// through its maker.
// Audio thread: Prepare and Process allocate nothing.
#include "dsp/RubberBandPitchShifter.h"
#include "dsp/MonoStretcher.h"
#include "modules/framework/modulation/AbstractResynthEQ.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/StringTuning.h"

#include <array>
#include <cstdint>

namespace strumvex
{
} // namespace strumvex
