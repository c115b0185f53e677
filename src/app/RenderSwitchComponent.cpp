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
}

RenderSwitchComponent::~RenderSwitchComponent()
{
    textEditor.removeListener (this);
}

void RenderSwitchComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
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
