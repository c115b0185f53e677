#pragma once
// The list of a MIDI Control wheel and, for a row's wheel, the curve editor of that row beside it:
// floor and top bars, the curve with its points, a live trace of the row's input and output, and
// the buttons "Reset", "Invert" and "Latched"/"Expressive". Choosing an item keeps the view open.
// Render thread; it edits the module's render rows, which the player publishes to processing.
#include "modules/midi/MIDIControlModule.h"
#include "ui/SlotMachineSelectorView.h"

#include <array>

namespace strumvex
{
class MIDIControlModule::CCSelectorView : public SlotMachineSelectorView
{
public:
    static constexpr int kNoHandle = -2;
    static constexpr int kFloorBar = -1;
    static constexpr int kTopBar = 256;

    CCSelectorView (MIDIControlModule& module, int wheelIndex);

    // The editor box of the view's area (8 units square, 8 units from the left, centred).
    Sprite EditorBox (const Sprite& area);
    int GetActiveHandle() const { return activeHandle; }
    const std::array<PointF, 256>& GetCurvePoints() const { return curvePoints; }

protected:
    bool DrawLinked (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

private:
    void drawEditor (const Sprite& box, const MouseState& mouse);
    void dragHandle (ModulationDesc& d, float mouseY);
    void drawTrace (const Sprite& box, const ModulationDesc& d);
    void drawButtons (const Sprite& box, const MouseState& mouse, ModulationDesc& d);

    MIDIControlModule& module;
    int wheelIndex;
    Texture* background;
    Texture* grid;
    Texture* bars;
    Texture* marker;
    Texture* strip;
    Texture* resetButton;
    Texture* invertButton;
    Texture* latchedButton;
    Texture* expressiveButton;
    std::array<PointF, 256> curvePoints {};
    std::array<PointF, 16> trace {};
    int activeHandle = kNoHandle;
    int tracedVoice = 0;
    juce::Random random;
};
} // namespace strumvex
