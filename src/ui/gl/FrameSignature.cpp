/*
 * Collects a frame's bytes and compares them in full with the last frame's, so no hash collision
 * can pass for equality.
 */
#include "ui/gl/FrameSignature.h"

#include <cstring>

namespace strumvex
{
void FrameSignature::Add (const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*> (data);
    current.insert (current.end(), p, p + bytes);
}

bool FrameSignature::Finish()
{
    const bool same = known && previous.size() == current.size()
                      && (current.empty() || std::memcmp (previous.data(), current.data(), current.size()) == 0);
    // Swapping reuses both buffers; Begin then empties the older bytes.
    previous.swap (current);
    known = true;
    return same;
}
} // namespace strumvex
