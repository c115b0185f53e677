#pragma once
// The full-window list that shows the plug-in catalogue after a scan: column 0 the trackers, MIDI
// machines, synths and audio effects under their section titles, column 1 the details of the entry
// picked there, column 2 the choices of the detail row picked in column 1. It only shows: nothing
// chosen here is stored. The catalogue is copied once, when the browser opens.
//
// Render thread only.
#include "ui/ListView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string>
#include <vector>

namespace strumvex
{
class OstinelEngine;

class PluginBrowserView : public ListView
{
public:
    static constexpr int detailRows = 7;
    static const std::array<const char*, 11> aspectChoices;

    // api: the interface's host-side module API; engine: whose catalogue lists are shown.
    PluginBrowserView (ModuleAPI* api, OstinelEngine& engine);

    void DrawItem (Texture* texture, int item, int column, CanvasColor colour) override;
    bool OnItemClicked (int item, int column, float x) override;
    // Moving the selection with the keys picks the row as a click would.
    bool OnSelectionChanged (int item, int column) override;
    int GetNumItems (int column) override;

    const std::vector<juce::PluginDescription>& GetTypes() const { return types; }
    const juce::PluginDescription& GetSelected() const { return selected; }
    int GetDetailRow() const { return detailRow; }

private:
    // The catalogue as shown: a section title, then its list's entries, four times over. A plain
    // vector, since the catalogue list type merges the empty titles and adds at the front.
    std::vector<juce::PluginDescription> types;
    juce::PluginDescription selected;
    int detailRow = 0;
};
} // namespace strumvex
