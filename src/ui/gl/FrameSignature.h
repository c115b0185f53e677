#pragma once
// What one frame hands to the programs (the surface, the draw calls, the staged vertices), kept from
// one frame to the next so that a frame that would put the same pixels on screen as the one before
// it can show that one again instead of drawing it. Render thread only.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace strumvex
{
class FrameSignature
{
public:
    // Starts this frame's signature.
    void Begin() { current.clear(); }
    void Add (const void* data, size_t bytes);
    // Plain values only, one at a time (a structure's padding would make equal frames differ).
    template <typename T>
    void Add (T value)
    {
        static_assert (std::is_arithmetic_v<T>);
        Add (&value, sizeof value);
    }
    // Whether this frame's signature equals the previous frame's; this one is kept for the next.
    bool Finish();
    // The next frame counts as changed whatever it holds (a new surface, a frame left undrawn).
    void Forget() { known = false; }

private:
    std::vector<uint8_t> previous, current;
    bool known = false;
};
} // namespace strumvex
