#include "recognition/RecognitionProcessor.h"

namespace strumvex
{

RecognitionProcessor::~RecognitionProcessor() = default;

} // namespace strumvex
