#pragma once
// The face of a processor that draws none of its own (an external plug-in, a synth processor): a
// title strip with its name over a page of knobs, one per parameter, in the processor's own layout of
// four bands (horizontal strips) of groups. Thin separator lines between bands and groups are drawn
// once, into the title texture, on the first frame. A parameter's name stands under its knob across
// the whole cell, not inside the knob's square, where a long name shrank to a few pixels. Each knob works on a scratch descriptor of the
// view; a change goes to the processor, clamped to the parameter's range. Stepped parameters get no
// knob. Render thread only.
#include "modules/framework/modulation/ModulationDesc.h"
#include "screens/settings/PluginView.h"

#include <array>
#include <vector>

namespace strumvex
{
class GenericPluginView : public PluginView
{
public:
    static constexpr int maxKnobs = 32;      // list positions with a knob texture
    static constexpr int maxParameter = 100; // parameter indices the view edits
    static constexpr int bands = 4;

    GenericPluginView (ModuleAPI* api, std::shared_ptr<VSTHostProcessor> processor, int host);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    void DrawParameters (const Sprite& area, MouseState& mouse);
    void LayOutParameters (const Sprite& area, int n, const std::vector<int32_t>& list, MouseState& mouse);
    void LayOutBand (const std::vector<int32_t>& list, int from, int to, const Sprite& band, MouseState& mouse);
    // The cell at list position k shows its parameter with knob and name textures k.
    void DrawParameterCell (const Sprite& cell, int parameter, MouseState& mouse, int position);
    // Answers whether the knob changed the value (then in value).
    bool DrawKnob (const Sprite& sprite, int parameter, float& value, int position, MouseState& mouse);

    Texture* GetTitleTexture() const { return title; }
    Texture* GetKnobTexture (int position) const { return knobs[(size_t) position]; }
    Texture* GetNameTexture (int position) const { return names[(size_t) position]; }

private:
    // A separator along a strip: from its left end to its right end, or its top to its bottom.
    void separator (const Sprite& strip, bool horizontal);

    std::array<Texture*, maxKnobs> knobs {};
    std::array<Texture*, maxKnobs> names {};
    Texture* title;
    Texture* background;
    std::array<ModulationDesc, maxParameter> scratch;   // what each knob edits
    std::array<ModulationDesc, maxParameter> drawnFrom; // what each knob texture was last drawn from
    std::vector<int32_t> layout;
    bool drawingFirstFrame = false;
};
} // namespace strumvex
