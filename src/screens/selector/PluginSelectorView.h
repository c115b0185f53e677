#pragma once
// The three-column list through which the user fills a slot of a chain: column 0 the categories,
// column 1 what the open category holds (built-in modules, plug-ins of the catalogue, the user's
// resource files, folder headings), column 2 the contents of a folder, of a sample instrument or of a
// catalogue sub-folder. Choosing a row loads it into the slot (through the interface's command
// queue), opens it to the right, starts a browse for a file of its kind, or empties the slot.
//
// The resource categories read the program's discovered resource lists. The first selector of the
// program asks the discovery worker for its one automatic run; while that run goes on, its resource
// categories stay empty (later selectors show what the lists hold). Closing a selector never waits
// for the run.
//
// Render thread only. The patch graph node the selector fills belongs to the player; the selector
// only adds the missing child under the player lock.
#include "screens/selector/DiscoverResourcesThread.h"
#include "ui/ListView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
struct PatchGraphNode;
struct PluginListEntry;

class PluginSelectorView : public ListView
{
public:
    struct Row
    {
        std::string text; // leading "!" only steer the sort order and are not drawn
        std::string spec; // what choosing the row loads or opens; empty for headings without one
        int32_t justification = 1;
        int32_t font = 0; // 1 heading, 0 item

        bool operator== (const Row& other) const
        {
            return text == other.text && spec == other.spec && justification == other.justification && font == other.font;
        }
    };
    static Row Heading (std::string text, std::string spec = {}) { return { std::move (text), std::move (spec), 1, 1 }; }
    static Row Item (std::string text, std::string spec) { return { std::move (text), std::move (spec), 1, 0 }; }

    static constexpr const char* stillScanningNote = "Still scanning... reduce the amount of files in scanned folders";
    static constexpr const char* noSampleBanksNote = "No samplebanks found. Set your samplebank folder in preferences.";
    static constexpr const char* noLoopsNote = "No loops found. Set your loops folder in preferences.";
    static constexpr int32_t hexaphonicTracker = 17;
    static constexpr int32_t loadCommand = 6;

    ~PluginSelectorView() override;

    void DrawItem (Texture* texture, int item, int column, CanvasColor colour) override;
    bool OnItemClicked (int item, int column, float x) override;
    bool OnSelectionChanged (int item, int column) override;
    int GetNumItems (int column) override;
    // Fills column 1 with every match of the typed text; answers -1 (the selector moves the
    // selection itself).
    int FindItemByText (int column, int start, const std::string& text) override;

    const std::vector<Row>& GetRows (int column) const { return columns[column < 0 || column > 2 ? 2 : column]; }
    PatchGraphNode* GetTargetNode() const { return targetNode; }
    bool ShowsAudioEffects() const { return showAudioEffects; }
    bool IsExperimental() const { return experimental; }
    // Whether the add-on was available when the selector opened (its category and search results).
    bool HasTessaline() const { return tessaline; }
    // True while the discovery run this selector started goes on.
    bool IsScanning() const;

    // Row order of the sorted columns: byte-wise, a shorter text first when it begins the longer.
    static bool CompareRowText (const Row& a, const Row& b);
    // The built-in modules the search leaves out unless experimental modules are shown.
    static bool IsExperimentalModule (const std::string& displayName);
    // The folders of the loop files listed in "Plugins/loops.txt" of the data folder, without the
    // folders that lie directly in another listed one.
    static std::vector<std::string> ReadLoopFolders();

protected:
    // position 1 is the first slot of the chain under parent. The selector asks worker for the
    // program's automatic discovery when it is the first to be made.
    PluginSelectorView (ModuleAPI* api, PatchGraphNode* parent, int position,
                        DiscoverResourcesThread& worker = DiscoverResourcesThread::Shared());

    std::vector<Row> columns[3];

private:
    bool openCategory (const std::string& text);
    void fillBuiltIns (const std::string& category);
    void fillCatalogueFolders (uint32_t list);
    void fillTessaline();
    void fillTrackers();
    void FillResourceList (const std::string& kind, DiscoveredResourceLists::List list);
    void fillScripts();
    void fillSampler();
    void fillLoops();
    bool openFolder (const std::string& spec, int column);
    bool openInstrument (const std::string& spec);
    void openCatalogueFolder (const std::string& heading);
    void load (PatchGraphNode* node, const std::string& spec);
    void clearRightOf (int column);

    // The view's own API: it lives as long as the selector, whatever becomes of the chain module
    // that opened it.
    ModuleAPI* moduleApi;
    DiscoverResourcesThread& discovery;
    uint64_t discoveryRun = 0; // the run this selector asked for, 0 none
    bool experimental = false;
    bool showAudioEffects = true;
    bool tessaline = false;
    PatchGraphNode* parentNode = nullptr;
    int32_t position = 0;
    PatchGraphNode* targetNode = nullptr;
    uint32_t openList = 3;
};

// The selector as a chain opens it: the category rows in column 0.
class HeaderPluginSelectorView : public PluginSelectorView
{
public:
    HeaderPluginSelectorView (ModuleAPI* api, PatchGraphNode* parent, int position,
                              DiscoverResourcesThread& worker = DiscoverResourcesThread::Shared());
};
} // namespace strumvex
