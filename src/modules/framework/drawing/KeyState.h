#pragma once
// The keys pressed during one frame, in the order they came. The render component fills it once per
// frame beside the MouseState; views and modules that take typed keys walk the list, and nothing
// removes entries. Header-only, so that user code modules can use it without linking the host.
#include <cstdint>
#include <vector>

namespace strumvex
{
namespace Keys
{
struct KeyPress
{
    int32_t keyCode = 0;   // the character for printable keys; 27 Escape, 13 Enter, 8 Backspace
    int32_t modifiers = 0; // 0 without modifiers; the low three bits are the keyboard modifiers
    int32_t extra = 0;
};
} // namespace Keys

struct KeyState
{
    std::vector<Keys::KeyPress> presses;

    // Escape without modifiers closes the current view.
    bool HasPlainEscape() const
    {
        for (const auto& k : presses)
            if (k.keyCode == 27 && k.modifiers == 0)
                return true;
        return false;
    }
};
} // namespace strumvex
