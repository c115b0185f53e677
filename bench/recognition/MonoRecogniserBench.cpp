// The monophonic recogniser per 256-sample block at 48 kHz on its hardest frames: the onset of a six-string
// strum, where every note's evidence rises at once and the filter evaluates its re-attack alternatives.

#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "StrumOnset.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace strumvex;

void MonoRecogniserBlock (benchmark::State& state)
{
    GuitarMonoRecognitionProcessor recogniser (10, strumRate);
    recogniser.SetTrackingParameters ((int) state.range (0), (int) state.range (0));
    RunStrumBlocks (state, recogniser);
}

} // namespace

BENCHMARK (MonoRecogniserBlock)->Arg (2)->Arg (0);
