#pragma once
// A read-only console of the newest log lines in a grid of monospaced glyphs, bottom line newest.
// Verbose logging is on while it is open and off once it has closed. Any click closes it.
// Each frame it takes waiting log text into its buffer and keeps only what is on screen, so older
// text goes. Render thread only.
#include "screens/EULAView.h"
#include "ui/View.h"

#include <array>

namespace strumvex
{
class ConsoleView : public View
{
public:
    static constexpr int bufferSize = 10000;
    static constexpr int maxCharacters = bufferSize - 1;

    ConsoleView (ModuleAPI* api, int lines);
    ~ConsoleView() override;

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // Draws the newest lines bottom-up into the area; the position in the buffer where the topmost
    // drawn line starts, -1 when nothing was drawn.
    int DrawLines (const Sprite& area);
    std::string GetText() const { return std::string (buffer.data(), (size_t) length); }

private:
    Texture* panel;
    std::array<Texture*, EULAView::glyphCount> glyphs {};
    const int lines;
    std::array<char, bufferSize> buffer {};
    int length = 0;
};
} // namespace strumvex
