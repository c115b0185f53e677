/*
 * Keeps released voices sounding in a frame of its own and, apart from that, runs a text editor
 * over a parsed tree. Each block first updates the voices already in the output frame and then
 * admits new ones. On the editor side the tree is the master copy: layout, selection and cursor
 * refer to it, so every change of the tree is followed by RelayoutTree. Drawing picks the selected
 * node from the cursor, and the next key presses act on that selection. The sound side does not
 * read the tree.
 */
#include "modules/machines/CodeModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/machines/VoiceAdmission.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

// Released voices are admitted at their level field and under their own ids; a full frame gives up its
// quietest voice.
constexpr VoiceAdmissionRule kAdmission { VoiceAdmissionRule::Level::levelField };

constexpr int kVisibleRows = 30;

// A block becomes a function of its own in BuildBlock. A node counts as one if it has a value, two
// or more children, or a single child that has children itself; a bare leaf and a "key : value"
// line do not.
bool IsBlock (const TextTreeNode& n)
{
    if (! n.value.empty() || n.childCount() >= 2)
        return true;
    return n.childCount() == 1 && n.children.front()->childCount() > 0;
}

// Whether a node's line is a key with one value ("key : value").
bool IsValueLine (const TextTreeNode& n)
{
    return n.childCount() == 1 && n.children.front()->childCount() == 0;
}

// Compares addresses, not keys, so nodes with equal keys are told apart. The result is null for
// the root itself, which has no parent, and for a node outside the tree.
TextTreeNode* FindParentNode (TextTreeNode& from, const TextTreeNode* node)
{
    for (auto& child : from.children)
    {
        if (child.get() == node)
            return &from;
        if (TextTreeNode* found = FindParentNode (*child, node))
            return found;
    }
    return nullptr;
}

// The count of distinct keys met in a depth-first walk of block up to target (or the whole walk).
bool CountSlots (const TextTreeNode& block, const TextTreeNode* target, std::set<std::string>& keys)
{
    for (const auto& child : block.children)
    {
        // Stopping before the insert keeps the target's own key out of the count, and the true
        // result ends the walk at every level above.
        if (child.get() == target)
            return true;
        // One set serves the whole walk, so a key that comes up again, even at another depth,
        // takes no further slot.
        keys.insert (child->key);
        if (CountSlots (*child, target, keys))
            return true;
    }
    return false;
}

// Values count as well as keys, since a value is a child node. In a block with "a : 1" and then "b
// : 2", the slot of b is 2: "a" and "1" come before it.
int SlotOf (const TextTreeNode& block, const TextTreeNode* target)
{
    std::set<std::string> keys;
    CountSlots (block, target, keys);
    return (int) keys.size();
}

// Writes one function for the node and then, after its closing brace, one for each nested block,
// so the functions follow each other in the text instead of nesting. The enclosing list holds the
// outer blocks, innermost last, and is back to its former state on return.
void BuildBlock (const TextTreeNode& node, std::vector<const TextTreeNode*>& enclosing, std::string& out)
{
    out += "O* " + node.key + "(O* stack) {";
    const std::string line = "\n    ";
    if (! node.value.empty())
        out += line + "stack = " + node.value + "(stack);";
    for (const auto& child : node.children)
    {
        if (IsBlock (*child))
            out += line + "stack = " + child->key + "(stack);";
        else if (child->childCount() == 0)
            out += line + "stack[-1] = " + child->key;
        else
        {
            const TextTreeNode& value = *child->children.front();
            std::string text = value.key;
            // A name is looked up from the innermost enclosing block outwards and the first hit
            // wins; numbers, and names found nowhere, are written as they stand.
            if (value.type != TextTreeNode::number)
                for (auto it = enclosing.rbegin(); it != enclosing.rend(); ++it)
                {
                    const TextTreeNode* entry = (*it)->FindChild (value.key);
                    if (entry == nullptr)
                        continue;
                    // The offset is relative to the place of this node in the same enclosing
                    // block. With "a : 1" followed by this block, a has slot 0 and the block slot
                    // 2, so a reference to a becomes stack[-2].
                    text = "stack[" + std::to_string (SlotOf (**it, entry) - SlotOf (**it, &node)) + "]";
                    break;
                }
            out.append (line).append ("*stack++ = ").append (text).append (";");
        }
    }
    out += line + "return stack;\n}";
    // Pushed only after the node's own body is written, so its values are resolved in the outer
    // blocks alone, while its nested blocks can also see its entries.
    enclosing.push_back (&node);
    for (const auto& child : node.children)
        if (IsBlock (*child))
            BuildBlock (*child, enclosing, out);
    enclosing.pop_back();
}
} // namespace

CodeModule::CodeModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    // Room for 128 controllers is set aside here so that copying them on the audio thread need not
    // allocate up to that number.
    output.controllers.reserve (128);
    if (modulations != nullptr)
        modulations[kRelease].SetValue (0.7f);
    api->SetParameterType (0, kSwitch, 4);

    // Entry c holds the character 32 + c, which covers the printable range from 32 to 126. A
    // texture that could not be made stays null and is skipped when drawing.
    for (int c = 0; c < 95; ++c)
        if ((glyphs[c] = api->CreateTexture (0)) != nullptr)
        {
            const char text[2] = { (char) (32 + c), 0 };
            glyphs[c]->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.2f);
            glyphs[c]->DrawText (text, { 0.0f, 0.0f, 1.0f, 1.0f }, 0.7f, 1, 0);
        }
    editorBackground = api->CreateTexture (0);
    if (editorBackground != nullptr)
        editorBackground->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.02f, 0.0f, 0.1f);
    scrollThumb = api->CreateTexture (0);
    if (scrollThumb != nullptr)
        scrollThumb->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.2f, 0.0f, 0.7f);
    saveButton = api->CreateButtonTexture ("SAVE");
    selectorTexture = api->CreateTexture (0);

    // A missing folder, a failed read or an oversized file leaves codeTree null; the editor
    // functions test for that and then do nothing.
    if (auto skins = OpenFileTree ("Skins", false, true))
    {
        ByteBuffer bytes;
        if (skins->ReadFile ("RUVO/Roraviz.skin", bytes).empty() && bytes.size <= kMaxSkinBytes)
        {
            TextTreeParser parser (bytes.data, bytes.size);
            codeTree = parser.ParseNode();
        }
    }
    RelayoutTree();

    // Load succeeds whenever there are settings, so the binary state is used only without them.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

// Defined here because the header only declares TextTreeNode, and the unique_ptr needs the
// complete type to delete it.
CodeModule::~CodeModule() = default;

// Works in two passes: voices already in the output follow their input voice or decay if it is
// gone, then new input voices are admitted. Admission comes last so that a new voice is not
// updated a second time in its first block. The returned frame belongs to the module and is
// rewritten by the next call.
OstinelFrame* CodeModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    const double r = RowValue (processing, kRelease);
    const bool on = RowValue (processing, kSwitch) > 0.5;
    const int k = kind.load();
    // The square gives fine control over short times: 0.7 yields 4900 ms. The factor below is exp
    // (-6.9078), about 0.001, over that whole time, split evenly over the blocks by their
    // duration.
    const double releaseMs = 10000.0 * r * r;
    // No release time (also 0 / 0 for a frame of 0 ms): released voices end at once.
    double g = releaseMs > 0.0 ? std::exp (-6.907755278982137 * in->durationInMs / releaseMs) : 0.0;
    if (k == holdChord)
        g = 1.0;
    // With the switch off the factor is 0 in both modes, so a released voice falls to the floor
    // level of 1 and is removed in this same block.
    const float h = on ? (float) g : 0.0f;

    output.CopyControllersFrom (*in);
    output.durationInMs = in->durationInMs;
    // Runs backwards because RemoveVoiceAt may be called for the current index.
    for (int i = output.numVoices - 1; i >= 0; --i)
    {
        Voice& v = output.voices[i];
        if (const Voice* src = in->GetVoiceById (v.id))
        {
            v.Update (src->sourcePitch, src->GetPitch(), RaisedLevel (*src), src->GetNewestBrightness());
            v.SetPartials (src->partials);
            continue;
        }
        // A released voice settles on the nearest whole semitone, for example 60.4 on 60. Its
        // level stops at 1, and the test below treats that floor as silence and removes the voice.
        v.Update (0.0f, std::floor (v.GetPitch() + 0.5f), std::max (1.0f, RaisedLevel (v) * h), v.GetNewestBrightness() * h);
        for (auto& p : v.partials)
            p.amplitude *= h;
        if (v.GetNewestLevel() <= 1.0f)
            output.RemoveVoiceAt (i);
    }
    // Only voices in their first block are admitted. A note that began while the chord was held
    // therefore does not join later when the mode or the switch changes.
    if (! (on && k == holdChord))
        for (int i = 0; i < in->numVoices; ++i)
            if (in->voices[i].age == 1)
                AdmitVoice (output, in->voices[i], kAdmission);

    float meter = 0.0f;
    // The meter follows the last voice in the frame and shows at least 1/127 while there is a
    // voice; 0 means there is none.
    if (output.numVoices > 0)
    {
        const float level = output.voices[output.numVoices - 1].GetNewestLevel();
        meter = level > 1.0f ? level / 127.0f : 1.0f / 127.0f;
    }
    levelMeter.store (meter, std::memory_order_relaxed);
    return &output;
}

bool CodeModule::Save (ByteBuffer& text, FileTree*)
{
    text.WriteKeyInt ("kind : ", kind.load(), true);
    SaveParameter (text, "release", kRelease);
    SaveParameter (text, "switch", kSwitch);
    return true;
}

// Unknown keys are ignored and missing ones leave the current setting unchanged; the result is
// false only without settings.
bool CodeModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->key == "release")
            LoadParameter (*child, kRelease, ModulationDesc());
        else if (child->key == "switch")
            LoadParameter (*child, kSwitch, ModulationDesc());
        else if (child->key == "kind")
        {
            // A node's value is the key of its single child. A missing or non-numeric value reads
            // as 0 and so selects pianoType; any positive number selects holdChord.
            const std::string value = child->childCount() == 1 ? child->children.front()->key : std::string();
            kind.store (juce::String (value).getIntValue() > 0 ? holdChord : pianoType);
        }
    }
    return true;
}

// Works in whole tenths to truncate rather than round: 0.33 gives 1.089 seconds, 10 tenths, and
// the text "1.0s".
std::string CodeModule::ReleaseText (double release)
{
    const double seconds = 10.0 * release * release;
    // The small allowance keeps 0.7 (stored as a float just below it) showing 4.9.
    const long long tenths = (long long) std::floor (seconds * 10.0 + 1.0e-4);
    return std::to_string (tenths / 10) + "." + std::to_string (tenths % 10) + "s";
}

void CodeModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    const ModulationDesc& d = modulations[index];
    // Both special cases draw the parameter's own value; a switch driven by a source is left to
    // the base class, like every other parameter.
    if (index == kRelease)
    {
        texture->Clear();
        const double r = std::clamp (d.Value(), 0.0, 1.0);
        texture->DrawKnob ((float) r, true, Style(), "RELEASE TIME", ReleaseText (r).c_str(), 0);
    }
    else if (index == kSwitch && d.kind != ModulationDesc::SOURCED)
    {
        texture->Clear();
        texture->DrawSwitch (' ', d.Value() > 0.5, true, Style());
    }
    else
        OstinelModule::RenderParameterTexture (index, texture, focused);
}

// Must run after each change of the tree, because the layout holds plain pointers to its nodes and
// columns that depend on the key lengths.
void CodeModule::RelayoutTree()
{
    layout.clear();
    if (codeTree == nullptr)
        return;
    int row = 0;
    LayoutTree (*codeTree, 0, row);
}

// Appends the node and everything below it; row enters as the node's row and leaves as the last
// row its subtree uses. A single value shares its key's row, shifted by the key and the three
// characters of " : ": for "gain" at column 2 it starts at column 9. Other children go on rows of
// their own, one column further in.
void CodeModule::LayoutTree (const TextTreeNode& node, int column, int& row)
{
    const size_t index = layout.size();
    layout.emplace_back (&node, Cell { column, row, 1, 1 });
    if (IsValueLine (node))
        LayoutTree (*node.children.front(), column + (int) node.key.size() + 3, row);
    else if (node.childCount() > 0)
    {
        ++row;
        for (size_t i = 0; i < node.children.size(); ++i)
        {
            if (i > 0)
                ++row;
            LayoutTree (*node.children[i], column + 1, row);
        }
    }
    // Looked up again by index because the recursive calls may have moved the vector's elements. A
    // block at row 0 with three value lines ends at row 3 and gets height 4.
    Cell& cell = layout[index].second;
    cell.height = row - cell.row + 1;
}

const CodeModule::Cell* CodeModule::CellOf (const TextTreeNode* node) const
{
    for (const auto& [n, cell] : layout)
        if (n == node)
            return &cell;
    return nullptr;
}

void CodeModule::InsertBlankLine()
{
    // The root is excluded because it has no parent to take a sibling.
    if (codeTree == nullptr || selectedNode == nullptr || selectedNode == codeTree.get())
        return;
    TextTreeNode* parent = FindParentNode (*codeTree, selectedNode);
    if (parent == nullptr)
        return;
    // The placeholder is a keyed node, so the cursor can select it, and its value is marked as a
    // number, so BuildBlock does not look it up as a name.
    auto line = std::make_unique<TextTreeNode> (TextTreeNode::keyed, "_");
    line->addChild (std::make_unique<TextTreeNode> (TextTreeNode::number, "_"));
    // The address is taken before the move empties line; it is needed afterwards to find the new
    // cell.
    const TextTreeNode* added = line.get();
    const auto at = std::find_if (parent->children.begin(), parent->children.end(),
                                  [this] (const auto& c) { return c.get() == selectedNode; });
    parent->children.insert (at + 1, std::move (line));
    RelayoutTree();
    // The cursor goes to the start of the new line, but selectedNode stays on the old one until
    // the next DrawCodeGrid.
    if (const Cell* cell = CellOf (added))
    {
        cursorColumn = cell->column;
        cursorRow = cell->row;
    }
}

void CodeModule::HandleEditKey (const Keys::KeyPress& key)
{
    const int code = key.keyCode;
    if (code == 13)
        InsertBlankLine();
    else if (code == 8)
    {
        if (codeTree == nullptr || selectedNode == nullptr || selectedNode == codeTree.get())
            return;
        if (TextTreeNode* parent = FindParentNode (*codeTree, selectedNode))
        {
            auto& children = parent->children;
            // Erasing the child destroys its whole subtree. The selection is cleared and the
            // layout rebuilt straight after, as both would otherwise point to freed nodes.
            children.erase (std::find_if (children.begin(), children.end(), [this] (const auto& c) { return c.get() == selectedNode; }));
            selectedNode = nullptr;
            RelayoutTree();
        }
    }
    else if (code == juce::KeyPress::upKey)
        cursorRow = cursorRow > 0 ? cursorRow - 1 : cursorRow;
    else if (code == juce::KeyPress::downKey)
        ++cursorRow;
    else if (code == juce::KeyPress::leftKey)
        cursorColumn = cursorColumn > 0 ? cursorColumn - 1 : cursorColumn;
    else if (code == juce::KeyPress::rightKey)
        cursorColumn = cursorColumn < 50 ? cursorColumn + 1 : cursorColumn;
    else if (code >= 'a' && code <= 'z' && selectedNode != nullptr)
    {
        const Cell* cell = CellOf (selectedNode);
        if (cell == nullptr)
            return;
        // The tree is ours; the selection is kept as a pointer to one of its nodes.
        auto& text = const_cast<TextTreeNode*> (selectedNode)->key;
        // The offset counts from the start of the key: in a four-letter key at column 2, column 4
        // replaces the third letter and column 6 appends a fifth. Anywhere else the letter is
        // dropped.
        const int offset = cursorColumn - cell->column;
        if (offset >= 0 && offset < (int) text.size())
            text[(size_t) offset] = (char) code;
        else if (offset == (int) text.size())
            text += (char) code;
        else
            return;
        // An appended letter pushes a value on the same line to the right, so the columns are
        // computed again.
        RelayoutTree();
        ++cursorColumn;
    }
}

std::string CodeModule::BuildSourceText() const
{
    if (codeTree == nullptr)
        return {};
    // The entry function comes first and calls the root's function, which BuildBlock appends after
    // it. The enclosing list starts empty, so names in the root block are written unchanged.
    std::string text = "\nint main()\n{\n   O stack[1900];\n   " + codeTree->key + "(stack);\n}\n";
    std::vector<const TextTreeNode*> enclosing;
    BuildBlock (*codeTree, enclosing, text);
    return text;
}

void CodeModule::DrawCodeGrid (const Sprite& area)
{
    const TextTreeNode* best = nullptr;
    int bestHeight = 0;
    // Of the keyed nodes that start at or left of the cursor and span its row, the one with the
    // smallest height wins, which prefers an inner line to the block around it. On equal heights
    // the earlier in layout order stays.
    for (const auto& [node, cell] : layout)
        if (node->type == TextTreeNode::keyed && cell.column <= cursorColumn && cell.row <= cursorRow
            && cursorRow < cell.row + cell.height && (best == nullptr || cell.height < bestHeight))
        {
            best = node;
            bestHeight = cell.height;
        }
    // If nothing covers the cursor, the previous selection remains.
    if (best != nullptr)
        selectedNode = best;
    const Cell* selected = CellOf (selectedNode);

    const float rowHeight = area.hh / (float) kVisibleRows;
    const float columnWidth = 0.35f * rowHeight;
    // The scroll offset is zero or negative and is rounded to whole rows: -2.6 shifts the text up
    // by 3. The cursor is kept in layout rows, so scrolling does not change what it points at.
    const int shift = (int) std::floor (scrollOffset + 0.5f);
    const auto glyphAt = [&] (char c, int column, int row, bool bright) {
        if (c < 32 || c > 126 || glyphs[c - 32] == nullptr)
            return;
        const bool atCursor = column == cursorColumn && row - shift == cursorRow;
        api->SetColor (atCursor ? 0xFF30F0F0u : 0xFF808080u);
        Sprite s = area;
        s.x = area.x + (float) column * columnWidth;
        s.y = area.y + (float) row * rowHeight;
        s.ww = columnWidth;
        s.hh = rowHeight;
        api->DrawSprite (s, glyphs[c - 32], 0.0f, bright ? 1.0f : 0.5f);
    };
    for (const auto& [node, cell] : layout)
    {
        const int row = cell.row + shift;
        if (row < 0 || row >= kVisibleRows)
            continue;
        // All rows spanned by the selected node are drawn bright, so a selected block lights up
        // with its contents.
        const bool bright = selected != nullptr && cell.row >= selected->row && cell.row < selected->row + selected->height;
        std::string text = node->key;
        if (node->childCount() == 1)
            text += " : ";
        for (size_t i = 0; i < text.size(); ++i)
            glyphAt (text[i], cell.column + (int) i, row, bright);
    }
    // The cursor: an underscore in light cyan.
    if (cursorRow + shift >= 0 && cursorRow + shift < kVisibleRows)
        glyphAt ('_', cursorColumn, cursorRow + shift, true);
}

void CodeModule::DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    // Keys act before the grid is drawn, so an edit shows in the same pass, while the selection
    // they act on comes from the previous one.
    for (const auto& key : keys.presses)
        HandleEditKey (key);
    const Sprite editor = sprite.At (0.04f, 0.3f, 0.92f, 0.42f);
    api->DrawSprite (editor, editorBackground, 0.0f, 1.0f);
    scrollOffset = std::clamp (scrollOffset + 4.0f * mouse.wy, -73.0f, 0.0f);
    DrawCodeGrid (editor.Scale (0.95f));
    // At the lowest offset of -73 the thumb starts at about 0.95, which with its height of 0.05
    // keeps it inside the editor.
    api->DrawSprite (editor.At (0.97f, scrollOffset / -77.0f, 0.03f, 0.05f), scrollThumb, 0.0f, 1.0f);
    const Sprite save = sprite.At (0.7f, 0.74f, 0.25f, 0.1f);
    api->DrawSprite (save, saveButton, 0.0f, mouse.Over (save) ? 1.0f : 0.6f);
    if (mouse.Over (save) && mouse.Click())
    {
        RelayoutTree();
        lastSource = BuildSourceText();
    }
    // The release knob appears only in the mode that uses it; holding a chord replaces the release
    // factor by 1.
    if (kind.load() == pianoType)
    {
        const Sprite knob = sprite.At (0.05f, 0.74f, 0.25f, 0.25f);
        api->Knob (knob, kRelease, modulations[kRelease], mouse);
        api->DrawSprite (knob, parameterTextures[kRelease], 0.0f, GetLevelMeter());
        api->RegisterWidget (0, kRelease, knob);
    }
    selector.DrawSelector (*api, sprite.At (0.3f, 0.86f, 0.4f, 0.12f), selectorTexture, mouse, Style(), -1);
}
} // namespace strumvex
