#include "recognition/PeakAnalysis.h"

#include <algorithm>

namespace strumvex
{

PeakAnalysis::PeakAnalysis()
{
    std::fill(std::begin(candidateScore), std::end(candidateScore), 0.0f);
    std::fill(std::begin(partialSum), std::end(partialSum), 0.0f);
    std::fill(std::begin(onsetHeld), std::end(onsetHeld), 0.0f);
    peaks.reserve(maxPeaks);
    leftEdges.reserve(maxPeaks);
    rightEdges.reserve(maxPeaks);
}

} // namespace strumvex
