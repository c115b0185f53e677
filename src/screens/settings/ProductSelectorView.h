#pragma once
// The tracker choice of the preferences: the instrument tiles of the terms screen (with the networked
// tracker while networking is on); a click loads that tracker into the current patch and closes the
// screen. Render thread only.
#include "ui/View.h"

#include <array>

namespace strumvex
{
class RenderComponentInterface;

class ProductSelectorView : public View
{
public:
    // clang-format off
    static constexpr const char* introductionText
        = "This app can load STRUMVEX, LOWVANE, ARCVANE/BOWVANE or STRUMVEX HEX trackers. These will listen to your playing, "
          "recognize notes, chords and expressions, in real time, from either a standard jack or a hex-pickup system.";
    // clang-format on

    ProductSelectorView (ModuleAPI* api, RenderComponentInterface* loop);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

private:
    int hoveredTracker = 0;
    Texture* backdrop;
    Texture* introduction;
    Texture* caption;
    Texture* question;
    std::array<Texture*, 5> tiles {};
};
} // namespace strumvex
