/*
 * Retunes voices to a scale of equal steps per octave around a key centre, with an offset and an
 * on/off mark for each degree. The setters, Load and the ring edit the modulations row, while
 * RetunePitch and ProcessFrame work from the processing row. DragDegree turns a pointer position
 * into value and mark, and drawRing uses the inverse to place the dots. Save, Load, Draw and
 * ProcessFrame each have a branch that hands the call to the microtonal module instead. Indexing
 * by degree relies on notesInScale staying within 1 to kNumDegrees.
 */
#include "modules/machines/RetuningModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;
constexpr double kPi = 3.14159265358979323846;

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero.
// floorDiv (-1, 12) is -((1 + 11) / 12) = -1, so floorMod (-1, 12) is -1 + 12 = 11, and a key
// below the centre still gets a degree from 0 up.
int64_t floorDiv (int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int floorMod (int64_t a, int64_t b) { return (int) (a - b * floorDiv (a, b)); }

// floor(x + 0.5) as an integer; pitches that are no number count as 0, others are kept in a range
// where the key arithmetic cannot overflow.
int64_t roundedPitch (double x)
{
    const double r = std::floor (x + 0.5);
    if (! (r == r))
        return 0;
    return (int64_t) std::clamp (r, -1.0e9, 1.0e9);
}

// The degree a key or rounded pitch lies on (0..n-1, also for keys far below the key centre).
int degreeOf (int64_t key, int center, int n) { return floorMod (key - center, n); }

// The tuning handed to voices.Process. ProcessFrame fills in n and center once per frame, and n at
// most kNumDegrees keeps the index in DegreeOn inside the row. Without a processing row each
// degree counts as on.
struct EqualTuning
{
    const RetuningModule& module;
    const ModulationDesc* processing;
    int n, center;

    float TunedPitch (float pitch) const { return module.RetunePitch (pitch); }
    int MappedNote (const Voice& v) const { return (int) roundedPitch (module.RetunePitch ((float) v.note)); }
    bool DegreeOn (const Voice& v) const
    {
        return processing == nullptr || processing[degreeOf (roundedPitch (v.GetPitch()), center, n)].low != 0.0f;
    }
};

constexpr RetunedVoices::Rules kEqualRules { 11, false, false };
} // namespace

std::string RetuningModule::RootSelector::GetItemName (int i) { return MidiNoteName (kLowestRoot + i, true); }
void RetuningModule::RootSelector::DoAction (int index) { owner.SetKeyCenter (kLowestRoot + index); }
int RetuningModule::RootSelector::SelectedIndex() { return std::clamp (owner.GetKeyCenter() - kLowestRoot, 0, kNumRoots - 1); }
void RetuningModule::NumNotesInScaleSelector::DoAction (int index) { owner.SetNotesInScale (kFewestNotes + index); }
int RetuningModule::NumNotesInScaleSelector::SelectedIndex()
{
    // A loaded size can lie outside the wheel's 6 to 18: size 20 gives 14, which is clamped to the
    // last index, 12.
    return std::clamp (owner.GetNotesInScale() - kFewestNotes, 0, kNumSizes - 1);
}

RetuningModule::RetuningModule (ModuleAPI& moduleApi, const LoadData& data)
    : OstinelModule (moduleApi, kindOther),
      microtonal (moduleApi, LoadData())
{
    for (auto& lit : degreeLit)
        lit.store (false);
    rootWheel = api->CreateTexture (0);
    sizeWheel = api->CreateTexture (0);
    resetDegrees (kNumDegrees, 1.0f);
    for (int i = 0; i < kNumDegrees; ++i)
        api->SetParameterType (0, i, 3);
    renderDegreeTextures();
    // Settings win over the binary state, which is read only if there are no settings or Load
    // returns false. Load returns true for an empty settings tree, so that case keeps the defaults
    // set above.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

void RetuningModule::resetDegrees (int count, float mark)
{
    if (modulations == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        modulations[i] = ModulationDesc();
        modulations[i].SetValue (0.5f);
        modulations[i].low = mark;
    }
}

void RetuningModule::renderDegreeTextures()
{
    for (int i = 0; i < kNumDegrees; ++i)
        RenderParameterTexture (i, GetParameterTexture (i), false);
}

void RetuningModule::SetKeyCenter (int key)
{
    keyCenter.store (key);
    renderDegreeTextures();
}

// An offset is measured in steps of 12 / n semitones, so old values would mean other intervals at
// a new size; the degrees go back to exact and on. The clamp protects the divisions by n and the
// arrays of kNumDegrees.
void RetuningModule::SetNotesInScale (int n)
{
    notesInScale.store (std::clamp (n, 1, kNumDegrees));
    resetDegrees (kNumDegrees, 1.0f);
    for (int i = 0; i < kNumDegrees; ++i)
        api->SetParameterType (0, i, 3);
    renderDegreeTextures();
}

bool RetuningModule::IsDegreeOn (int degree) const
{
    return modulations != nullptr && modulations[degree].low != 0.0f;
}

// Retunes the two whole keys around x and blends them linearly, so a bend glides between scale
// steps. With n = 6, centre 40 and exact degrees, key 43 is degree 3 and maps to 40 + 12 * 3 / 6 =
// 46, key 44 maps to 48, and x = 43.5 gives 47. NaN and infinity come back unchanged.
float RetuningModule::RetunePitch (float x) const
{
    const int n = notesInScale.load();
    const int center = keyCenter.load();
    if (! std::isfinite (x))
        return x;
    const auto retuned = [&] (int64_t k) {
        const int64_t e = floorDiv (k - center, n);
        const int d = floorMod (k - center, n);
        const double v = processing != nullptr ? processing[d].Value() : 0.5;
        return (double) center + 12.0 * (double) e + 12.0 * d / n + (v - 0.5) * 2.0 * 12.0 / n;
    };
    const auto k0 = (int64_t) std::clamp ((double) std::trunc (x), -1.0e9, 1.0e9);
    const double w = (double) k0 - x + 1.0;
    return (float) (w * retuned (k0) + (1.0 - w) * retuned (k0 + 1));
}

OstinelFrame* RetuningModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return nullptr;
    if (microtonal.IsTuningLoaded())
        return microtonal.ProcessFrame (in);

    const int n = notesInScale.load();
    const int center = keyCenter.load();
    OstinelFrame* out = voices.Process (*in, EqualTuning { *this, processing, n, center }, kEqualRules);

    bool lit[kNumDegrees] {};
    // Degrees light by the played note, not the retuned pitch, and also when they are switched
    // off.
    for (int i = 0; i < in->numVoices; ++i)
        lit[degreeOf (in->voices[i].note, center, n)] = true;
    // Flags beyond n are written too, so they go dark after a change of size. Relaxed order is
    // enough because each flag stands alone.
    for (int d = 0; d < kNumDegrees; ++d)
        degreeLit[(size_t) d].store (lit[d], std::memory_order_relaxed);
    return out;
}

bool RetuningModule::Save (ByteBuffer& text, FileTree* patchFolder)
{
    if (microtonal.IsTuningLoaded())
        return microtonal.Save (text, patchFolder);
    const int n = notesInScale.load();
    text.WriteKeyInt ("notesInScale : ", n, true);
    text.WriteKeyInt ("keyCenter : ", keyCenter.load(), true);
    // Only degrees that are on are written; Load takes a missing pc entry as switched off.
    for (int i = 0; i < n; ++i)
        if (IsDegreeOn (i))
            SaveParameter (text, "pc" + std::to_string (i), i);
    return true;
}

bool RetuningModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return true;
    const TextTreeNode& tree = *data.settings;
    if (tree.FindChild ("file") != nullptr || tree.FindChild ("cents 1") != nullptr)
        return microtonal.Load (data);
    if (tree.childCount() == 0)
        return true;

    // A stored size outside the degrees there are would divide by zero or read past them.
    const int n = std::clamp (tree.GetChildInt ("notesInScale", 12), 1, kNumDegrees);
    notesInScale.store (n);
    keyCenter.store (tree.GetChildInt ("keyCenter", 40));
    // The marks start at off and are set again below only for degrees whose pc entry loads, which
    // mirrors Save.
    resetDegrees (n, 0.0f);
    for (int i = 0; i < n; ++i)
        if (const TextTreeNode* child = tree.FindChild ("pc" + std::to_string (i)))
            if (LoadParameter (*child, i, ModulationDesc()) && modulations != nullptr)
                modulations[i].low = 1.0f;
    renderDegreeTextures();
    return true;
}

QuillmarModule::Apperance RetuningModule::GetApperance()
{
    Apperance look;
    look.width = 3.0f;
    return look;
}

void RetuningModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index >= kNumDegrees)
        return;
    texture->Clear();
    texture->DrawEllipse ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, focused ? 0.5f : 0.3f, false);
    const ModulationDesc& d = modulations[index];
    if (d.kind != ModulationDesc::ZERO)
        return;
    // The caption is x for a degree that is off, a note name at 12 notes, and otherwise the
    // distance from the key centre in hundredths of a semitone. Degree 2 of 7 at value 0.5 gives
    // 100 * 24 / 7 = 342.86, shown as 343.
    const int n = notesInScale.load();
    std::string caption;
    if (d.low == 0.0f)
        caption = "x";
    else if (n == 12)
        caption = MidiNoteName (floorMod ((int64_t) keyCenter.load() + index, 12) + 12, false);
    else
        caption = std::to_string ((int) std::floor (100.0 * (12.0 * index / n + (d.Value() - 0.5) * 2.0 * 12.0 / n) + 0.5));
    texture->DrawText (caption, { 0.0f, 0.25f, 1.0f, 0.5f }, 0.9f, 1, 1);
}

void RetuningModule::DragDegree (int degree, int n, float x, float y, float& value, float& mark)
{
    const double base = 12.0 * degree / n;
    double q = 12.0 * (std::atan2 ((double) y - 0.5, (double) x - 0.5) + kPi / 2.0) / (2.0 * kPi);
    // The angle wraps at a full turn, so the copy nearest the degree is used. For degree 11 of 12
    // with the pointer half a step left of the top, q is -0.5, becomes 11.5, and gives o = 0.5 and
    // value 0.75.
    for (const double candidate : { q + 12.0, q - 12.0 })
        if (std::abs (candidate - base) < std::abs (q - base))
            q = candidate;
    const double o = (q - base) / (12.0 / n);
    // clang-format off
    value = o > 1.0 ? 1.0f : o < -1.0 ? 0.0f : (float) (0.5 + o / 2.0);
    // clang-format on
    const float dx = x - 0.5f, dy = y - 0.5f;
    // A pointer closer to the middle than about 0.316, the root of 0.1, switches the degree off;
    // drawRing puts off dots at radius 0.1 and on dots at 0.5.
    mark = dx * dx + dy * dy < 0.1f ? 0.0f : 1.0f;
}

void RetuningModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    Texture* face = GetFaceTexture();
    if (face == nullptr)
        return;
    for (int i = 0; i < 12; ++i)
    {
        const double a = 2.0 * kPi * i / 12.0;
        const float x = 0.5f + 0.3f * (float) std::sin (a), y = 0.52f - 0.2f * (float) std::cos (a);
        face->DrawEllipse ({ x - 0.01f, y - 0.01f, 0.02f, 0.02f }, 0.0f, 0.5f, false);
    }
}

void RetuningModule::drawRing (const Sprite& ring, MouseState& mouse)
{
    const int n = notesInScale.load();
    if (! mouse.pressed)
        draggedDegree = -1;
    for (int i = 0; i < n && modulations != nullptr; ++i)
    {
        const double v = modulations[i].Value();
        // Inverse of DragDegree: with n = 12, degree 3 at value 0.75 sits at 3.5 steps, or 105
        // degrees clockwise from the top.
        const double angle = 2.0 * kPi * (i + 2.0 * (v - 0.5)) / n;
        const float radius = IsDegreeOn (i) ? 0.5f : 0.1f;
        const float x = 0.5f + radius * (float) std::sin (angle), y = 0.5f - radius * (float) std::cos (angle);
        const Sprite dot = ring.At (x - 0.07f, y - 0.07f, 0.14f, 0.14f);
        const bool over = mouse.Over (dot);
        if (over && mouse.justPressed != 0 && ! mouse.mute)
        {
            draggedDegree = i;
            // Clearing the press lets at most one dot take it when neighbouring dots overlap.
            mouse.justPressed = 0;
        }
        if (draggedDegree == i && mouse.pressed)
        {
            api->Disconnect (0, i, 0);
            float value = 0.5f, mark = 1.0f;
            DragDegree (i, n, mouse.RelativeX (ring), mouse.RelativeY (ring), value, mark);
            modulations[i].SetValue (value);
            modulations[i].low = mark;
            RenderParameterTexture (i, GetParameterTexture (i), true);
        }
        else if (over && mouse.pressed && mouse.timeHeld >= std::max (2, (int) api->GetWindowFPS()))
        {
            api->Disconnect (0, i, 0);
        }
        const bool lit = IsDegreeLit (i) || (draggedDegree != i && over);
        if (Texture* t = GetParameterTexture (i))
            api->DrawSprite (dot, t, 1.0f, lit ? 1.0f : 0.0f);
        api->RegisterWidget (0, i, dot);
    }
}

void RetuningModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    if (microtonal.IsTuningLoaded())
    {
        microtonal.Draw (sprite, mouse, render);
        return;
    }
    OstinelModule::Draw (sprite, mouse, render);
    const Sprite selectors = sprite.SliceY (0.12f, 0.12f);
    rootSelector.DrawSelector (*api, selectors.Column (0, 2).Scale (0.9f), rootWheel, mouse, Style(), -1);
    sizeSelector.DrawSelector (*api, selectors.Column (1, 2).Scale (0.9f), sizeWheel, mouse, Style(), -1);
    drawRing (sprite.SliceY (0.28f, 0.52f).FitAspect (1.0f), mouse);
    microtonal.DrawImportButton (sprite.SliceY (0.84f, 0.1f), mouse);
}
} // namespace strumvex
