#pragma once
// The dialogs of the screens: a dark panel over the window with up to three lines of text in a box in
// its middle and a button below them. WarningView shows an alert and closes on its "OK" button only
// (clicks elsewhere do nothing); SaveWarningView asks whether to save the patch before a new one
// clears it, another patch replaces it or the program quits. Escape closes either. Render thread only.
#include "ui/View.h"

#include <functional>
#include <string>

namespace strumvex
{
class RenderComponentInterface;

class WarningView : public View
{
public:
    WarningView (ModuleAPI* api, RenderComponentInterface* loop, std::string message);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // Redraws the three lines, top to bottom; an empty text leaves its line blank.
    void SetTexts (const std::string& first, const std::string& second, const std::string& third);

    const std::string& GetMessage() const { return message; }
    RenderComponentInterface* GetLoop() const { return loop; }

protected:
    // buttonLabel null makes a dialog without the button.
    WarningView (ModuleAPI* api, RenderComponentInterface* loop, std::string message, const char* buttonLabel);

    void drawLines (const Sprite& box);
    // Draws the button lit while the pointer is over it; true when this frame clicks it.
    bool drawButton (const Sprite& sprite, Texture* texture, const MouseState& mouse);
    // The lines' texts, in the grey of the dialogs, placed by the text alignment given.
    void writeLines (const std::string& first, const std::string& second, const std::string& third, int alignment);

    RenderComponentInterface* loop;
    Texture* panel;
    Texture* lines[3];
    Texture* button; // null for none
    std::string message;
};

// "Save patch before clearing?": "Save" queues the save and stays open, the second button ("Clear")
// queues the clearing of the patch and closes, "Cancel" (or Escape) closes and changes nothing. The
// same question guards loading another patch and quitting, with its own wording and second button;
// before loading, "Save" saves and then loads (nothing is loaded when the save is cancelled).
class SaveWarningView : public WarningView
{
public:
    static constexpr const char* questionText = "Save patch before clearing?";
    static constexpr const char* loadingQuestionText = "Save patch before loading?";
    static constexpr const char* quittingQuestionText = "Save patch before quitting?";

    SaveWarningView (ModuleAPI* api, RenderComponentInterface* loop);
    // Asks before the patch of that name or step ("+1", "-1") is loaded ("Load"; "Save" saves first).
    static SaveWarningView* BeforeLoading (ModuleAPI* api, RenderComponentInterface* loop, const std::string& patch);
    // Asks before quitting ("Quit" runs quit, on the render thread).
    static SaveWarningView* BeforeQuitting (ModuleAPI* api, RenderComponentInterface* loop, std::function<void()> quit);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    const char* GetQuestion() const { return question; }

private:
    // save null: "Save" queues the save and the question stays; otherwise "Save" runs it and closes.
    SaveWarningView (ModuleAPI* api, RenderComponentInterface* loop, const char* question, const char* proceedLabel,
                     std::function<void (ModuleAPI&)> proceed, std::function<void (ModuleAPI&)> save = nullptr);

    const char* question;
    Texture* saveButton;
    Texture* clearButton; // the second button, whatever it proceeds to
    Texture* cancelButton;
    std::function<void (ModuleAPI&)> proceed;
    std::function<void (ModuleAPI&)> save;
};
} // namespace strumvex
