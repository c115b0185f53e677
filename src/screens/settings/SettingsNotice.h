#pragma once
// How a settings screen tells the user something after it has closed (such as "The settings will be
// changed after restarting the application."): the view it opens for the text. The screens' common
// warning dialog takes this over where it exists (SetNoticeMaker); until then a plain notice shows the
// text and closes on a click or Escape. Render thread only.
#include "ui/View.h"

#include <functional>
#include <string>

namespace strumvex
{
class RenderComponentInterface;

using NoticeMaker = std::function<View*(ModuleAPI* api, RenderComponentInterface* loop, const std::string& text)>;
// Replaces the maker of the notices; an empty maker restores the plain notice.
void SetNoticeMaker (NoticeMaker maker);
View* MakeNotice (ModuleAPI* api, RenderComponentInterface* loop, const std::string& text);

class SettingsNoticeView : public View
{
public:
    SettingsNoticeView (ModuleAPI* api, const std::string& text);
    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;
    const std::string& GetText() const { return text; }

private:
    std::string text;
    Texture* backdrop;
    Texture* message;
};
} // namespace strumvex
