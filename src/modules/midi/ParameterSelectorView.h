#pragma once
// The view an empty knob slot of a hosted plug-in module opens: the plug-in's parameter groups, the
// parameters of the chosen group and the 127 MIDI controllers, in three columns; and a listener on
// every parameter, so the first control the user touches in the plug-in's own editor is taken.
// Picking a parameter or a controller puts a knob into the slot and closes the view.
//
// Threads: the view runs on the render thread. parameterGestureChanged comes from the plug-in's
// editor (normally the message thread) and only stores the learned index, an atomic. The module's
// ModuleViewLink lets the view go of the plug-in's parameters (listeners removed first) when the
// module goes, before its plug-in is deleted.
#include "modules/midi/ExternalVSTModule.h"
#include "ui/ModuleViewLink.h"
#include "ui/ListView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace strumvex
{
class ExternalVSTModule::ParameterSelectorView : public ListView,
                                                 public juce::AudioProcessorParameter::Listener,
                                                 private ModuleViewLink::Client
{
public:
    ParameterSelectorView (ExternalVSTModule& module, int slot, const juce::AudioProcessorParameterGroup& group,
                           RenderComponentInterface& renderLoop, std::shared_ptr<ModuleViewLink> link);
    ~ParameterSelectorView() override;

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;
    void DrawItem (Texture* texture, int item, int column, CanvasColor colour) override;
    bool OnItemClicked (int item, int column, float x) override;
    bool DrawColumn (const Sprite& area, const MouseState& mouse, Column& column, int index) override;
    int GetNumItems (int column) override;

    int GetLearnedIndex() const { return learnedIndex.load(); }
    // A parameter's knob caption: its name asked for with 10 characters, in capitals.
    static juce::String Caption (const juce::AudioProcessorParameter& parameter);

private:
    struct Group
    {
        juce::String name;
        std::vector<juce::AudioProcessorParameter*> parameters;
    };

public:
    void parameterValueChanged (int, float) override {}
    // The editor's thread: the first control touched there is learned.
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

private:
    void ModuleGone() override;
    void releaseParameters();

    std::atomic<int> learnedIndex { -1 }; // written by the editor's thread, read by the render thread
    ExternalVSTModule& module;
    int slot;
    std::vector<Group> subgroups;
    std::vector<juce::AudioProcessorParameter*> shown;
    std::vector<juce::AudioProcessorParameter*> all;
    RenderComponentInterface& renderLoop;
    std::shared_ptr<ModuleViewLink> link;
};
} // namespace strumvex
