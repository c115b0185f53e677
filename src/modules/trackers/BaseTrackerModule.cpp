/*
 * Runs the bowed-instrument tracker as a module, split between the incoming audio, a worker and
 * the face. Process applies the input gain and measures the level before it passes the bus to the
 * threaded base class. ProcessBlock256 does the analysis on the worker: the DFT stage first, then
 * the one final stage that was built for the instrument type. Results reach Draw through atomics
 * and a Display snapshot, and knob values travel to the stages through MirrorBlockParameters and
 * ApplyBlockParameters.
 */
#include "modules/trackers/BaseTrackerModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/FinalTracker3Module.h"
#include "modules/trackers/FinalTrackerModule.h"
#include "modules/trackers/TrackerFaceParts.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr const char* kGainHelp = "Leave this at 0 dB and use the gain on your interface instead! Make sure you can play "
                                  "the full dynamic range, but without clipping.";
constexpr const char* kGateHelp = "Notes will trigger when the indicator is above the gate. Set this low for low "
                                  "latency and high responsiveness.";
constexpr const char* kFloorHelp = "Set input gain first. Experimental: Below this noise floor, notes will not be tracked.";

struct RangeRow
{
    const char* name;
    int lowest;
};
// The row number is the selector's index, and the notes are MIDI numbers. SelectedIndex repeats
// the notes of rows 1 to 3 as cases, so a change here must be made there too.
constexpr RangeRow kRanges[4] = { { "E1 BASS", 28 }, { "C2 CELLO", 36 }, { "C3 VIOLA", 48 }, { "G3 VIOLIN", 55 } };
} // namespace

//==============================================================================
std::string BaseTrackerModule::LowestNoteSelector::GetItemName (int i)
{
    return i >= 0 && i < 4 ? kRanges[i].name : "-";
}

void BaseTrackerModule::LowestNoteSelector::DoAction (int index)
{
    const int lowest = index >= 1 && index <= 3 ? kRanges[index].lowest : 28;
    // The top lies 55 semitones above the lowest note, which counts as 45 at most: 28 gives 83, 36
    // gives 91, and both 48 and 55 give 100.
    const int highest = std::min (lowest, 45) + 55;
    // The final stage was handed pointers to these two atomics at construction, so it needs no
    // call to see a new range; the API is told separately.
    module.lowestNote.store (lowest, std::memory_order_relaxed);
    module.highestNote.store (highest, std::memory_order_relaxed);
    module.API().SetTrackingRange (lowest, highest);
}

int BaseTrackerModule::LowestNoteSelector::SelectedIndex()
{
    // A lowest note that matches no row shows as the first one.
    switch (module.GetLowestNote())
    {
        case 36: return 1;
        case 48: return 2;
        case 55: return 3;
        default: return 0;
    }
}

//==============================================================================
BaseTrackerModule::BaseTrackerModule (ModuleAPI& moduleApi, int type, int lowest, int highest, bool threaded)
    : ThreadedOstinelModule (moduleApi, kindThreadedTracker, 1, threaded, "bowed tracker"),
      lowestNote (lowest),
      highestNote (highest),
      instrumentType (type),
      wantedRate (44100)
{
    // Room set aside up front, so that filling in up to 128 controllers allocates nothing during
    // processing.
    scratchFrame.controllers.reserve (128);
    overlayTexture = api->CreateTexture (1);
    api->SetInstrumentKind (instrumentType);
    api->SetTrackingRange (lowest, highest);
    if (modulations != nullptr)
    {
        // The knob's 0 to 1 stands for 0 to 20 dB, the same scale Process uses: a stored gain of
        // 10 dB puts it at 0.5.
        modulations[kInputGain].SetValue (std::clamp (api->GetInputGain() / 20.0f, 0.0f, 1.0f));
        modulations[kGate].SetValue (std::clamp (api->GetGate(), 0.0f, 1.0f));
        modulations[kNoiseFloor].SetValue (0.5f);
    }
    // Built before the final stage, which receives a plain pointer to it.
    dft = std::make_unique<DFTModule> (*api);
    // Exactly one of the two final stages is created here. The other pointer stays null, and the
    // methods below choose their path by testing both.
    if (instrumentType == kBass)
        finalStage = std::make_shared<FinalTrackerModule> (*api, dft.get(), &lowestNote, &highestNote);
    else
    {
        finalStage3 = std::make_shared<FinalTracker3Module> (*api, dft.get(), &lowestNote, &highestNote);
        finalStage3->SetGate (modulations != nullptr ? (float) modulations[kGate].Value() : 0.0f);
    }
}

BaseTrackerModule::~BaseTrackerModule()
{
    // The analysis must end before the stages it uses go.
    Stop();
}

float BaseTrackerModule::GetMeterLevel() const
{
    if (finalStage != nullptr)
        return finalStage->GetIndicator();
    return finalStage3 != nullptr ? finalStage3->GetIndicator() : 0.0f;
}

void BaseTrackerModule::SetGate (float value)
{
    if (finalStage != nullptr)
        finalStage->SetGate (value);
    if (finalStage3 != nullptr)
        finalStage3->SetGate (value);
}

//==============================================================================
OstinelFrame* BaseTrackerModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    // Without processing values the gain is 0 dB; a knob at 0.5 means 10 dB.
    const double gainValue = processing != nullptr ? processing[kInputGain].Value() : 0.0;
    const float gain = DBToGain ((float) (20.0 * gainValue), -100.0f);
    // Keeps the loops inside the local buffer of kMaxBlockSamples, whatever count the bus carries.
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    // The gain is written into the bus itself, ahead of the base class call, so the tracking works
    // on the amplified signal.
    if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
        bus.strings->ApplyGain (gain);
    else if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
        for (int i = 0; i < n; ++i)
        {
            bus.stereo->left[i] *= gain;
            bus.stereo->right[i] *= gain;
        }
    else if (bus.layout == AudioBus::kMono && bus.mono != nullptr && gain != 1.0f)
        for (int i = 0; i < n; ++i)
            bus.mono->samples[i] *= gain;
    float mono[kMaxBlockSamples];
    bus.GetMono (mono);
    double power = 0.0;
    for (int i = 0; i < n; ++i)
        power += (double) mono[i] * mono[i];
    // Root mean square of the mono signal after the gain: samples of 0.5 and -0.5 give 0.5. An
    // empty block stores 0 instead of dividing by zero.
    inputLevel.store (n > 0 ? (float) std::sqrt (power / n) : 0.0f, std::memory_order_relaxed);
    return ThreadedOstinelModule::Process (bus, frame, chainStatus);
}

bool BaseTrackerModule::MirrorBlockParameters (BlockParameters& values)
{
    if (processing == nullptr)
        return false;
    // Noise floor first, then gate; ApplyBlockParameters reads them back by these positions.
    values = { (float) processing[kNoiseFloor].Value(), (float) processing[kGate].Value() };
    return true;
}

void BaseTrackerModule::ApplyBlockParameters (const BlockParameters& values)
{
    // The floor is only stored here, still as a knob value; ProcessBlock256 converts it to
    // decibels for each block.
    floorValue.store (values[0], std::memory_order_relaxed);
    SetGate (values[1]);
}

void BaseTrackerModule::PrepareWorker (int rate)
{
    // Only notes the wish. The stages are rebuilt by the next block that finds this rate different
    // from sampleRate.
    wantedRate.store (rate);
}

OstinelFrame* BaseTrackerModule::ProcessBlock256 (AudioBus& block)
{
    const int rate = wantedRate.load();
    // Blocks of another size, or a missing rate, give no result and leave the displayed values as
    // they were.
    if (rate <= 0 || block.sampleCount != 256)
        return nullptr;
    if (rate != sampleRate)
    {
        // The front end's analysis is rebuilt here, on the worker, never beside a running block.
        dft->Prepare (false, rate, 256);
        if (finalStage != nullptr)
            finalStage->Prepare (false, rate, 0);
        if (finalStage3 != nullptr)
            finalStage3->Prepare (false, rate, 0);
        // Set after the stages are prepared, so the rebuild runs once per change of rate.
        sampleRate = rate;
    }

    // The knob covers -90 to -70 dB; its middle position of 0.5 gives -80. Draw uses the inverse
    // for the indicator.
    dft->noiseFloor = (double) (20.0f * floorValue.load (std::memory_order_relaxed) - 90.0f);
    // Both stages work on the same scratchFrame, so the DFT has to run before the final stage.
    dft->Process (block, &scratchFrame, nullptr);
    peakLevel.store (dft->peakLevel, std::memory_order_relaxed);

    OstinelFrame* result = nullptr;
    if (finalStage != nullptr)
        result = finalStage->Process (block, &scratchFrame, nullptr);
    else if (finalStage3 != nullptr)
        result = finalStage3->Process (block, &scratchFrame, nullptr);

    Display shown;
    if (result != nullptr)
    {
        // The face shows six voices at most; further ones stay in the result but are not copied.
        shown.count = std::min (result->numVoices, 6);
        for (int v = 0; v < shown.count; ++v)
        {
            shown.pitches[v] = result->voices[v].GetPitch();
            shown.levels[v] = std::max (result->voices[v].GetNewestLevel(), 1.0f);
        }
    }
    // Stored even without a result, so the face does not keep showing the voices of an earlier
    // block.
    display.Store (shown);
    return result;
}

//==============================================================================
QuillmarModule::Apperance BaseTrackerModule::GetApperance()
{
    Apperance a;
    a.width = 2.0f;
    a.colour = ColorGrey (0.3f);
    return a;
}

void BaseTrackerModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (faceTexture != nullptr)
        // Right of the gain knob, between the wheel and the gate knob, clear of the controls.
        faceTexture->DrawText ("VELMORA", { 0.5f, 0.635f, 0.5f, 0.07f }, Style().labelColor, 1, 2);
    if (finalStage != nullptr)
        finalStage->RenderFace (title);
    if (finalStage3 != nullptr)
        finalStage3->RenderFace (title);
    RenderUnderrunFlame (title);
}

void BaseTrackerModule::RenderParameterTexture (int index, Texture* texture, bool dark)
{
    RenderTrackerKnobTexture (index, modulations != nullptr ? (float) modulations[index].Value() : 0.0f, texture, dark,
                              Style());
}

void BaseTrackerModule::drawOverlay (int mode)
{
    if (overlayTexture == nullptr)
        return;
    const Canvas2::Style& style = Style();
    overlayTexture->Clear();
    // Mode 0 means that no control is hovered, and the overlay then shows the instrument's outline
    // instead of a help text.
    if (mode == 0)
    {
        const int outline = instrumentType == 10 || instrumentType == kBass ? 1 : 2;
        overlayTexture->DrawInstrumentLogo (outline, 0.0f, 0.18f, 1.0f, -0.78f, style.backgroundColor - 0.1f);
        return;
    }
    // Lays a plain ground under the help text; an unknown mode gets the ground alone.
    overlayTexture->DrawRectangle ({ 0.0f, 0.2f, 1.0f, 0.8f }, 0.0f, 0.0f, style.backgroundColor);
    // clang-format off
    const char* help = mode == kInputGain ? kGainHelp : mode == kGate ? kGateHelp : mode == kNoiseFloor ? kFloorHelp : nullptr;
    // clang-format on
    if (help != nullptr)
        overlayTexture->DrawText (help, { 0.0f, 0.2f, 1.0f, 0.6f }, style.labelColor, 7, 1);
}

void BaseTrackerModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    ThreadedOstinelModule::Draw (sprite, mouse, render);
    // Everything below reads knob values, so without them only the base class's drawing appears.
    if (modulations == nullptr)
        return;
    const Canvas2::Style& style = Style();
    DrawUnderrunWarning (sprite, mouse);

    if (instrumentType == kBowed || instrumentType == 100)
    {
        const Sprite wheel = api->MakeSprite (sprite, { 0.61f, 0.60f, 0.33f, 0.11f }, 0.0f);
        selector.DrawSelector (*api, wheel, parameterTextures[3], mouse, style, -1);
    }

    const auto knobSquare = [&] (float x, float y) { return TrackerKnobSquare (*api, sprite, x, y); };

    // Loaded once, so the gain knob and the prism show the same level within a frame.
    const float level = inputLevel.load (std::memory_order_relaxed);
    const Sprite gainSprite = knobSquare (0.0f, 0.55f);
    DrawTrackerGainKnob (*api, gainSprite, modulations[kInputGain], parameterTextures[kInputGain], level, mouse);

    const Sprite gateSprite = knobSquare (0.5f, 0.77f);
    if (api->Knob (gateSprite, kGate, modulations[kGate], mouse))
    {
        api->SetGate ((float) modulations[kGate].Value());
    }
    // The indicator is the final stage's own meter, drawn on the gate knob so that it can be
    // compared with the setting.
    api->DrawSprite (gateSprite, parameterTextures[kGate], 0.0f, GetMeterLevel());

    const Sprite floorSprite = knobSquare (0.0f, 0.77f);
    api->Knob (floorSprite, kNoiseFloor, modulations[kNoiseFloor], mouse);
    // Turns the peak back into the knob's scale: -80 dB gives 0.5, level with a floor set to the
    // middle.
    api->DrawSprite (floorSprite, parameterTextures[kNoiseFloor], 0.0f,
                     (peakLevel.load (std::memory_order_relaxed) + 90.0f) / 20.0f);

    const int mode = mouse.Over (floorSprite) ? kNoiseFloor : mouse.Over (gateSprite) ? kGate
                                                          // clang-format off
                                                            : mouse.Over (gainSprite) ? kInputGain : 0;
    // clang-format on

    const Display shown = display.Load();
    const Sprite prismSprite = api->MakeSprite (sprite, { 0.0f, 0.10f, 1.0f, 0.44f }, 0.0f);
    // The picture starts an octave below the lowest tracked note, at 16 for a lowest note of 28.
    DrawPrism (instrumentType, *this, prismSprite, GetLowestNote() - 12, level, shown.ages, shown.pitches, shown.levels,
               shown.count, nullptr, beams, beams2, false, mouse);

    // The overlay texture keeps its content between frames, so it is redrawn only when the pointer
    // moves to another control or off them.
    if (mode != hoveredControlMode)
    {
        hoveredControlMode = mode;
        drawOverlay (mode);
    }
    // Drawn after the prism so that the logo or help text lies on top of it.
    api->DrawSprite (prismSprite, overlayTexture, 0.0f, 0.0f);
}
} // namespace strumvex
