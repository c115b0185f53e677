#include "media/MediaFileReader.h"

#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"

namespace strumvex
{
std::unique_ptr<juce::AudioFormatReader> CreateReaderFromFile (juce::AudioFormatManager& formats,
                                                               const std::string& path)
{
    ByteBuffer bytes;
    if (! LoadAppDataFile (path, bytes).empty() || bytes.size <= 1000)
        return nullptr;
    // The stream keeps its own copy, so the reader outlives this buffer.
    auto stream = std::make_unique<juce::MemoryInputStream> (bytes.data, (size_t) bytes.size, true);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
}
} // namespace strumvex
