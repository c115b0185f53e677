#include "modules/framework/modulation/DeepBuffer.h"

#include <algorithm>

namespace strumvex
{
DeepBuffer::DeepBuffer()
{
    block.count = 128;
}

void DeepBuffer::Reset()
{
    std::vector<int32_t> keptVoices = std::move (voices);
    keptVoices.clear();
    *this = DeepBuffer(); // copies an empty voice list: no allocation
    voices = std::move (keptVoices);
}

DeepBuffer* AudioBus::MakeDeep (const uint8_t* chainStatus)
{
    if (chainStatus == nullptr || sampleCount != 128 || layout == kStrings)
        return nullptr;
    if (DeepBuffer* existing = GetDeep())
        return existing;
    float samples[kMaxBlockSamples] {};
    GetMono (samples);
    // A bus kept from block to block reuses its buffer, so only its first deep block allocates.
    auto* buffer = dynamic_cast<DeepBuffer*> (deep.get());
    if (buffer != nullptr)
        buffer->Reset();
    else
    {
        deep = std::make_unique<DeepBuffer>();
        buffer = static_cast<DeepBuffer*> (deep.get());
    }
    std::copy_n (samples, 128, buffer->block.samples);
    std::fill (buffer->block.samples + 128, std::end (buffer->block.samples), 0.0f);
    layout = kDeep;
    sampleCount = 128;
    return static_cast<DeepBuffer*> (deep.get());
}

DeepBuffer* AudioBus::GetDeep() const
{
    return layout == kDeep ? dynamic_cast<DeepBuffer*> (deep.get()) : nullptr;
}
} // namespace strumvex
