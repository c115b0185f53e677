#pragma once
// Faces flowing from left to right and wrapping at the right edge of the view, rows without limit; it
// also works out the smallest number of rows (1.0 to 4.0 in steps of 0.1) at which every face fits.
// With the extra face it shows the MIDI control module (host 32) right after the first module.
// Render thread only.
#include "screens/rack/Layouter.h"

namespace strumvex
{
class AdaptiveLayouter : public Layouter
{
public:
    static constexpr int extraHost = 32;

    using Layouter::Layouter;

    float PreferredRows (const LayoutFrame& frame) override;
    bool Place (const LayoutFrame& frame) override;

private:
    struct Flow
    {
        float cursor = 0.0f;
        int row = 0;
        int flag = 0;
    };

    bool TryFlowNode (const PatchGraphNode& node, const LayoutFrame& frame, const Sprite& strip, float rows, Flow& flow, int depth);
    bool TryFlowFace (const Sprite& strip, const PluginSlotRecord& record, const LayoutFrame& frame, float rows, Flow& flow);
    void FlowNode (const PatchGraphNode& node, const LayoutFrame& frame, Flow& flow, int depth);
    Sprite FlowFace (const PluginSlotRecord& record, const LayoutFrame& frame, Flow& flow);
    void DrawExtraFace (const LayoutFrame& frame, Flow& flow, CanvasColor colour);

    std::unique_ptr<View> extraView;
};
} // namespace strumvex
