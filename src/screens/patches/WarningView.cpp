/*
 * Draws modal messages from prepared textures: a panel, three text lines and buttons. Constructors
 * create the textures once, SetTexts refills the lines, and _Draw paints everything and polls the
 * buttons in the same pass, returning false when the dialog should close. SaveWarningView builds
 * its base without a button, uses the base _Draw as a backdrop and adds three buttons of its own.
 * What its second button and an optional save do is passed in as functions, so the clearing,
 * loading and quitting questions share one _Draw.
 */
#include "screens/patches/WarningView.h"

#include "screens/WriteAccessWarningView.h"

namespace strumvex
{
namespace
{
// The lines' places in the dialog's box, top to bottom.
constexpr float lineTops[3] = { 0.10f, 0.35f, 0.60f };
} // namespace

WarningView::WarningView (ModuleAPI* api, RenderComponentInterface* renderLoop, std::string text)
    : WarningView (api, renderLoop, std::move (text), "OK")
{
}

// The parameter text is moved from here, so the body must read the member message instead.
WarningView::WarningView (ModuleAPI* api, RenderComponentInterface* renderLoop, std::string text, const char* buttonLabel)
    : View (api, 1), loop (renderLoop), message (std::move (text))
{
    ModuleAPI& own = *GetAPI();
    panel = own.CreateTexture (1);
    panel->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (0xee111111));
    for (Texture*& line : lines)
        line = own.CreateTexture (1);
    // A null label leaves button null, which _Draw tests before drawing it.
    button = buttonLabel != nullptr ? own.CreateButtonTexture (buttonLabel) : nullptr;
    SetTexts (message, {}, {});
}

void WarningView::SetTexts (const std::string& first, const std::string& second, const std::string& third)
{
    writeLines (first, second, third, 4);
}

void WarningView::writeLines (const std::string& first, const std::string& second, const std::string& third, int alignment)
{
    const std::string* texts[3] = { &first, &second, &third };
    for (int i = 0; i < 3; ++i)
    {
        // Clearing first keeps the previous text from showing through when SetTexts is called
        // again, and blanks the line for an empty text.
        lines[i]->Clear();
        DrawList& layer = lines[i]->GetLayer (0);
        layer.SetColor (ColorGrey (0.8f));
        if (! texts[i]->empty())
            layer.Text (texts[i]->c_str(), 0.0f, 0.0f, 1.0f, 1.0f, alignment, 1);
    }
}

void WarningView::drawLines (const Sprite& box)
{
    for (int i = 0; i < 3; ++i)
        DrawTexture (box.At (0.05f, lineTops[i], 0.9f, 0.25f), lines[i]);
}

bool WarningView::drawButton (const Sprite& sprite, Texture* texture, const MouseState& mouse)
{
    // The hover light goes on a copy, so the caller's sprite stays unchanged.
    Sprite lit = sprite;
    const bool over = mouse.Over (sprite);
    lit.meter = over ? 1.0f : 0.0f;
    DrawTexture (lit, texture);
    return over && mouse.Click();
}

bool WarningView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState&)
{
    AddPointerLight (*GetAPI(), mouse, 0.25f, 0.1f);
    DrawTexture (area, panel);
    const Sprite box = area.FitAspect (1.0f).FitAspect (2.5f);
    drawLines (box);
    if (button != nullptr && drawButton (box.At (0.4f, 0.8f, 0.2f, 0.1f), button, mouse))
        return false;
    return true;
}

//==============================================================================
SaveWarningView::SaveWarningView (ModuleAPI* api, RenderComponentInterface* renderLoop)
    : SaveWarningView (api, renderLoop, questionText, "Clear",
                       [] (ModuleAPI& own) { own.QueuePatchCommand (0, commandClearPatch, {}); })
{
}

// The base gets an empty message and no button; the question is shown through SetTexts. The
// pointer questionAsked is kept, not its text, so it must outlive the dialog, as the class's
// constants do. proceed is called without a check and must not be empty, while an empty save has a
// meaning of its own in _Draw.
SaveWarningView::SaveWarningView (ModuleAPI* api, RenderComponentInterface* renderLoop, const char* questionAsked,
                                  const char* proceedLabel, std::function<void (ModuleAPI&)> proceedAction,
                                  std::function<void (ModuleAPI&)> saveAction)
    : WarningView (api, renderLoop, {}, nullptr), question (questionAsked), proceed (std::move (proceedAction)),
      save (std::move (saveAction))
{
    saveButton = GetAPI()->CreateButtonTexture ("Save");
    clearButton = GetAPI()->CreateButtonTexture (proceedLabel);
    cancelButton = GetAPI()->CreateButtonTexture ("Cancel");
    SetTexts (questionAsked, {}, {});
}

SaveWarningView* SaveWarningView::BeforeLoading (ModuleAPI* api, RenderComponentInterface* renderLoop, const std::string& patch)
{
    // The lambdas capture patch by value, since they run on a later click, when the caller's
    // string may be gone. The dialog is allocated here and handed over as a raw pointer.
    return new SaveWarningView (
        api, renderLoop, loadingQuestionText, "Load",
        [patch] (ModuleAPI& own) { own.QueuePatchCommand (0, commandLoadPatch, patch); },
        [patch] (ModuleAPI& own) { own.QueuePatchCommand (0, commandSaveThenLoadPatch, patch); });
}

SaveWarningView* SaveWarningView::BeforeQuitting (ModuleAPI* api, RenderComponentInterface* renderLoop, std::function<void()> quit)
{
    // No save action is passed, so "Save" leaves the question open and quitting still takes a
    // click on "Quit". An empty quit merely closes the dialog.
    return new SaveWarningView (api, renderLoop, quittingQuestionText, "Quit",
                                [quit = std::move (quit)] (ModuleAPI&) { if (quit) quit(); });
}

bool SaveWarningView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    SetColor (Color (0xff205d20));
    // Drawn first so that the buttons lie on top of the panel. The result can be ignored: without
    // a base button it is true.
    WarningView::_Draw (area, mouse, keys);
    if (drawButton (area.At (0.3f, 0.55f, 0.2f, 0.1f), saveButton, mouse))
    {
        // Without a save action control falls through to the other buttons, and the dialog stays
        // unless one of them is clicked.
        if (! save)
            GetAPI()->QueuePatchCommand (0, commandSavePatch, {});
        else
        {
            save (*GetAPI());
            return false;
        }
    }
    if (drawButton (area.At (0.5f, 0.55f, 0.2f, 0.1f), clearButton, mouse))
    {
        proceed (*GetAPI());
        return false;
    }
    // Cancel queues nothing; its click becomes the false that closes the dialog.
    return ! drawButton (area.At (0.7f, 0.55f, 0.2f, 0.1f), cancelButton, mouse);
}
} // namespace strumvex
