/*
 * Three lists built in the constructor drive the view: subgroups feeds the first column, shown
 * feeds the second and is replaced when a group is clicked, and all serves for listening and for
 * looking up a learned index. Clicks reach the module through OnItemClicked, while a control
 * touched in the plug-in's editor passes through learnedIndex and is collected in DrawColumn. The
 * lists hold plain pointers into the plug-in, so with a link the drawing runs under its lock, and
 * ModuleGone empties them.
 */
#include "modules/midi/ParameterSelectorView.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/Texture.h"

namespace strumvex
{
namespace
{
constexpr int kShowPluginWindow = 0;
} // namespace

ExternalVSTModule::ParameterSelectorView::ParameterSelectorView (ExternalVSTModule& owner, int knobSlot,
                                                                 const juce::AudioProcessorParameterGroup& group,
                                                                 RenderComponentInterface& render,
                                                                 std::shared_ptr<ModuleViewLink> viewLink)
    : ListView (&owner.API(), 3, false), module (owner), slot (knobSlot), renderLoop (render), link (std::move (viewLink))
{
    // Only direct children are walked: a parameter in a group nested deeper gets into no entry
    // here, but the recursive call that fills all still finds it.
    for (const auto* subgroup : group.getSubgroups (false))
    {
        Group copy;
        copy.name = subgroup->getName();
        for (auto* p : subgroup->getParameters (false))
            copy.parameters.push_back (p);
        subgroups.push_back (std::move (copy));
    }
    for (auto* p : group.getParameters (false))
        shown.push_back (p);
    for (auto* p : group.getParameters (true))
        all.push_back (p);
    // Listeners go on only once the link has taken this view. When Add refuses, the pointers
    // collected above are dropped, so no later draw reaches them.
    if (link == nullptr || link->Add (this))
        for (auto* p : all)
            p->addListener (this);
    else
        releaseParameters();
}

ExternalVSTModule::ParameterSelectorView::~ParameterSelectorView()
{
    // While the module is there its plug-in is too: the listeners come off its parameters.
    if (link == nullptr || link->Remove (this))
        for (auto* p : all)
            p->removeListener (this);
}

void ExternalVSTModule::ParameterSelectorView::releaseParameters()
{
    subgroups.clear();
    shown.clear();
    all.clear();
}

void ExternalVSTModule::ParameterSelectorView::ModuleGone()
{
    // The listeners come off before the lists are emptied, since all is the record of where they
    // were added.
    for (auto* p : all)
        p->removeListener (this);
    releaseParameters();
}

juce::String ExternalVSTModule::ParameterSelectorView::Caption (const juce::AudioProcessorParameter& parameter)
{
    // The 10 given to getName is a request to the plug-in; substring keeps the limit when a longer
    // name comes back.
    return parameter.getName (10).toUpperCase().substring (0, 10);
}

void ExternalVSTModule::ParameterSelectorView::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // The end of a gesture is ignored. Starts arriving between two looks of DrawColumn overwrite
    // each other, so the latest index counts.
    if (gestureIsStarting)
        learnedIndex.store (parameterIndex);
}

bool ExternalVSTModule::ParameterSelectorView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    if (link == nullptr)
        return ListView::_Draw (area, mouse, keys);
    const std::lock_guard<std::mutex> guard (link->Lock());
    return link->IsOpen() && ListView::_Draw (area, mouse, keys);
}

int ExternalVSTModule::ParameterSelectorView::GetNumItems (int column)
{
    switch (column)
    {
        // One row more than there are groups: row 0 is the learn entry, so the group at index 2
        // stands in row 3.
        case 0: return (int) subgroups.size() + 1;
        case 1: return (int) shown.size();
        case 2: return 128;
        default: return 0;
    }
}

void ExternalVSTModule::ParameterSelectorView::DrawItem (Texture* texture, int item, int column, CanvasColor)
{
    const Bounds whole { 0.0f, 0.0f, 1.0f, 1.0f };
    if (column == 0)
    {
        if (item == 0)
            texture->DrawText ("LEARN PARAMETER FROM PLUGIN EDITOR", whole, 1.0f, 1, 0);
        else if (item - 1 < (int) subgroups.size() && subgroups[(size_t) item - 1].name.isNotEmpty())
            texture->DrawText (subgroups[(size_t) item - 1].name.toStdString(), whole, 1.0f, 1, 0);
    }
    else if (column == 1 && item >= 0 && item < (int) shown.size())
    {
        const auto* p = shown[(size_t) item];
        texture->DrawText (p->getName (32).toStdString(), { 0.0f, 0.1f, 0.6f, 0.8f }, 1.0f, 1, 0);
        texture->DrawText (p->getCurrentValueAsText().toStdString(), { 0.6f, 0.1f, 0.4f, 0.8f }, 1.0f, 1, 0);
        texture->DrawRectangle ({ 0.6f, 0.1f, 0.4f, 0.8f }, 0.0f, 0.03f, 0.5f);
    }
    else if (column == 2)
        texture->DrawText (item == 0 ? std::string ("-") : "CC " + std::to_string (item), { 0.4f, 0.0f, 0.6f, 1.0f }, 1.0f, 1, 0);
}

bool ExternalVSTModule::ParameterSelectorView::OnItemClicked (int item, int column, float)
{
    if (column == 2)
    {
        if (item >= 1 && item <= 127)
            module.AssignController (slot, item);
        return false;
    }
    if (column == 1)
    {
        if (item >= 0 && item < (int) shown.size())
        {
            auto* p = shown[(size_t) item];
            module.AssignParameter (slot, p->getParameterIndex(), Caption (*p), p->getValue());
        }
        return false;
    }
    if (item == 0)
        module.API().QueuePatchCommand (module.host, kShowPluginWindow, {});
    else if (item - 1 < (int) subgroups.size())
    {
        // The cached rows of column 1 still belong to the previous group; setting them to -1 has
        // them drawn again from the new list.
        shown = subgroups[(size_t) item - 1].parameters;
        for (auto& entry : columns[1].rowCache)
            entry = -1;
    }
    return true;
}

bool ExternalVSTModule::ParameterSelectorView::DrawColumn (const Sprite& area, const MouseState& mouse, Column& column, int index)
{
    if (renderLoop.GetFrameNumber() % 100 == 99)
    {
        // Reading and clearing in one step means an index is handled once, and a gesture that
        // starts just afterwards is not wiped out.
        const int learned = learnedIndex.exchange (-1);
        if (learned >= 0)
        {
            // Taken from the plug-in's editor: an index past the parameters is dropped, and the
            // view closes either way.
            if (learned < (int) all.size())
                for (auto* p : all)
                    if (p->getParameterIndex() == learned)
                    {
                        // Learning asks the module for its slot at this moment, whereas a clicked
                        // row uses the slot given to the constructor.
                        module.AssignParameter (module.GetLearnSlot(), learned, Caption (*p), p->getValue());
                        break;
                    }
            return false;
        }
        for (auto& entry : column.rowCache)
            entry = -1; // values are shown anew every 100 frames
    }
    const bool open = ListView::DrawColumn (area, mouse, column, index);
    // A click over column 1 or 2 closes the view whatever ListView answered. Column 0 is left out,
    // so choosing a group or the learn row does not close it here.
    if (index >= 1 && ! mouse.mute && mouse.clicks > 0 && mouse.Over (area))
        return false;
    return open;
}
} // namespace strumvex
