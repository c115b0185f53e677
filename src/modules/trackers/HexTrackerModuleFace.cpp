// The face of the hexaphonic tracker: string channel and tuning wheels, the configuration page, the
// gate, input gain and dynamics knobs, the note display and the three statistics. Drawing thread.
#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/trackers/HexTrackerModule.h"
#include "modules/trackers/TrackerFaceParts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex
{
namespace
{
// Item i of a tuning wheel stands for MIDI note 23 + i, so its 49 items run from 23 (B0) to 71
// (B4). GetItemName, SelectedIndex and the item count in the header must agree on this range.
constexpr int kLowestTuning = 23;
constexpr int kDeviceSettingsView = 4;

// Rounds to the nearest whole decibel, halves upwards: -77.5 gives "-77dB". The floor keeps this
// the same below zero, where a plain cast would cut towards zero.
std::string dbText (float db)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%ddB", (int) std::floor (db + 0.5f));
    return text;
}
} // namespace

// Floor and the double modulo keep negative notes right as well: 64 gives octave 5 - 1 and name 4,
// "E4"; -1 gives octave -2 and name 11, "B-2".
std::string HexNoteName (int note)
{
    static const char* const names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int octave = (int) std::floor ((double) note / 12.0) - 1;
    return std::string (names[((note % 12) + 12) % 12]) + std::to_string (octave);
}

//==============================================================================
float HexTrackerModule::StringChannelSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    // A sounding string lights its wheel fully, just as the mouse does, so plucking a string shows
    // which wheel belongs to it.
    return module.IsSounding (string) ? 1.0f : (mouse.Over (parent) ? 1.0f : 0.0f);
}

std::string HexTrackerModule::StringChannelSelector::GetItemName (int i)
{
    // Indices count from 0 but channels are shown from 1: index 0 reads "CH 1".
    return i >= 0 && i < 8 ? "CH " + std::to_string (i + 1) : "?";
}

void HexTrackerModule::StringChannelSelector::DoAction (int index)
{
    // The choice goes to the host and to the module's own atomic. SelectedIndex and the
    // dedicated-input thread read the atomic, so both are written here.
    module.API().SetStringChannel (string, index);
    module.SetStringChannel (string, index);
}

int HexTrackerModule::StringChannelSelector::SelectedIndex() { return module.GetStringChannel (string); }

float HexTrackerModule::StringTuningSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    return module.IsSounding (string) ? 1.0f : (mouse.Over (parent) ? 1.0f : 0.0f);
}

std::string HexTrackerModule::StringTuningSelector::GetItemName (int i)
{
    return i >= 0 && i < 49 ? HexNoteName (kLowestTuning + i) : "?";
}

int HexTrackerModule::StringTuningSelector::SelectedIndex()
{
    // The note is read from the host settings, since the module's openNotes belong to the worker
    // thread. A note outside the wheel shows the nearest end without being changed: 20 selects
    // item 0, 40 item 17 and 80 item 48.
    const int note = module.API().GetStringTuning (string);
    // clang-format off
    return note < kLowestTuning ? 0 : note >= kLowestTuning + 49 ? 48 : note - kLowestTuning;
    // clang-format on
}

//==============================================================================
void HexTrackerModule::RenderFace (const std::string& title)
{
    // The base class renders first, so that the label lands on top of what it puts on the face.
    OstinelModule::RenderFace (title);
    const Canvas2::Style& style = Style();
    if (faceTexture != nullptr)
        faceTexture->DrawText ("VELMORA", { 0.0f, 0.5f, 1.0f, 0.3f }, style.labelColor, 1, 2);
    // Only the empty framed background is made here; the moving voices are drawn by Draw on each
    // pass.
    if (displayTexture != nullptr)
    {
        displayTexture->Clear();
        displayTexture->DrawInsetFrame (0.0f, 0.0f, 1.0f, 1.0f, style);
    }
}

void HexTrackerModule::RenderParameterTexture (int index, Texture* texture, bool dark)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    const float v = (float) modulations[index].Value();
    const Canvas2::Style& style = Style();
    switch (index)
    {
        case kNoiseFloor:
            // Positions 0, 0.5 and 1 read -88, -78 and -68 dB.
            texture->Clear();
            texture->DrawKnob (v, true, style, "NOISE FLOOR", dbText (v * 20.0f - 88.0f).c_str(), 21);
            break;
        case kGate:
            texture->Clear();
            texture->DrawKnob (v, dark, style, "GATE", nullptr, 101);
            break;
        case kInputGain:
            // Position 0.5 reads 0 dB, the ends -20 and 20 dB. Draw sends the host a gain from the
            // same formula, so the two must change together.
            texture->Clear();
            texture->DrawKnob (v, true, style, "INPUT GAIN", dbText (v * 40.0f - 20.0f).c_str(), 41);
            break;
        case kTolerance:
            texture->Clear();
            texture->DrawKnob (v, dark, style, "TOLERANCE", nullptr, 0);
            break;
        case kConfidence:
            texture->Clear();
            texture->DrawKnob (v, dark, style, "CONFIDENCE", nullptr, 0);
            break;
        case kDynamics:
            // The text spans -10 to 10 dB, but Draw hands the host the bare knob position, not
            // these decibels.
            texture->Clear();
            texture->DrawKnob (v, true, style, "DYNAMICS", dbText (v * 20.0f - 10.0f).c_str(), 41);
            break;
        case 19:
            texture->Clear();
            texture->DrawSwitch (' ', v > 0.5f, true, style);
            break;
        default:
            break;
    }
}

void HexTrackerModule::drawStatistic (Texture* texture, int value, const char* unit, int& shown)
{
    // Draw calls this on every pass, so the texture is redrawn only when its figure changes. The
    // remembered figures start at -1, which lets a first figure of 0 through. Without a texture
    // the remembered value stays as it was, so the figure is still drawn once there is one.
    if (texture == nullptr || value == shown)
        return;
    shown = value;
    texture->Clear();
    texture->DrawText (std::to_string (value) + unit, { 0.0f, 0.0f, 1.0f, 1.0f }, Style().labelColor, 1, 1);
}

void HexTrackerModule::drawInputButton (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    const Sprite button = api->MakeSprite (sprite, { 0.01f, 0.17f, 0.4f, 0.08f }, 0.0f);
    // Read once, so that the picture shown and the action of a click agree even if the input
    // appears meanwhile.
    const bool hex = HasHexInput();
    api->DrawSprite (button, hex ? configureTexture : noInputTexture, 0.0f, mouse.Over (button) ? 1.0f : 0.0f);
    // A count of -1 means no narrow input was found, so the hint is left out then; 0 is a real
    // count and does show it.
    if (const int narrow = GetNarrowInputChannels(); ! hex && narrow >= 0 && mouse.Over (button))
        api->SetInfoText (NarrowInputText (narrow), true);
    if (mouse.Over (button) && mouse.Click())
    {
        // With string input the click turns the configuration page on or off; without it, it opens
        // the device settings for this module's host, or does nothing when there is no renderer.
        if (hex)
            configurationShown.store (! configurationShown.load());
        else if (render != nullptr)
            render->OpenViewOfKind (kDeviceSettingsView, api->GetHost());
    }
}

void HexTrackerModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    ThreadedOstinelModule::Draw (sprite, mouse, render);
    // The worker's rate starts at 0, so the wheels, knobs and figures wait until it has published
    // one. The knobs below index modulations unchecked and rely on this return.
    if (GetWorkerSampleRate() <= 0 || modulations == nullptr)
    {
        // An input narrower than the strings never starts the analysis: the face says so all the same.
        if (modulations != nullptr && GetNarrowInputChannels() >= 0)
            drawInputButton (sprite, mouse, render);
        return;
    }
    const Canvas2::Style& style = Style();

    // The input strip: how the module is fed; a press opens the audio device settings. It stays lit
    // while the worker has lately missed a block.
    const Sprite strip = api->MakeSprite (sprite, { 0.06f, 0.48f, 0.5f, 0.06f }, 0.0f);
    // One reading serves both the light and the hint, so they cannot disagree within a pass.
    const bool missing = GetUnderrunIndicator() != 0;
    api->DrawSprite (strip, GetLabelTexture(), 0.0f, mouse.Over (strip) || missing ? 1.0f : 0.0f);
    if (missing && mouse.Over (strip))
        api->SetInfoText (kUnderrunInfo, true);
    if (mouse.Over (strip) && mouse.Click() && render != nullptr)
        render->OpenViewOfKind (kDeviceSettingsView, 0);

    drawInputButton (sprite, mouse, render);

    // Read after the button has been handled, so a click on CONFIGURE changes the page in the same
    // pass.
    const bool configuring = IsConfigurationShown();
    for (int i = 0; i < kNumStrings; ++i)
    {
        // String index 5 sits at y 0.193 and index 0 at 0.543. Rows are 0.07 apart and 0.06 high,
        // which leaves a gap of 0.01.
        const float y = 0.193f + 0.07f * (float) (5 - i);
        // Channel wheels belong to the configuration page alone, while the tuning wheels are drawn
        // in both states.
        if (configuring)
            channelSelectors[(size_t) i]->DrawSelector (*api, api->MakeSprite (sprite, { 0.5f, y, 0.25f, 0.06f }, 0.0f),
                                                        channelTextures[(size_t) i], mouse, style, -1);
        tuningSelectors[(size_t) i]->DrawSelector (*api, api->MakeSprite (sprite, { 0.75f, y, 0.25f, 0.06f }, 0.0f),
                                                   tuningTextures[(size_t) i], mouse, style, -1);
    }
    if (! configuring)
    {
        // A local copy taken through the seqlock, so the count, ages, pitches and levels come from
        // one publication even if the worker writes another while they are drawn.
        const Display shown = GetDisplay();
        const Sprite box = api->MakeSprite (sprite, { 0.0f, 0.1f, 1.0f, 0.44f }, 0.0f);
        DrawPrism (10, *this, box, api->GetTrackingRange().lowest, 0.0f, shown.ages, shown.pitches, shown.levels,
                   shown.count, nullptr, beams, beams2, false, mouse);
        api->DrawSprite (box, displayTexture, 0.0f, 0.0f);
    }

    api->SetColor (CanvasColor (48.0f / 255.0f, 80.0f / 255.0f, 144.0f / 255.0f, 1.0f));
    const Sprite dynamicsKnob = TrackerKnobSquare (*api, sprite, 0.0f, 0.55f);
    if (api->Knob (dynamicsKnob, kDynamics, modulations[kDynamics], mouse))
        api->SetDynamics ((float) modulations[kDynamics].Value());
    api->DrawSprite (dynamicsKnob, parameterTextures[kDynamics], 0.0f, 0.0f);

    const Sprite gateKnob = TrackerKnobSquare (*api, sprite, 0.5f, 0.77f);
    if (api->Knob (gateKnob, kGate, modulations[kGate], mouse))
    {
        // The statistics gathered under the old gate would blur the effect of the new one, so they
        // start again with each change.
        api->SetGate ((float) modulations[kGate].Value());
        ResetStatistics();
    }
    api->DrawSprite (gateKnob, parameterTextures[kGate], 0.0f, GetStrengthMeter());

    const Sprite gainKnob = TrackerKnobSquare (*api, sprite, 0.0f, 0.77f);
    // The host takes decibels: position 0.75 sends 10.
    if (api->Knob (gainKnob, kInputGain, modulations[kInputGain], mouse))
        api->SetInputGain ((float) modulations[kInputGain].Value() * 40.0f - 20.0f);
    // The gain knob glows with the loudest string, not the sum, at twice its level: strings at 0.1
    // and 0.25 give 0.5.
    float loudest = 0.0f;
    for (int i = 0; i < kNumStrings; ++i)
        loudest = std::max (loudest, GetStringLevel (i));
    api->DrawSprite (gainKnob, parameterTextures[kInputGain], 0.0f, 2.0f * loudest);

    // Each figure keeps the same index in the textures and in the remembered values; mixing them
    // would suppress a needed redraw.
    drawStatistic (statisticTextures[0], GetDelayFigure(), "ms", shownStatistics[0]);
    drawStatistic (statisticTextures[1], GetCoverageFigure(), "%", shownStatistics[1]);
    drawStatistic (statisticTextures[2], GetShortVoiceFigure(), "%", shownStatistics[2]);
    // Cells are a quarter wide and 0.07 high, shrunk to 95 % with a 2.5 % margin on each side:
    // column 2 starts at 0.50625 and is 0.2375 wide.
    const auto cell = [&] (float y, int column) {
        return api->MakeSprite (sprite, { 0.25f * (float) column + 0.25f * 0.025f, y + 0.07f * 0.025f, 0.25f * 0.95f, 0.07f * 0.95f },
                                0.0f);
    };
    // The delay has its own row; coverage and the share of short voices stand side by side in the
    // next.
    api->DrawSprite (cell (0.61f, 2), statisticTextures[0], 0.0f, 0.0f);
    api->DrawSprite (cell (0.69f, 2), statisticTextures[1], 0.0f, 0.0f);
    api->DrawSprite (cell (0.69f, 3), statisticTextures[2], 0.0f, 0.0f);
}
} // namespace strumvex
