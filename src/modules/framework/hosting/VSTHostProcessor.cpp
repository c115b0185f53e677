/*
 * Sizes the default face and makes sure a processor is prepared before its first block, either
 * ahead of time or, failing that, inside the block call.
 */
#include "modules/framework/hosting/VSTHostProcessor.h"

#include "modules/framework/voice/AudioBus.h"

#include <cmath>

namespace strumvex
{
VSTHostProcessor::Apperance VSTHostProcessor::GetApperance (int, int perColumn)
{
    Apperance a;
    const int count = GetNumParameters();
    // The cast keeps the fraction for ceil: 9 parameters at 4 per column give 2.25, so width 3.
    a.width = count > 0 && perColumn > 0 ? std::ceil ((float) count / (float) perColumn) : 2.0f;
    return a;
}

void PrepareHostProcessor (VSTHostProcessor& processor, int sampleRate, int blockSize)
{
    if (sampleRate <= 0 || processor.IsPrepared())
        return;
    processor.Prepare (sampleRate, blockSize);
    processor.MarkPrepared();
}

OstinelFrame* ProcessHostBlock (VSTHostProcessor& processor, AudioBus& bus, OstinelFrame* in, const uint8_t* chainStatus,
                                int sampleRate)
{
    if (! processor.IsPrepared())
    {
        processor.Prepare (sampleRate, bus.sampleCount);
        // Marked here too, since an override of Prepare need not set the flag itself.
        processor.MarkPrepared();
    }
    OstinelFrame* frame = nullptr;
    if (in != nullptr)
    {
        frame = processor.ProcessFrame (in);
        if (frame == nullptr)
            frame = in;
    }
    return processor.Process (bus, frame, chainStatus);
}
} // namespace strumvex
