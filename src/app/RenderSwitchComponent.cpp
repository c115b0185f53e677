#include "app/RenderSwitchComponent.h"

#include "app/PatchCommands.h"
#include "app/StrumvexInterface.h"

namespace strumvex
{
RenderSwitchComponent::RenderSwitchComponent (StrumvexInterface& strumvexInterface) : ui (strumvexInterface)
{
    addAndMakeVisible (textEditor); // never given a size: it only receives typed text
    textEditor.setMultiLine (false);
    textEditor.addListener (this);
    setOpaque (true);
    setWantsKeyboardFocus (true);
    main = std::make_unique<MainComponent> (&ui.GetModuleAPI(), this);
    startTimer (100);
}

RenderSwitchComponent::~RenderSwitchComponent()
{
    stopTimer();
    auto going = std::move (server);
    if (going != nullptr)
        going->Detach();
    main.reset();
    going.reset();
    textEditor.removeListener (this);
}

void RenderSwitchComponent::DropServer()
{
    server.reset();
}

void RenderSwitchComponent::timerCallback()
{
    if (main->idle != 0)
        main->DecrementActivity();
    if (! isShowing())
        return;
    if (main->GetActivity() > 0 && server == nullptr)
    {
        server = std::make_unique<GLServer> (&ui.GetModuleAPI(), main.get(), this, &ui.displayInfo);
        server->SetSize (getWidth(), getHeight(), getWidth(), getHeight());
        server->AttachTo (*this);
        juce::Desktop::setScreenSaverEnabled (false);
        grabKeyboardFocus();
        return;
    }
    if (main->GetActivity() <= 0 && server != nullptr)
    {
        server.reset();
        repaint();
    }
}

void RenderSwitchComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (main != nullptr && main->GetActivity() <= 0)
    {
        g.setColour (juce::Colour (0xff808080));
        g.drawText ("Power saving... FARVANE sending notes...", getLocalBounds(), juce::Justification::centred, true);
    }
}

void RenderSwitchComponent::resized()
{
    if (server == nullptr)
        return;
    int w = 0, h = 0;
    if (auto* peer = getPeer())
    {
        const double scale = peer->getPlatformScaleFactor();
        w = juce::roundToInt (peer->getBounds().getWidth() * scale);
        h = juce::roundToInt (peer->getBounds().getHeight() * scale);
    }
    server->SetSize (getWidth(), getHeight(), w, h);
}

void RenderSwitchComponent::mouseMove (const juce::MouseEvent& e)
{
    main->ExchangeActivity (600);
    if (! main->AcceptsInput())
        return;
    if (mouse.dragging == 0)
    {
        const float scale = server != nullptr ? server->GetRenderScale() : 1.0f;
        mouse.mx = (int32_t) (e.position.x * scale);
        mouse.my = (int32_t) (e.position.y * scale);
    }
    main->SetIncomingMouse (mouse);
}

bool RenderSwitchComponent::keyPressed (const juce::KeyPress& key)
{
    return main->HandleKey (key);
}

bool RenderSwitchComponent::HandleShortcutKey (const juce::KeyPress& key)
{
    if (key.getModifiers().withoutMouseButtons() != juce::ModifierKeys (juce::ModifierKeys::commandModifier))
        return false;
    switch (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()))
    {
        case ',': return true;
        case 'L': ui.QueueCommand (new LoadPatchCommand ({})); return true;
        case 'N': ui.QueueCommand (new ClearPatchCommand()); return true;
        case 'Q':
            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
                mm->stopDispatchLoop();
            return true;
        case 'S': ui.QueueCommand (new SavePatchCommand ({})); return true;
        default: return false;
    }
}

void RenderSwitchComponent::ShowKeyboard (const juce::String& text)
{
    textEditor.setText (text, false);
    textEditor.grabKeyboardFocus();
    juce::String dropped[typedTextCapacity];
    while (typedText.pop (dropped, typedTextCapacity) > 0)
    {
    }
    typedText.pushDroppingOldest (text);
}

bool RenderSwitchComponent::ReadTypedText (juce::String& text)
{
    return typedText.pop (&text, 1) == 1;
}

void RenderSwitchComponent::textEditorTextChanged (juce::TextEditor& editor)
{
    typedText.pushDroppingOldest (editor.getText());
}

void RenderSwitchComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    typedText.pushDroppingOldest (editor.getText() + "\n");
    editor.clear();
    grabKeyboardFocus();
}
} // namespace strumvex
