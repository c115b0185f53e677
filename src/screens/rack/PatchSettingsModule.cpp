/*
 * Runs the patch header: tempo, rows, play, patch stepping, saving and the status displays. The
 * face and the processing side meet in the parameters and the transport: DrawWithKeys changes
 * parameters or queues patch commands, while Process turns the play switch and cabled values into
 * transport, tempo and step requests. ObserveFrame stores the transport state that the face later
 * reads back, so the play switch can follow changes made elsewhere. Save and Load keep tempo, rows
 * and cables as keyed text. Several textures are cached and redrawn only when their text changes.
 */
#include "screens/rack/PatchSettingsModule.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/drawlist/DrawList.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "ui/ModuleViewLink.h"
#include "ui/SlotMachineSelectorView.h"
#include "screens/patches/PatchSelectorView.h"
#include "screens/patches/WarningView.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace strumvex
{
namespace
{
// Up triangle above a down triangle; the arrows show one each through their path boxes.
constexpr const char* arrowsPath = "m18 9l-6-6l-6 6h12Zm0 6l-6 6l-6-6h12Z";

// A filled 24-unit cog of eight teeth with a round hole (the hole runs the other way round).
const std::string& cogPath()
{
    // Built once, on the first call. Each tooth gives four points: root, tip, tip, root, with
    // roots at radius 8.2 and tips at 11. For i = 5 the integer division gives tooth 1 and the
    // offset -0.12, so the angle is 0.88 of 45 degrees, or 39.6 degrees, and the point is about
    // 20.48 19.01.
    static const std::string path = [] {
        std::string p;
        char part[64];
        constexpr double pi = 3.14159265358979323846;
        const int teeth = 8;
        for (int i = 0; i < teeth * 4; ++i)
        {
            // clang-format off
            const double a = (i / 4 + ((i % 4) == 0 ? -0.22 : (i % 4) == 1 ? -0.12 : (i % 4) == 2 ? 0.12 : 0.22)) * 2.0 * pi / teeth;
            // clang-format on
            const double r = (i % 4) == 0 || (i % 4) == 3 ? 8.2 : 11.0;
            std::snprintf (part, sizeof (part), "%s%.2f %.2f", i == 0 ? "M" : "L", 12.0 + r * std::cos (a), 12.0 + r * std::sin (a));
            p += part;
        }
        // Z joins the last root to the first. The hole takes two half arcs because an SVG arc that
        // ends where it starts draws nothing.
        p += "ZM15.5 12A3.5 3.5 0 0 0 8.5 12A3.5 3.5 0 0 0 15.5 12Z";
        return p;
    }();
    return path;
}

// Rounds to the nearest ten with halves going up: 54 gives 50, 55 gives 60.
int roundToTen (int x) { return (int) std::floor (x / 10.0 + 0.5) * 10; }
} // namespace

std::string PatchSettingsModule::RowsSelector::GetItemName (int i)
{
    static const char* const names[] = { "Zoom", "1 Row", "2 Rows", "3 Rows" };
    return i >= 0 && i < 4 ? names[i] : "";
}

int PatchSettingsModule::RowsSelector::SelectedIndex()
{
    const CurrentPatchRecord* patch = api.GetCurrentPatchRecord();
    // Without a patch the first item, Zoom, counts as selected.
    return patch != nullptr ? patch->rows : 0;
}

bool PatchSettingsModule::BPMSelector::OnClicked()
{
    // Only leaves a request: the list needs the render interface, which DrawWithKeys has, and it
    // opens the list later in the frame.
    module.bpmListRequest = true;
    return true;
}

void PatchSettingsModule::BPMSelector::DoAction (int index)
{
    // The list index is the tempo itself, so item 120 means 120 BPM.
    module.setTempo (index);
}

// Sets defaults first and restores saved values afterwards, so that a key absent from the settings
// keeps its default. Text settings win; the binary state is read only when there are no settings
// or Load refuses them.
PatchSettingsModule::PatchSettingsModule (ModuleAPI& moduleApi, const LoadData& data)
    : OstinelModule (moduleApi, kindOther),
      rowsWheel (moduleApi),
      tempoWheel (*this),
      viewLink (std::make_shared<ModuleViewLink>())
{
    tempoWheel.value.store (std::clamp ((int) api->GetTransport().tempo, 0, kMaxTempo));

    background = api->CreateTexture (1);
    rowsTexture = api->CreateTexture (1);
    beatFlash = api->CreateTexture (1);
    cpuDial = api->CreateTexture (1);
    preferencesButton = api->CreateButtonTexture (nullptr);
    newButton = api->CreateButtonTexture ("New");
    saveButton = api->CreateButtonTexture ("Save");
    shareButton = api->CreateButtonTexture ("Share");
    nameTexture = api->CreateTexture (1);
    frameRateTexture = api->CreateTexture (1);
    previousArrow = api->CreateIconButtonTexture (arrowsPath, 0.15f, -0.6f, 0.7f, 3.0f);
    nextArrow = api->CreateIconButtonTexture (arrowsPath, 0.15f, -1.4f, 0.7f, 3.0f);
    introductionNote = api->CreateTexture (1);

    const Canvas2::Style& style = Style();
    if (background != nullptr)
        background->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, style.backgroundColor);
    if (preferencesButton != nullptr)
    {
        preferencesButton->GetLayer (0).SetColor (ColorGrey (style.flat ? style.knobTextColor : 0.2f));
        preferencesButton->DrawSvg (cogPath().c_str(), 0.0f, 0.2f, 1.0f, 0.6f);
    }

    for (int i = 0; i < 20; ++i)
        api->SetParameterType (0, i, 3);

    const int tempo = std::clamp ((int) api->GetTransport().tempo, 0, kMaxTempo);
    if (modulations != nullptr)
    {
        // The parameter holds the tempo as a fraction of kMaxTempo; Process multiplies it back
        // when a cable feeds it.
        modulations[kBPM].SetValue (std::clamp ((float) tempo / (float) kMaxTempo, 0.0f, 1.0f));
        modulations[kPatchUp].SetValue (0.0f);
        modulations[kPatchDown].SetValue (0.0f);
        modulations[kPlay].SetValue (0.0f);
    }
    if (data.settings != nullptr && Load (data))
        return;
    if (data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

PatchSettingsModule::~PatchSettingsModule()
{
    // The tempo list was given a reference to tempoWheel, a member of this module, together with
    // this shared link. The link has to be closed here, while the wheel still exists.
    viewLink->Close();
}

// Stores the clamped value in the wheel as well as in the engine. With both equal, DrawWithKeys
// does not take the change for one made elsewhere and reset the wheel.
void PatchSettingsModule::setTempo (int bpm)
{
    const int clamped = std::clamp (bpm, 0, kMaxTempo);
    tempoWheel.value.store (clamped);
    api->SetTempo ((double) clamped, true);
}

int PatchSettingsModule::ReadWholeNumber (const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars (text.data(), end, value, 10);
    // The whole text has to be a number: "120" gives 120, while "120.5", " 120", an empty text and
    // a number too large for int give 0. A minus sign is accepted, so callers clamp the result.
    return error == std::errc() && at == end ? value : 0;
}

std::string PatchSettingsModule::DisplayName (const std::string& patchText, const std::string& patchesFolder)
{
    if (patchText.empty())
        return "Select Patch";
    std::string name = patchText;
    const juce::String text = ToJuceString (patchText);
    // The text may be a plain name instead of a path, and juce::File expects an absolute path, so
    // that is checked before a File is made.
    if (! patchesFolder.empty() && juce::File::isAbsolutePath (text))
    {
        const juce::File file (text), folder (ToJuceString (patchesFolder));
        if (file.isAChildOf (folder))
            name = file.getRelativePathFrom (folder).toStdString();
    }
    constexpr size_t suffix = 6; // ".patch"
    if (name.size() >= suffix && juce::String (name.substr (name.size() - suffix)).equalsIgnoreCase (".patch"))
        name.resize (name.size() - suffix);
    return name;
}

// Rounding to tens keeps the text the same while the figures waver, which spares redrawing its
// texture. A render rate of 121, 58 frames per second and 34 draw calls give "60 FPS", or
// "60/120FPS b:30" when hovered.
std::string PatchSettingsModule::FrameRateText (int renderRate, int framesPerSecond, int drawCalls, bool hovered)
{
    const std::string fps = std::to_string (roundToTen (framesPerSecond));
    if (! hovered)
        return fps + " FPS";
    return fps + "/" + std::to_string (roundToTen (renderRate)) + "FPS b:" + std::to_string (roundToTen (drawCalls));
}

// Redraws the textures that depend on the style but not on any parameter or changing text. Each is
// cleared first so that a repeated call does not draw over the old picture.
void PatchSettingsModule::RenderFace (const std::string&)
{
    const Canvas2::Style& style = Style();
    redrawCpuTexture();
    if (introductionNote != nullptr)
    {
        introductionNote->Clear();
        introductionNote->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, style.backgroundColor - 0.05f);
        // Up to three lines: on one the note would shrink past reading.
        introductionNote->DrawText ("...when you are ready to make a patch!", { 0.0f, 0.1f, 1.0f, 0.8f }, style.labelColor, 3, 1);
    }
    if (beatFlash != nullptr)
    {
        beatFlash->Clear();
        beatFlash->DrawSwitch ('>', false, true, style);
        beatFlash->GetLayer (0).Triangle (0.41f, 0.33f, 0.41f, 0.68f, 0.69f, 0.5f, ColorGrey (0.7f));
    }
}

void PatchSettingsModule::redrawCpuTexture()
{
    if (cpuDial == nullptr)
        return;
    const Canvas2::Style& style = Style();
    cpuDial->Clear();
    // A light ring between the radii 0.38 and 0.5 around the centre, then the filled disc.
    DrawList& light = cpuDial->GetLayer (2);
    light.SetColor (ColorGrey (1.0f));
    // The ellipse line has radius 0.44 and width 0.12, so it reaches 0.06 to either side: from
    // 0.38 to 0.5.
    light.Ellipse (0.06f, 0.06f, 0.88f, 0.88f, 0.12f);
    cpuDial->DrawEllipse ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, style.backgroundColor - 0.05f, false);
    // The label stays on the disc inside the ring (radius 0.38).
    cpuDial->DrawText ("CPU", { 0.2f, 0.35f, 0.6f, 0.3f }, style.labelColor, 1, 1);
}

// Uses render unchecked when the patch is edited, so the caller has to make sure it is not null.
void PatchSettingsModule::openNewPatchDialog (RenderComponentInterface* render)
{
    // An unchanged patch goes without a question.
    if (api->IsPatchEdited())
        render->OpenView (new SaveWarningView (api, render));
    else
        api->QueuePatchCommand (0, commandClearPatch, {});
}

// The step is passed as text, "-1" or "+1", in the place of a patch name. An edited patch brings
// up the warning view, which receives the same step; with no render interface to show it, the load
// is queued at once.
void PatchSettingsModule::stepPatch (RenderComponentInterface* render, const char* step)
{
    if (render != nullptr && api->IsPatchEdited())
        render->OpenView (SaveWarningView::BeforeLoading (api, render, step));
    else
        api->QueuePatchCommand (0, commandLoadPatch, step);
}

void PatchSettingsModule::openPatchBrowser (RenderComponentInterface* render)
{
    render->OpenView (new PatchSelectorView (api, nullptr, render));
}

void PatchSettingsModule::drawButton (const Sprite& s, Texture* tex, const MouseState& mouse)
{
    api->DrawSprite (s, tex, 0.0f, mouse.Over (s) ? 1.0f : 0.0f);
}

// Draws the header and handles its input in one pass. The play switch is first brought in line
// with the transport and only then toggled by Space, so a key press acts on the current state.
// Requests raised by the wheels are served near the end of the same pass.
void PatchSettingsModule::DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render)
{
    if (modulations == nullptr)
        return;
    // A sprite at least ten times as wide as high is used whole; a narrower one is fitted to 10:1.
    // The lower bound on the height avoids a division by zero.
    const Sprite r = sprite.ww / std::max (sprite.hh, 1e-6f) >= 10.0f ? sprite : sprite.FitAspect (10.0f);
    const Sprite band = r.SliceY (0.1f, 0.8f);

    // 1. The current patch.
    CurrentPatchRecord patch;
    // Copied into a local record so that the drawing below also works without a current patch.
    if (const CurrentPatchRecord* current = api->GetCurrentPatchRecord())
    {
        patch.name = current->name;
        patch.rows = current->rows;
        patch.noShare = current->noShare;
    }

    // 2. Play follows a transport that started or stopped without it (a cable keeps its own value);
    // then Space toggles Play.
    const bool playingNow = observed.Load().playing;
    // Acts only when the transport has changed since the last frame. Comparing switch and
    // transport alone would undo a click on Play: the switch is already on while the transport is
    // still stopped, until Process has posted the start.
    if (playingNow != lastSeenPlaying && modulations[kPlay].kind != ModulationDesc::SOURCED
        && (modulations[kPlay].Value() > 0.5) != playingNow)
        modulations[kPlay].SetValue (playingNow ? 1.0f : 0.0f);
    lastSeenPlaying = playingNow;
    // Every press toggles, so two presses within one frame cancel out. A press with any of the
    // three lowest modifier bits set is ignored.
    for (const auto& key : keys.presses)
        if (key.keyCode == 32 && (key.modifiers & 7) == 0)
            modulations[kPlay].SetValue (modulations[kPlay].Value() > 0.5 ? 0.0f : 1.0f);

    // 3. Background.
    api->SetColor (0xff808080u);
    api->DrawSprite (r, background, 0.0f, 0.0f);

    // 4. Name area.
    drawPatchName (r.SliceX (0.333f, 0.333f), mouse, render);

    // 5. Preferences.
    const Sprite preferences = band.SliceX (0.0f, 0.1f).FitAspect (2.0f).Column (0, 2).Scale (0.99f);
    drawButton (preferences, preferencesButton, mouse);
    if (clicked (preferences, mouse) && render != nullptr)
        render->OpenViewOfKind (1, 0);

    // 6. Wheels.
    const Sprite wheels = band.SliceX (0.12f, 0.12f).FitAspect (2.25f);
    rowsWheel.DrawSelector (*api, wheels.FitAspectLeft (1.0f), rowsTexture, mouse, Style(), -1);
    const TransportInfo transport = observed.Load();
    const int engineTempo = api->GetTransport().tempo;
    // The tempo was changed outside the wheel, for example by a cable through Process, so the
    // wheel takes over the engine's value.
    if (engineTempo != tempoWheel.value.load())
    {
        tempoWheel.value.store (std::clamp (engineTempo, 0, kMaxTempo));
        tempoWheel.initialised.store (false);
    }
    const Sprite tempo = wheels.FitAspectRight (1.0f);
    tempoWheel.DrawSelector (*api, tempo, GetParameterTexture (kBPM), mouse, Style(), -1);
    api->RegisterWidget (0, kBPM, tempo);
    // Turning the wheel by hand removes its cable. Otherwise Process would put the cable's tempo
    // back with every block.
    if (! mouse.mute && mouse.IsDragging (true) && mouse.Over (tempo) && modulations[kBPM].kind == ModulationDesc::SOURCED)
        api->Disconnect (0, kBPM, 0);

    // 7. Play switch with the beat flash.
    const Sprite play = api->MakeSprite (r, { 0.23f, -0.1f, 0.1f, 1.2f }, 0.0f).FitAspect (1.0f);
    DrawSwitch (play, GetParameterTexture (kPlay), kPlay, transport.playing ? 1.0f : 0.0f, '>', mouse);
    const double beat = transport.beatClock;
    // Lights the switch for the first fifth of each beat: a clock of 3.15 shows the flash, 3.25
    // does not. At 120 BPM that is a tenth of a second.
    if (transport.playing && beat >= 0.0 && std::abs (beat - std::trunc (beat)) < 0.2)
        api->DrawSprite (play, beatFlash, 0.0f, 1.0f);

    // 8. New, Save, Share.
    drawButtons (band, mouse, patch, render);

    // 9. CPU dial.
    // The dial moves only by a visible step, so a load that wavers a little does not make every frame
    // differ from the one before (an unchanged window is shown again rather than drawn).
    smoothedCpu = std::min (1.0f, 0.9f * smoothedCpu + 0.1f * api->GetCpuLoad());
    // Crossing 0.75 updates the dial even when the step is too small otherwise, as from 0.749 to
    // 0.751, because the colour below is chosen from the shown value.
    if (std::abs (smoothedCpu - shownCpu) >= kCpuDialStep || (smoothedCpu > 0.75f) != (shownCpu > 0.75f))
        shownCpu = smoothedCpu;
    api->SetColor (shownCpu > 0.75f ? 0xffff5050u : 0xffb0ff80u);
    const Sprite cpu = r.SliceY (0.05f, 0.9f).FitAspectRight (1.0f).Top (0.8f).FitAspect (1.0f);
    api->DrawSprite (cpu, cpuDial, 0.0f, shownCpu);
    // Puts back the neutral colour so that the dial's red or green does not carry over to what is
    // drawn next.
    api->SetColor (0xff808080u);

    // 10. The tempo list over the wheel.
    if (bpmListRequest)
    {
        if (render != nullptr)
            render->OpenView (new SlotMachineSelectorView (api, tempoWheel, viewLink));
        // Cleared even when there is no render interface, so an old click does not open the list
        // later.
        bpmListRequest = false;
    }

    // 11. Frame rate.
    drawFrameRate (r.FitAspectRight (0.8f).SliceY (0.7f, 0.25f), mouse, render);
}

// Lays out three equal cells for New, Save and Share. Only New needs the render interface, since
// it may have to ask about unsaved changes; the other two just queue a command.
void PatchSettingsModule::drawButtons (const Sprite& band, MouseState& mouse, const CurrentPatchRecord& patch,
                                       RenderComponentInterface* render)
{
    const Sprite t = band.SliceX (0.75f, 0.15f).FitAspect (3.0f);
    const auto cell = [&t] (int i) { return t.Column (i, 3).Scale (0.99f); };

    drawButton (cell (0), newButton, mouse);
    if (clicked (cell (0), mouse) && render != nullptr)
        openNewPatchDialog (render);

    if (patch.name == "INTRODUCTION")
    {
        // The note covers the second and third cells, and the return keeps Save and Share from
        // being drawn or clicked beneath it.
        api->DrawSprite (t.SliceX (0.33f, 0.66f), introductionNote, 0.0f, 1.0f);
        return;
    }
    drawButton (cell (1), saveButton, mouse);
    if (clicked (cell (1), mouse))
        api->QueuePatchCommand (0, commandSavePatch, "");
    if (! patch.noShare)
    {
        drawButton (cell (2), shareButton, mouse);
        if (clicked (cell (2), mouse))
            api->QueuePatchCommand (0, commandSharePatch, "");
    }
}

// Shows one of three states: a scan prompt when no plugins are known, the progress of a running
// scan, or the patch name. The same state decides what a click does, so label and click handling
// have to keep the same order of cases.
void PatchSettingsModule::drawPatchName (const Sprite& area, MouseState& mouse, RenderComponentInterface* render)
{
    std::string line;
    scanning = api->GetPluginScanProgress (line, pluginCount);
    // An empty progress line leaves the previous one on show.
    if (! line.empty())
        scanLine = line;

    const CurrentPatchRecord* patch = api->GetCurrentPatchRecord();
    const std::string patchText = patch != nullptr ? patch->name : std::string();
    const bool scanPrompt = ! scanning && pluginCount == 0;
    // clang-format off
    const std::string label = scanPrompt ? "Click here to scan for plugins"
                              : scanning ? scanLine
                              : patchText.empty() ? "Select Patch" : patchText;
    // clang-format on

    const Canvas2::Style& style = Style();
    // Compares the full label, not the shortened name, so the folder lookup below runs only when
    // the label changes. labelDrawn forces the first drawing, as an empty first scan line would
    // equal an empty lastLabel.
    if (! labelDrawn || label != lastLabel)
    {
        labelDrawn = true;
        lastLabel = label;
        if (nameTexture != nullptr)
        {
            nameTexture->Clear();
            nameTexture->DrawDisplayPanel (style, false);
            if (scanPrompt)
            {
                displayedName = label;
                nameTexture->DrawText (label, { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 1, 1);
            }
            else if (scanning)
            {
                displayedName = scanLine;
                nameTexture->DrawText (scanLine, { 0.0f, 0.0f, 1.0f, 0.6f }, style.labelColor, 1, 1);
                nameTexture->DrawText ("Please wait...", { 0.0f, 0.5f, 1.0f, 0.5f }, style.labelColor, 1, 1);
            }
            else
            {
                std::string folder;
                if (FileTree* tree = api->GetPatchFolder())
                {
                    folder = tree->GetFullPath();
                    // The tree belongs to the caller, so it is deleted once its path has been
                    // copied.
                    delete tree;
                }
                displayedName = DisplayName (patchText, folder);
                nameTexture->DrawText (displayedName, { 0.0f, 0.0f, 1.0f, 1.0f }, style.knobTextColor, 1, 1);
            }
        }
    }

    const Sprite labelSprite = area.SliceY (0.1f, 0.8f);
    drawButton (labelSprite, nameTexture, mouse);
    if (clicked (labelSprite, mouse))
    {
        if (scanPrompt)
            api->StartPluginScan();
        else if (scanning)
            api->AbortPluginScan();
        else if (render != nullptr)
            openPatchBrowser (render);
    }

    // Starts at 1.02 of the name area's width, which puts the arrows just to the right of the
    // panel.
    const Sprite q = area.SliceX (1.02f, 0.15f).SliceY (0.1f, 0.82f).FitAspectLeft (0.6f);
    const Sprite up = q.Top (0.5f), down = q.Bottom (0.5f);
    drawButton (up, previousArrow, mouse);
    drawButton (down, nextArrow, mouse);
    // Dragging is tested before clicking on both arrows, so a drag that removes a cable does not
    // step the patch as well.
    const bool dragging = ! mouse.mute && mouse.IsDragging (true);
    if (mouse.Over (up))
    {
        if (dragging)
            api->Disconnect (0, kPatchUp, 0);
        else if (mouse.Click())
            stepPatch (render, "-1");
    }
    if (mouse.Over (down))
    {
        if (dragging)
            api->Disconnect (0, kPatchDown, 0);
        else if (mouse.Click())
            stepPatch (render, "+1");
    }
}

void PatchSettingsModule::drawFrameRate (const Sprite& area, MouseState& mouse, RenderComponentInterface* render)
{
    int32_t renderRate = 0, framesPerSecond = 0, drawCalls = 0;
    if (render == nullptr || ! render->GetFrameStatistics (renderRate, framesPerSecond, drawCalls))
        return;
    const std::string text = FrameRateText (renderRate, framesPerSecond, drawCalls, mouse.Over (area));
    // The hover state is part of the text, so moving the pointer on or off the area redraws the
    // texture too.
    if (text != lastFrameRateText && frameRateTexture != nullptr)
    {
        lastFrameRateText = text;
        frameRateTexture->Clear();
        frameRateTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.15f);
        frameRateTexture->DrawLightRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.5f);
        frameRateTexture->DrawText (text, { 0.0f, 0.0f, 1.0f, 1.0f }, Style().labelColor, 1, 1);
    }
    api->DrawSprite (area, frameRateTexture, 0.0f, 0.0f);
}

void PatchSettingsModule::ObserveFrame (OstinelFrame*)
{
    // Takes a copy of the transport state, which DrawWithKeys loads for the play switch and the
    // beat flash.
    observed.Store (api->GetTransport());
}

// Leaves audio and frame untouched and only turns parameters into requests to the engine, once per
// block.
OstinelFrame* PatchSettingsModule::Process (AudioBus&, OstinelFrame* frame, const uint8_t*)
{
    if (processing == nullptr)
        return frame;
    const TransportInfo transport = api->GetTransport();
    // The switch sets the transport on the first block and whenever it moves. A transport started or
    // stopped elsewhere (a recording put on a function key, the engine's own stop) keeps its state:
    // the face moves the switch to it.
    const bool play = processing[kPlay].Value() > 0.5;
    const int switchNow = play ? 1 : 0;
    // If the transport stops elsewhere while the switch is on, the switch has not moved and
    // nothing is posted. When the face then turns the switch off, it already agrees with the
    // transport, so again nothing is posted.
    if (switchNow != lastPlaySwitch && transport.playing != play)
        api->PostTransportCommand (play ? 1 : 2);
    lastPlaySwitch = switchNow;

    if (processing[kBPM].kind == ModulationDesc::SOURCED)
    {
        // Adding 0.5 before floor rounds to the nearest whole tempo, so a fraction that comes out
        // slightly below 120 still gives 120, not 119.
        const int bpm = (int) std::floor (processing[kBPM].Value() * kMaxTempo + 0.5);
        api->SetTempo ((double) std::clamp (bpm, 0, kMaxTempo), true);
    }

    // Steps once when a cabled value rises above 0.5: the values 0.2, 0.7, 0.9, 0.4, 0.6 in
    // successive blocks step at 0.7 and at 0.6. The last value is kept even without a cable.
    const auto edge = [this] (int index, float& last, int step) {
        const auto v = (float) processing[index].Value();
        if (processing[index].kind == ModulationDesc::SOURCED && v > 0.5f && last <= 0.5f)
            api->RequestPatchStep (step);
        last = v;
    };
    edge (kPatchUp, lastPatchUp, -1);
    edge (kPatchDown, lastPatchDown, 1);
    return frame;
}

// Writes the keys that Load reads. Tempo is stored as a number unless a cable feeds it; Play and
// the two patch steps are written only when cabled, so a running transport is not part of the
// saved text.
bool PatchSettingsModule::Save (ByteBuffer& text, FileTree*)
{
    if (modulations == nullptr)
        return false;
    if (modulations[kBPM].kind == ModulationDesc::SOURCED)
        SaveParameter (text, "BPM", kBPM);
    else
        text.WriteKeyInt ("BPM : ", std::clamp ((int) api->GetTransport().tempo, 0, kMaxTempo), true);
    if (modulations[kPlay].kind == ModulationDesc::SOURCED)
        SaveParameter (text, "Play", kPlay);
    const CurrentPatchRecord* patch = api->GetCurrentPatchRecord();
    text.WriteKeyInt ("Rows : ", patch != nullptr ? patch->rows : 0, true);
    if (modulations[kPatchUp].kind == ModulationDesc::SOURCED)
        SaveParameter (text, "PatchUp", kPatchUp);
    if (modulations[kPatchDown].kind == ModulationDesc::SOURCED)
        SaveParameter (text, "PatchDown", kPatchDown);
    return true;
}

// Returns false only when there is nothing to read from or to write to, which lets the constructor
// turn to the binary state. Unknown keys are skipped, and the order of the keys does not matter.
bool PatchSettingsModule::Load (const LoadData& data)
{
    if (data.settings == nullptr || modulations == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        const TextTreeNode& node = *child;
        if (node.key == "BPM")
        {
            LoadParameter (node, kBPM, ModulationDesc());
            // A parameter still ZERO after LoadParameter has no cable, so its single child is read
            // as a plain tempo. Text that is not a whole number becomes 0.
            if (modulations[kBPM].kind == ModulationDesc::ZERO && node.childCount() == 1)
            {
                const int bpm = std::clamp (ReadWholeNumber (node.children.front()->GetText (false)), 0, kMaxTempo);
                setTempo (bpm);
                modulations[kBPM].SetValue ((float) bpm / (float) kMaxTempo);
            }
        }
        else if (node.key == "Play")
            LoadParameter (node, kPlay, ModulationDesc());
        else if (node.key == "Rows")
        {
            const int rows = node.childCount() > 0 ? ReadWholeNumber (node.children.front()->GetText (false)) : 0;
            // A missing or unreadable number gives 0, the Zoom choice; values outside the range
            // are clamped to its ends.
            api->SetRows (std::clamp (rows, 0, kMaxRows));
        }
        else if (node.key == "PatchUp")
            LoadParameter (node, kPatchUp, ModulationDesc());
        else if (node.key == "PatchDown")
            LoadParameter (node, kPatchDown, ModulationDesc());
    }
    return true;
}

bool PatchSettingsModule::ParameterNeedsRedraw (int index)
{
    // The tempo wheel draws its own texture.
    return index != kBPM && OstinelModule::ParameterNeedsRedraw (index);
}

void PatchSettingsModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    // The tempo texture is left alone because the wheel draws into it; drawing here would
    // overwrite the wheel's picture.
    if (texture == nullptr || index == kBPM)
        return;
    if (index == kPlay && modulations != nullptr)
        texture->DrawSwitch ('>', modulations[kPlay].Value() > 0.5, true, Style());
    else
        OstinelModule::RenderParameterTexture (index, texture, focused);
}

QuillmarModule::Apperance PatchSettingsModule::GetApperance()
{
    Apperance a;
    a.width = 9.0f;
    return a;
}

namespace
{
// Adds nothing to its base; it gives the template below a processor type of its own to pair with
// this module.
class PatchSettingsProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};
} // namespace

// Registration happens when this is called, not during static initialisation, so it has to run
// before the processor is looked up by name.
void RegisterPatchSettingsProcessor()
{
    RegisterBuiltInProcessor ("PatchSettingsProcessor", &MakeModuleProcessor<PatchSettingsProcessor, PatchSettingsModule>);
}
} // namespace strumvex
