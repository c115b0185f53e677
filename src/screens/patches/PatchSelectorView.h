#pragma once
// The patch browser: three columns in which the user picks the patch to load. The left column holds
// the built-in rows (a new patch, the introduction, the instrument's start patches, the import of the
// previous generation's ".opatch" patches) and the top level of the patches folder; the middle column
// the contents of the folder chosen on the left; the right column the patches of the sub-folder chosen
// in the middle. Only folders that hold a patch at some depth are listed. The browser opens on the
// current patch, selected as deep as it lies, and closes once a patch is chosen. Opened with a render
// loop, it asks whether to save the running patch before a chosen patch or a new one replaces it.
//
// Built-in rows carry their kind, and clicks act on it, so a user folder may bear any name, that of a
// built-in row included. Folders are listed only when a column is filled. Render thread only.
#include "ui/ListView.h"

#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class FileTree;
class RenderComponentInterface;

class PatchSelectorView : public ListView
{
public:
    static constexpr const char* newPatchText = "NEW PATCH";
    static constexpr const char* introductionText = "INTRODUCTION";
    static constexpr const char* stringSeparationText = "STRING SEPARATION";
    static constexpr const char* importText = "STRUMVEX 2 IMPORT";
    // The folder of the data folder that holds the previous generation's patches.
    static constexpr const char* importFolder = "Patches";

    struct Entry
    {
        enum Kind
        {
            patch,            // a ".patch" file of the patches folder
            folder,           // a folder of the patches folder that holds patches
            blank,            // stands for the patches folder itself: asks for a patch file
            newPatch,         // a new empty patch
            startPatch,       // a built-in patch, loaded by its name
            stringSeparation, // the built-in string separation patch; the browser stays open
            importCategory,   // the previous generation's patches
            importFile        // one of them; path holds where it lies
        };

        std::string name;
        bool isFolder = false; // drawn with ">>"
        Kind kind = patch;
        std::string path;
    };

    // host is the view the browser was opened on (kept, not owned; may be null). With a loop the
    // save question opens there, made on api (which outlives the browser); without one, a choice
    // replaces the patch at once.
    PatchSelectorView (ModuleAPI* api, View* host, RenderComponentInterface* loop = nullptr);
    ~PatchSelectorView() override;

    void DrawItem (Texture* texture, int item, int column, CanvasColor colour) override;
    bool OnItemClicked (int item, int column, float x) override;
    bool OnSelectionChanged (int item, int column) override;
    int GetNumItems (int column) override;
    int FindItemByText (int column, int start, const std::string& text) override;

    // Fills the left column; with select, opens the columns on the current patch.
    void FillCategories (bool select);
    // Fills the middle column with the folder's contents; false when it is no folder.
    bool FillFolderColumn (const std::string& category, bool select);
    // Fills the right column with the patches of category/subFolder; false when it is no folder.
    bool FillPatchColumn (const std::string& subFolder, bool select);

    const std::vector<Entry>& GetEntries (int column) const { return columns3[(size_t) column]; }
    const std::string& GetCategory() const { return category; }
    const std::string& GetSubFolder() const { return subFolder; }
    View* GetHost() const { return host; }

private:
    // The current patch's path below the folder (relative to the data folder), up to its first
    // separator; empty when it does not lie there.
    std::string currentPatchComponent (const std::string& folder);
    // The ".patch" files and the folders that hold patches, of the folder below the patches tree
    // (empty for the tree itself); folders only with withFolders.
    void listFolder (const std::string& folder, std::vector<Entry>& out, bool withFolders);
    bool holdsPatches (const std::string& folder);
    // The previous generation's patches, anywhere below their folder, into the middle column.
    void fillImportColumn();
    void resetColumn (int column);
    void load (const std::string& name);
    void clearPatch();
    void select (int column, int row);

    View* host;
    ModuleAPI* parentApi;
    RenderComponentInterface* loop;
    std::vector<Entry> columns3[3];
    std::string category;
    std::string subFolder;
    std::unique_ptr<FileTree> patches;
    std::string patchesPath; // the patches tree relative to the data folder
};

// Whether the name, in upper case, begins with the typed text; an empty name never matches and an
// empty typed text matches any other.
bool MatchesTypedPrefix (const std::string& name, const std::string& typed);
} // namespace strumvex
