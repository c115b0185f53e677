/*
 * Retunes voices through a table that gives a frequency ratio for each whole key. An import or a
 * stored state replaces the scale, the key mapping or both under writerLock, builds a new table
 * from the pair and hands it to install, which swaps it in atomically. ProcessFrame does not take
 * that lock: it loads the current table once and uses it for the whole frame. Swapped-out tables
 * wait in a retired list until no frame holds them. Save writes the scale and the mapping, not the
 * table.
 */
#include "modules/machines/MicrotonalModule.h"

#include "engine/ProcessorFactory.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/machines/StateNumbers.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

// The key nearest a pitch, limited to the table's keys (a pitch that is no number counts as key 0).
int nearestKey (float pitch)
{
    const double k = std::floor ((double) pitch + 0.5);
    // Limits come before the cast, since turning an out-of-range double into an int is undefined.
    // The negated test also catches NaN, which fails both comparisons and gives -256; a key of 300
    // becomes 255 below.
    if (! (k >= -256.0))
        return k > 0.0 ? 255 : -256;
    return (int) std::min (k, 255.0);
}

std::string lowerExtension (const std::string& path)
{
    // The folder part is cut off first so that a dot in it is not taken for the extension:
    // a.b/tune gives an empty string, a.b/My.Tune.SCL gives scl.
    const auto name = path.substr (path.find_last_of ("/\\") == std::string::npos ? 0 : path.find_last_of ("/\\") + 1);
    const auto dot = name.find_last_of ('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr (dot + 1);
    std::transform (ext.begin(), ext.end(), ext.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return ext;
}

std::string fileNameOf (const std::string& path)
{
    const auto slash = path.find_last_of ("/\\");
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

float tunedPitchUnder (const Tunings::TuningTable& table, float pitch)
{
    // The pitch is rounded to a key first, so 59.8 and 60.3 both get the pitch of key 60 and an
    // offset within a key is lost. The result stays within 1 to 127.
    const double ratio = table.RatioOf (nearestKey (pitch));
    return std::clamp (FrequencyToPitch ((float) (ratio * Tunings::kMidiZeroFrequency)), 1.0f, 127.0f);
}

// A tuning under a table: no degree is ever off.
struct TableTuning
{
    // Only a reference: the caller must keep the table alive, as ProcessFrame does with its own
    // copy of the pointer.
    const Tunings::TuningTable& table;
    float TunedPitch (float pitch) const { return tunedPitchUnder (table, pitch); }
    int MappedNote (const Voice& v) const { return (int) std::floor (tunedPitchUnder (table, (float) v.note) + 0.5f); }
    bool DegreeOn (const Voice&) const { return true; }
};

constexpr RetunedVoices::Rules kTableRules { 2, true, true };
} // namespace

MicrotonalModule::MicrotonalModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    scale = Tunings::EqualTemperament12();
    // Built before any loading, so the pointer is set from the start and TunedPitch and
    // ProcessFrame can use it unchecked, also when Load fails.
    table.store (std::make_shared<const Tunings::TuningTable> (Tunings::BuildTuningTable (scale, mapping)));
    importButton = api->CreateButtonTexture (kImportCaption);
    for (auto& row : labelRows)
        row = api->CreateTexture (0);
    tick = api->CreateTexture (0);
    // The binary state is the fallback for missing settings and for settings whose Load returned
    // false, such as a tuning file that could not be read.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

float MicrotonalModule::TunedPitch (float pitch) const
{
    return tunedPitchUnder (*table.load(), pitch);
}

OstinelFrame* MicrotonalModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return nullptr;
    // The copy keeps this frame's table alive however the imports swap it meanwhile.
    const auto current = table.load();
    return voices.Process (*in, TableTuning { *current }, kTableRules);
}

// The caller must hold writerLock, which guards the retired list. The old table is parked there
// instead of being dropped, so a frame that still uses it does not end up freeing it on its own
// thread.
void MicrotonalModule::install (std::shared_ptr<const Tunings::TuningTable> newTable)
{
    retired.push_back (table.exchange (std::move (newTable)));
    // A table only the list still holds is held by no frame, and no frame can take it any more.
    retired.erase (std::remove_if (retired.begin(), retired.end(), [] (const auto& t) { return t.use_count() == 1; }),
                   retired.end());
    tuningLoaded.store (true);
}

// Returns an empty string on success, otherwise a message. A failed read leaves scale or mapping
// as it was, because the assignment follows the read; install comes last, so a pair that makes no
// table leaves the current one in use.
std::string MicrotonalModule::importFile (const std::string& path)
{
    const std::string ext = lowerExtension (path);
    if (ext != "scl" && ext != "kbm")
        return "Wrong file format";
    std::lock_guard<std::mutex> hold (writerLock);
    try
    {
        if (ext == "scl")
        {
            scale = Tunings::ReadSclFile (path);
            sclLabel = fileNameOf (path);
        }
        else
        {
            mapping = Tunings::ReadKbmFile (path);
            kbmLabel = fileNameOf (path);
        }
        install (std::make_shared<const Tunings::TuningTable> (Tunings::BuildTuningTable (scale, mapping)));
    }
    catch (const Tunings::TuningError& e)
    {
        api->Log ("Tuning file " + path + ": " + e.text(), true);
        return "Error loading tuning file";
    }
    return {};
}

std::string MicrotonalModule::LoadResource (const void* resource)
{
    if (resource == nullptr)
        return "Wrong file format";
    return importFile (static_cast<const char*> (resource));
}

bool MicrotonalModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    const TextTreeNode& tree = *data.settings;

    // A file entry decides alone: stored tones and keys are then not read. importFile takes
    // writerLock itself, so the lock must not be held here, as a std::mutex cannot be locked twice
    // by one thread.
    if (tree.FindChild ("file") != nullptr)
    {
        // A path from patch text must name a file of the data folder or the chosen tunings folder.
        const std::string path = tree.GetChildText ("file", true);
        if (! IsAllowedResourcePath (*api, path, "tunings", ResourceOrigin::patchText))
        {
            api->Log ("The tuning file " + path + " lies outside the data folder and its resource folders.", true);
            return false;
        }
        const juce::String file = juce::File::isAbsolutePath (ToJuceString (path)) ? ToJuceString (path)
                                                                                   : GetAppDataFolderFile ({}).getChildFile (ToJuceString (path)).getFullPathName();
        return importFile (ToUtf8 (file)).empty();
    }

    Tunings::TuningScale stored;
    for (const auto& child : tree.children)
    {
        // Tones are taken in the order of the entries; the number after "cents" is not read.
        if (child->key.rfind ("cents ", 0) != 0 || child->childCount() != 1)
            continue;
        Tunings::TuningTone tone;
        const double cents = ReadStateDouble (child->children.front()->key);
        // NaN, infinity and values beyond float range become 0. 600 cents then gives the value 1.5
        // and 1200 gives 2.0: one plus the share of an octave, not a frequency ratio.
        tone.cents = std::abs (cents) <= FLT_MAX ? (double) (float) cents : 0.0;
        tone.value = tone.cents / 1200.0 + 1.0;
        stored.tones.push_back (tone);
    }
    stored.noteCount = (int32_t) stored.tones.size();

    Tunings::KeyMapping keys;
    keys.mapSize = std::clamp (tree.GetChildInt ("key count", 0), 0, kMaxStoredKeys);
    for (int j = 0; j < keys.mapSize; ++j)
    {
        const std::string key = "key " + std::to_string (j);
        // An underscore is read as -1, and Save writes negative keys back as an underscore; a key
        // with no entry falls back to its own number.
        keys.keys.push_back (tree.GetChildText (key, false) == "_" ? -1 : tree.GetChildInt (key, j));
    }
    keys.firstMidiNote = tree.GetChildInt ("first key", 0);
    keys.lastMidiNote = tree.GetChildInt ("last key", 127);
    keys.middleNote = tree.GetChildInt ("middle key", 63);
    keys.tuningConstantNote = tree.GetChildInt ("tuning constant", 63);
    keys.tuningFrequency = tree.GetNumber ("tuning freq", 440.0);
    keys.octaveDegrees = tree.GetChildInt ("degrees", 7);

    std::lock_guard<std::mutex> hold (writerLock);
    scale = std::move (stored);
    mapping = std::move (keys);
    try
    {
        install (std::make_shared<const Tunings::TuningTable> (Tunings::BuildTuningTable (scale, mapping)));
    }
    catch (const Tunings::TuningError& e)
    {
        // The stored tuning stays in the state (and is saved again); the table keeps its tuning.
        api->Log ("Stored tuning: " + e.text(), true);
        tuningLoaded.store (true);
    }
    return true;
}

bool MicrotonalModule::Save (ByteBuffer& text, FileTree*)
{
    std::lock_guard<std::mutex> hold (writerLock);
    for (size_t k = 0; k < scale.tones.size(); ++k)
        text.WriteKeyFloat ("cents " + std::to_string (k + 1) + " : ", scale.tones[k].cents, true);
    text.WriteKeyInt ("key count : ", mapping.mapSize, true);
    text.WriteKeyInt ("first key : ", mapping.firstMidiNote, true);
    text.WriteKeyInt ("last key : ", mapping.lastMidiNote, true);
    text.WriteKeyInt ("middle key : ", mapping.middleNote, true);
    text.WriteKeyInt ("tuning constant : ", mapping.tuningConstantNote, true);
    text.WriteKeyFloat ("tuning freq : ", mapping.tuningFrequency, true);
    text.WriteKeyInt ("degrees : ", mapping.octaveDegrees, true);
    for (size_t j = 0; j < mapping.keys.size(); ++j)
    {
        const std::string key = "key " + std::to_string (j) + " : ";
        if (mapping.keys[j] < 0)
            text.WriteKeyText (key, "_", true);
        else
            text.WriteKeyInt (key, mapping.keys[j], true);
    }
    return true;
}

// Returns a copy made under the lock, since an import may replace the scale while the caller reads
// it.
Tunings::TuningScale MicrotonalModule::GetScale() const
{
    std::lock_guard<std::mutex> hold (writerLock);
    return scale;
}

Tunings::KeyMapping MicrotonalModule::GetMapping() const
{
    std::lock_guard<std::mutex> hold (writerLock);
    return mapping;
}

std::string MicrotonalModule::GetSclLabel() const
{
    std::lock_guard<std::mutex> hold (writerLock);
    return sclLabel;
}

std::string MicrotonalModule::GetKbmLabel() const
{
    std::lock_guard<std::mutex> hold (writerLock);
    return kbmLabel;
}

void MicrotonalModule::DrawImportButton (const Sprite& button, MouseState& mouse)
{
    const bool over = mouse.Over (button);
    if (over != importLit && importButton != nullptr)
    {
        importLit = over;
        importButton->Clear();
        importButton->DrawButton (kImportCaption, over, Style(), 0, 0);
    }
    if (importButton != nullptr)
        api->DrawSprite (button, importButton, 0.0f, over ? 1.0f : 0.0f);
    if (over && mouse.Click())
    {
        // Clearing the count keeps this click from being taken again by something drawn later with
        // the same mouse state.
        mouse.clicks = 0;
        api->QueuePatchCommand (api->GetHost(), 8, kFilePatterns);
    }
}

void MicrotonalModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    for (int row = 0; row < 2; ++row)
        if (labelRows[row] != nullptr)
            api->DrawSprite (sprite.SliceY (0.16f + 0.1f * (float) row, 0.09f), labelRows[row], 0.0f, 0.0f);

    if (tick != nullptr && tick->IsEmpty())
        tick->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.8f);
    const Sprite ruler = sprite.SliceY (0.4f, 0.3f);
    for (int key = 0; key < 128; ++key)
    {
        // Marks sit at the tuned pitch, not at the key: a pitch of 64 lands at 0.5, and keys that
        // share a tuned pitch fall on one another.
        const float x = TunedPitch ((float) key) / 128.0f;
        if (tick != nullptr)
            api->DrawSprite (ruler, tick, { x, 0.0f, 0.002f, 1.0f }, 0.0f);
    }
    DrawImportButton (sprite.SliceY (0.78f, 0.12f), mouse);
}
} // namespace strumvex
