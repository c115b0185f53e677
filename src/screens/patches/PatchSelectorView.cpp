/*
 * Keeps one list of entries per column and turns clicks and selection moves into refilled columns
 * or queued patch commands. The names chosen on the left and in the middle are remembered in
 * category and subFolder, and a patch's path is joined from them when it is loaded, so they must
 * match what the columns show. Opening on the current patch runs through the fill methods from
 * left to right, each selecting its row and then calling the next. After a refill outside the
 * constructor, the column's row cache has to be reset too.
 */
#include "screens/patches/PatchSelectorView.h"

#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "screens/patches/WarningView.h"
#include "settings/AppDataFolder.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"

#include <algorithm>

namespace strumvex
{
namespace
{
enum ColumnIndex
{
    left = 0,
    middle = 1,
    right = 2
};

bool endsWith (const std::string& name, const char* ending)
{
    return ToJuceString (name).endsWithIgnoreCase (ending);
}

// The text up to the first backslash or, without one, up to the first "/".
std::string firstComponent (const std::string& path)
{
    // A backslash wins even when a slash comes earlier: "a/b\c" gives "a/b", while "a/b" gives
    // "a". With neither, end is npos and substr returns the whole text.
    auto end = path.find ('\\');
    if (end == std::string::npos)
        end = path.find ('/');
    return path.substr (0, end);
}
} // namespace

// Only the name is converted, so typed must already be in upper case: "INT" finds "Introduction",
// "int" does not.
bool MatchesTypedPrefix (const std::string& name, const std::string& typed)
{
    // Keeps the blank rows out of the typed search, even while nothing has been typed.
    if (name.empty())
        return false;
    if (typed.empty())
        return true;
    const std::string upper = ToJuceString (name).toUpperCase().toStdString();
    return upper.size() >= typed.size() && upper.compare (0, typed.size(), typed) == 0;
}

PatchSelectorView::PatchSelectorView (ModuleAPI* api, View* hostView, RenderComponentInterface* renderLoop)
    : ListView (api, 3, false), host (hostView), parentApi (api), loop (renderLoop)
{
    // The view owns the returned tree. Both patches and patchesPath have to be set before
    // FillCategories, which lists the one and compares the current patch with the other. Without a
    // tree only the built-in rows appear.
    patches.reset (GetAPI()->GetPatchFolder());
    if (patches != nullptr)
        patchesPath = patches->GetRelativePath();
    FillCategories (true);
}

// Defined here, where FileTree is a complete type; the header only declares it, and the unique_ptr
// must be able to delete it.
PatchSelectorView::~PatchSelectorView() = default;

// Uses patches without a null test, so the caller must have made one, as listFolder does.
bool PatchSelectorView::holdsPatches (const std::string& folder)
{
    std::unique_ptr<FileTree> tree { patches->GetFolder (folder) };
    std::vector<std::string> found;
    return tree != nullptr && tree->List (found, true, "*.patch") > 0;
}

void PatchSelectorView::listFolder (const std::string& folder, std::vector<Entry>& out, bool withFolders)
{
    if (patches == nullptr)
        return;
    // Owns the tree only when a sub-folder is opened; the top-level tree stays with patches.
    std::unique_ptr<FileTree> owned;
    FileTree* tree = patches.get();
    if (! folder.empty())
    {
        owned.reset (patches->GetFolder (folder));
        tree = owned.get();
    }
    if (tree == nullptr)
        return;
    std::vector<std::string> names;
    tree->List (names, false, "*");
    for (const std::string& name : names)
    {
        // The listed names are relative to the folder, but IsFolder and holdsPatches start at the
        // patches tree, so the path is joined again: folder "Rock" and name "Solo" give
        // "Rock/Solo".
        const std::string path = folder.empty() ? name : std::string (folder).append ("/").append (name);
        if (endsWith (name, ".patch"))
            out.push_back ({ name, false, Entry::patch, {} });
        else if (withFolders && patches->IsFolder (path) && holdsPatches (path))
            out.push_back ({ name, true, Entry::folder, {} });
    }
}

// Gives the row name to select in a column. For a current patch "X/Rock/Solo/a.patch", the folder
// "X" yields "Rock", "X/Rock" yields "Solo" and "X/Rock/Solo" yields "a.patch".
std::string PatchSelectorView::currentPatchComponent (const std::string& folder)
{
    const CurrentPatchRecord* record = GetAPI()->GetCurrentPatchRecord();
    std::string relative;
    if (record == nullptr || patches == nullptr || ! MakeAppDataRelativePath (folder, record->name, relative))
        return {};
    return firstComponent (relative);
}

void PatchSelectorView::select (int column, int row)
{
    selectedColumn = column;
    selectedItem = row;
}

void PatchSelectorView::FillCategories (bool withSelection)
{
    for (auto& c : columns3)
        c.clear();
    auto& rows = columns3[left];
    rows.push_back ({ newPatchText, false, Entry::newPatch, {} });
    rows.push_back ({ introductionText, false, Entry::startPatch, {} });
    const int32_t code = GetAPI()->GetInstrumentKind();
    if (code == 10 || code == 17 || code == 20 || code == 30)
        rows.push_back ({ MotherModuleAPI::DefaultPatchName (code, GetAPI()->GetProductName()), false, Entry::startPatch, {} });
    if (code == 17)
        rows.push_back ({ stringSeparationText, false, Entry::stringSeparation, {} });
    rows.push_back ({ {}, false, Entry::blank, {} });

    // These two marks limit the search below to rows read from disk, so a folder named like a
    // built-in row cannot select that row. The first mark is 3 for an instrument kind without a
    // start patch, 4 for kinds 10, 20 and 30, and 5 for 17, which has two extra rows.
    const size_t firstListed = rows.size();
    listFolder ({}, rows, true);
    const size_t endListed = rows.size();

    if (withSelection && patches != nullptr)
    {
        const std::string wanted = currentPatchComponent (patchesPath);
        for (size_t i = firstListed; i < endListed && ! wanted.empty(); ++i)
            if (rows[i].name == wanted)
            {
                // Set before the deeper columns are filled, because FillPatchColumn builds its
                // path from category.
                category = wanted;
                // Selected before going deeper, so that a match in a later column overrides it and
                // the deepest one remains. For a patch at the top level FillFolderColumn returns
                // false and this selection stands.
                select (left, (int) i);
                FillFolderColumn (wanted, true);
                break;
            }
    }

    rows.push_back ({ {}, false, Entry::blank, {} });
    rows.push_back ({ importText, false, Entry::importCategory, {} });
}

bool PatchSelectorView::FillFolderColumn (const std::string& folder, bool withSelection)
{
    // The right column is emptied even if the folder turns out to be unusable; the middle one is
    // then left as it was, so callers that need it empty clear it themselves.
    columns3[right].clear();
    if (folder.empty())
        return false;
    if (patches == nullptr || ! patches->IsFolder (folder))
        return false;
    const std::string wanted = withSelection ? currentPatchComponent (patchesPath + "/" + folder) : std::string();
    auto& rows = columns3[middle];
    rows.clear();
    listFolder (folder, rows, true);
    for (size_t i = 0; i < rows.size() && ! wanted.empty(); ++i)
        if (rows[i].name == wanted)
        {
            subFolder = wanted;
            select (middle, (int) i);
            // When the matching row is a patch file and not a folder, this returns false and the
            // selection stays in the middle column.
            FillPatchColumn (wanted, true);
            break;
        }
    return true;
}

void PatchSelectorView::fillImportColumn()
{
    columns3[middle].clear();
    columns3[right].clear();
    // Opened as a tree of its own, apart from patches; if it cannot be opened, both columns stay
    // empty.
    const std::unique_ptr<FileTree> old = OpenFileTree (importFolder, false, false);
    if (old == nullptr || ! old->IsFolder())
        return;
    std::vector<std::string> found;
    old->List (found, true, "*.opatch");
    for (const std::string& name : found)
        if (! old->IsFolder (name))
            columns3[middle].push_back ({ name.substr (name.find_last_of ('/') + 1), true, Entry::importFile, old->GetFullPath() + "/" + name });
}

bool PatchSelectorView::FillPatchColumn (const std::string& folder, bool withSelection)
{
    if (folder.empty())
        return false;
    columns3[right].clear();
    const std::string path = category + "/" + folder;
    if (patches == nullptr || ! patches->IsFolder (path))
        return false;
    const std::string wanted = withSelection ? currentPatchComponent (patchesPath + "/" + path) : std::string();
    auto& rows = columns3[right];
    // Folders are left out here, as there is no further column to open them in.
    listFolder (path, rows, false);
    for (size_t i = 0; i < rows.size() && ! wanted.empty(); ++i)
        if (rows[i].name == wanted)
        {
            select (right, (int) i);
            break;
        }
    return true;
}

// Needed after a column is refilled, because the same row numbers then stand for other entries.
void PatchSelectorView::resetColumn (int column)
{
    std::fill (std::begin (columns[column].rowCache), std::end (columns[column].rowCache), -1);
}

// Takes any of the forms the click handler passes: a built-in name, a path below the patches tree
// or an import file's full path. The question is made on parentApi because the browser may close
// right after this call while the question is still open.
void PatchSelectorView::load (const std::string& name)
{
    // An unchanged patch goes without a question.
    if (loop != nullptr && parentApi->IsPatchEdited())
        loop->OpenView (SaveWarningView::BeforeLoading (parentApi, loop, name));
    else
        GetAPI()->QueuePatchCommand (0, commandLoadPatch, name);
}

void PatchSelectorView::clearPatch()
{
    if (loop != nullptr && parentApi->IsPatchEdited())
        loop->OpenView (new SaveWarningView (parentApi, loop));
    else
        GetAPI()->QueuePatchCommand (0, commandClearPatch, {});
}

void PatchSelectorView::DrawItem (Texture* texture, int item, int column, CanvasColor)
{
    if (column < 0 || column > 2 || item < 0 || item >= (int) columns3[column].size())
        return;
    const Entry& entry = columns3[column][(size_t) item];
    DrawList& layer = texture->GetLayer (0);
    layer.SetColor (Color (0xffffffff));
    if (entry.isFolder)
    {
        layer.Text (">>", 0.8f, 0.0f, 0.2f, 1.0f, 1, 0);
        layer.Text (entry.name.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
        return;
    }
    std::string shown = entry.name;
    // Cuts at the last dot only, so "Solo.v2.patch" is shown as "Solo.v2". Folder rows returned
    // above and keep their full names.
    if (endsWith (shown, ".patch"))
        shown = shown.substr (0, shown.find_last_of ('.'));
    layer.Text (shown.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
}

// The result tells whether the browser stays open: false once a choice has been made that ends it,
// true after opening a folder or for a click outside the rows.
bool PatchSelectorView::OnItemClicked (int item, int column, float)
{
    if (column < 0 || column > 2 || item < 0 || item >= (int) columns3[column].size())
        return true;
    const Entry entry = columns3[column][(size_t) item];
    if (column == left)
    {
        category = entry.name;
        subFolder.clear();
        switch (entry.kind)
        {
            case Entry::newPatch:
                clearPatch();
                return false;
            case Entry::startPatch:
            case Entry::blank:
                load (entry.name);
                return false;
            case Entry::stringSeparation:
                load (entry.name);
                ResetItemCache();
                return true;
            case Entry::importCategory:
                fillImportColumn();
                resetColumn (middle);
                resetColumn (right);
                return true;
            case Entry::patch:
                // Listing goes by the name's ending alone, so the file is checked here. A folder
                // with such a name leaves the switch and is opened like any other; an entry that
                // has vanished leaves the other columns empty.
                if (patches != nullptr && patches->Exists (entry.name) && ! patches->IsFolder (entry.name))
                {
                    load (entry.name);
                    return false;
                }
                break;
            case Entry::folder:
            case Entry::importFile: break;
        }
        // Cleared here because FillFolderColumn leaves this column untouched when it fails.
        columns3[middle].clear();
        FillFolderColumn (entry.name, false);
        resetColumn (middle);
        resetColumn (right);
        return true;
    }
    if (column == middle)
    {
        subFolder = entry.name;
        if (entry.kind == Entry::patch)
        {
            load (category + "/" + entry.name);
            return false;
        }
        if (entry.kind == Entry::importFile)
        {
            // An import row must use its stored path: category holds the text of the import row
            // here, not a folder.
            load (entry.path);
            return false;
        }
        FillPatchColumn (entry.name, false);
        resetColumn (right);
        return true;
    }
    if (entry.kind == Entry::patch)
    {
        // With "Rock" on the left, "Solo" in the middle and "a.patch" clicked, this loads
        // "Rock/Solo/a.patch".
        load (category + "/" + subFolder + "/" + entry.name);
        return false;
    }
    return true;
}

// Previews what lies to the right of the newly selected row without loading anything. The right
// column has nothing beyond it, so changes there are ignored.
bool PatchSelectorView::OnSelectionChanged (int item, int column)
{
    if (column < 0 || column > 1 || item < 0 || item >= (int) columns3[column].size())
        return true;
    // The reference stays valid because only columns to the right of the entry's own are cleared
    // or refilled below.
    const Entry& entry = columns3[column][(size_t) item];
    if (column == left)
    {
        category = entry.name;
        subFolder.clear();
        columns3[middle].clear();
        columns3[right].clear();
        if (entry.kind == Entry::importCategory)
            fillImportColumn();
        else if (entry.kind == Entry::folder)
            FillFolderColumn (category, false);
        resetColumn (middle);
    }
    else
    {
        subFolder = entry.name;
        columns3[right].clear();
        if (entry.kind == Entry::folder)
            FillPatchColumn (subFolder, false);
    }
    resetColumn (right);
    return true;
}

int PatchSelectorView::GetNumItems (int column)
{
    return column >= 0 && column <= 2 ? (int) columns3[column].size() : 0;
}

int PatchSelectorView::FindItemByText (int column, int start, const std::string& typed)
{
    if (column < 0 || column > 2)
        return -1;
    const auto& rows = columns3[column];
    const int n = (int) rows.size();
    // The search wraps around: with 5 rows and start 3 it tries 3, 4, 0, 1, 2. A start past the
    // end searches from the top, and a negative one counts as 0.
    const int from = std::clamp (start, 0, n);
    for (int i = from; i < n; ++i)
        if (MatchesTypedPrefix (rows[(size_t) i].name, typed))
            return i;
    for (int i = 0; i < from; ++i)
        if (MatchesTypedPrefix (rows[(size_t) i].name, typed))
            return i;
    return -1;
}
} // namespace strumvex
