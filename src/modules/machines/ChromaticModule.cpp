/*
 * Passes each block's voices through UpdateVoiceState into a frame the module owns and hands that
 * frame on in place of the input. The switch and the two selector settings are read afresh for
 * each block, so a change takes effect at the next one. The audio itself is not touched here; the
 * deep buffer only receives a flag for the later resynthesis.
 */
#include "modules/machines/ChromaticModule.h"

#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/machines/VoiceAdmission.h"

namespace strumvex
{
std::string ChromaticModule::MaxBendRangeSelector::GetItemName (int i)
{
    switch (i)
    {
        case 0: return "NO BENDS ALLOWED";
        case 1: return "ALLOW BENDS OF 1 SEMITONE";
        case 2:
        case 3:
        case 4: return "ALLOW BENDS OF " + std::to_string (i) + " SEMITONES";
        default: return "-";
    }
}

std::string ChromaticModule::StrikeSelector::GetItemName (int i)
{
    switch (i)
    {
        case 0: return "REEVALUATE STRIKE";
        case 1: return "PRESERVE STRIKE";
        default: return "-";
    }
}

ChromaticModule::ChromaticModule (ModuleAPI& moduleApi, const LoadData&) : OstinelModule (moduleApi, kindOther)
{
    heldFrame.controllers.reserve (128);
    if (modulations != nullptr)
        modulations[0].SetValue (1.0f);
    // No state: a settings tree is not read, and there is no binary state.
}

OstinelFrame* ChromaticModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    heldFrame.CopyControllersFrom (*in);
    heldFrame.durationInMs = in->durationInMs;
    const bool on = RowValue (processing, 0) > 0.5;
    // Switched off, the voices still go through the same update, with a limit of 96 semitones that
    // ordinary bends stay within, so heldFrame and voiceIdMap stay current when the switch
    // changes.
    const int distance = on ? maxBendRange.load() : 96;
    UpdateVoiceState (*in, heldFrame, distance, voiceIdMap, strikeMode.load() == 1);
    return &heldFrame;
}

OstinelFrame* ChromaticModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    DeepBuffer* deep = bus.MakeDeep (chainStatus);
    // The flag is only ever set here, not cleared, and a chain without a deep buffer is left
    // alone.
    if (deep != nullptr && RowValue (processing, 0) > 0.5)
        deep->snapToSemitone = true;
    return frame;
}

void ChromaticModule::ObserveFrame (OstinelFrame* processed)
{
    if (const auto* loudest = processed != nullptr ? LoudestVoice (*processed) : nullptr)
        observedVoice = *loudest;
    observedBeatTime = api->GetTransport().beatClock;
}

void ChromaticModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    DrawMainSwitch (sprite, mouse, false);
}

QuillmarModule::Apperance ChromaticModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}
} // namespace strumvex
