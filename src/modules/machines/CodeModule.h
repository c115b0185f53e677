#pragma once
// The code module ("Code"). Its sound side holds or lets ring the voices the player releases: in
// "PIANO-TYPE" mode released voices fade out over the release time while the switch is on; in "HOLD
// CHORD" mode, switch on, they are held and no new voices are taken, so the last chord stays. Its face
// holds a small text editor over a settings-text tree read from the skin file "RUVO/Roraviz.skin" of
// the data folder's "Skins" folder: a cursor moves over the laid-out lines, letters change keys, Enter
// inserts a line, Backspace removes one. The edits stay in memory; "SAVE" builds a source text from
// the tree and discards it (nothing is compiled or run).
//
// Threads: ProcessFrame (audio thread) reads the two parameters and the kind (an atomic) and works in
// the module's fixed frame; it allocates nothing. The editor and its tree belong to the interface
// thread; the meter is an atomic the face reads.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class TextTreeNode;

class CodeModule : public OstinelModule
{
public:
    static constexpr int kRelease = 3;
    static constexpr int kSwitch = 7;
    enum Kind : int32_t
    {
        pianoType = 0,
        holdChord = 1
    };
    // Skin files larger than the parser's scratch are refused.
    static constexpr int kMaxSkinBytes = 1000000;

    class Selector : public SlotMachineSelector
    {
    public:
        explicit Selector (CodeModule& owner) : owner (owner) {}
        int GetNumItems() override { return 2; }
        // clang-format off
        std::string GetItemName (int i) override { return i == 0 ? "PIANO-TYPE" : i == 1 ? "HOLD CHORD" : ""; }
        // clang-format on
        void DoAction (int index) override { owner.kind.store (index == pianoType ? pianoType : holdChord); }
        int SelectedIndex() override { return owner.kind.load(); }

    private:
        CodeModule& owner;
    };

    struct Cell
    {
        int32_t column = 0, row = 0, width = 1, height = 1;
    };

    CodeModule (ModuleAPI& api, const LoadData& data);
    ~CodeModule() override;

    void DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override
    {
        Apperance a;
        a.width = 5.0f;
        return a;
    }

    // The release time's text on its knob: whole seconds, "." and the tenths, both truncated.
    static std::string ReleaseText (double release);

    int GetKind() const { return kind.load(); }
    Selector& GetSelector() { return selector; }
    float GetLevelMeter() const { return levelMeter.load (std::memory_order_relaxed); }
    const TextTreeNode* CodeTree() const { return codeTree.get(); }
    int CursorColumn() const { return cursorColumn; }
    int CursorRow() const { return cursorRow; }
    const TextTreeNode* SelectedNode() const { return selectedNode; }
    // The text the last "SAVE" click built (kept only for inspection).
    const std::string& LastSourceText() const { return lastSource; }

    // Editor operations (interface thread).
    void HandleEditKey (const Keys::KeyPress& key);
    void RelayoutTree();
    std::string BuildSourceText() const;

private:
    void LayoutTree (const TextTreeNode& node, int column, int& row);
    void DrawCodeGrid (const Sprite& area);
    const Cell* CellOf (const TextTreeNode* node) const;
    void InsertBlankLine();

    Selector selector { *this };
    std::atomic<int32_t> kind { holdChord };
    std::atomic<float> levelMeter { 0.0f };
    OstinelFrame output;

    std::unique_ptr<TextTreeNode> codeTree;
    std::vector<std::pair<const TextTreeNode*, Cell>> layout; // in layout order
    int32_t cursorColumn = 0, cursorRow = 0;
    const TextTreeNode* selectedNode = nullptr;
    float scrollOffset = 0.0f;
    std::string lastSource;

    Texture* glyphs[95] {};
    Texture* editorBackground = nullptr;
    Texture* scrollThumb = nullptr;
    Texture* saveButton = nullptr;
    Texture* selectorTexture = nullptr;
};
} // namespace strumvex
