// The polyphonic recogniser per 256-sample block at 48 kHz on its hardest frames: the onset of a six-string
// strum, where the hypothesis population grows by every newly salient note and the support tests run for
// each of them.

#include "recognition/GuitarRecognitionProcessor7.h"
#include "StrumOnset.h"

namespace
{
using namespace strumvex;

void PolyRecogniserBlock (benchmark::State& state)
{
    GuitarRecognitionProcessor7 recogniser (StringTuning(), (int) strumRate);
    recogniser.SetTrackingParameters ((int) state.range (0), (int) state.range (0));
    RunStrumBlocks (state, recogniser);
}

} // namespace

BENCHMARK (PolyRecogniserBlock)->Arg (0)->Arg (2);
