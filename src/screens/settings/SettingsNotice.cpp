/*
 * Creates the view that shows a text to the user. MakeNotice asks the maker set through
 * SetNoticeMaker and falls back to SettingsNoticeView, which renders its text once and stays until
 * a click.
 */
#include "screens/settings/SettingsNotice.h"

#include "screens/WriteAccessWarningView.h"

namespace strumvex
{
namespace
{
// A function static is built on first call, so a maker can be set during static initialisation
// too.
NoticeMaker& noticeMaker()
{
    static NoticeMaker maker;
    return maker;
}
} // namespace

void SetNoticeMaker (NoticeMaker maker)
{
    noticeMaker() = std::move (maker);
}

View* MakeNotice (ModuleAPI* api, RenderComponentInterface* loop, const std::string& text)
{
    // An empty std::function tests false, which is how the plain notice comes back.
    if (noticeMaker())
        return noticeMaker() (api, loop, text);
    return new SettingsNoticeView (api, text);
}

SettingsNoticeView::SettingsNoticeView (ModuleAPI* api, const std::string& noticeText) : View (api, 1), text (noticeText)
{
    ModuleAPI& own = *GetAPI();
    backdrop = CreateBackdrop (own);
    message = own.CreateTexture (1);
    message->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, 0.1f);
    message->DrawText (text, { 0.05f, 0.1f, 0.9f, 0.8f }, 0.9f, 5, 1);
}

bool SettingsNoticeView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState&)
{
    AddPointerLight (*GetAPI(), mouse);
    SetColor (Color (0xff205d20));
    DrawTexture (area, backdrop);
    DrawTexture (area.FitAspect (4.0f).Scale (0.6f), message);
    return ! mouse.Click();
}
} // namespace strumvex
