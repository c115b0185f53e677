/*
 * Splits the voices of each incoming frame between two frames held by the module and sends the
 * passed one down the chain. Once the gate lets a block through, both frames first follow the
 * input, then the derived class gets its per-block hook, and only then are new voices sorted and
 * the counts stored for the face. The constructor publishes both frames' addresses in the
 * parameter row, and the destructor withdraws them.
 */
#include "modules/machines/NoteFilterModule.h"

#include "modules/machines/VoiceAdmission.h"
#include "settings/TextTreeNode.h"

namespace strumvex
{
NoteFilterModule::NoteFilterModule (ModuleAPI& moduleApi) : OstinelModule (moduleApi, kindOther)
{
    rejected.controllers.reserve (128);
    passed.controllers.reserve (128);
    if (modulations != nullptr)
    {
        modulations[kSwitch].SetValue (1.0f);
        for (const auto& [index, frame] : { std::pair { kRejectedOutput, &rejected }, std::pair { kPassedOutput, &passed } })
        {
            // The frame travels as a bare address in data, cast to a float pointer; FrameOfOutput
            // checks the kind before casting it back.
            ModulationDesc d;
            d.kind = kFrameOutputKind;
            d.data = reinterpret_cast<const float*> (frame);
            modulations[index] = d;
        }
    }
    api->SetParameterType (0, kSwitch, 3);
}

NoteFilterModule::~NoteFilterModule()
{
    // The rows belong to the player and outlive the module: no descriptor may keep pointing at our frames.
    if (modulations == nullptr)
        return;
    // A slot whose kind has changed since the constructor no longer holds our address and is left
    // alone.
    for (int index : { kRejectedOutput, kPassedOutput })
        if (modulations[index].kind == kFrameOutputKind)
            modulations[index] = ModulationDesc();
}

const OstinelFrame* NoteFilterModule::FrameOfOutput (const ModulationDesc& d)
{
    return d.kind == kFrameOutputKind ? reinterpret_cast<const OstinelFrame*> (d.data) : nullptr;
}

bool NoteFilterModule::IsOn() const
{
    return RowValue (processing, kSwitch) > 0.0;
}

void NoteFilterModule::FollowInput (const OstinelFrame& in)
{
    for (auto* frame : { &rejected, &passed })
    {
        frame->CopyControllersFrom (in);
        frame->durationInMs = in.durationInMs;
    }
    UpdateHeldVoices (rejected, in);
    UpdateHeldVoices (passed, in);
}

void NoteFilterModule::StoreCounts()
{
    rejectedCount.store (rejected.numVoices, std::memory_order_relaxed);
    passedCount.store (passed.numVoices, std::memory_order_relaxed);
}

OstinelFrame* NoteFilterModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr || ! Gate())
        return in;
    const bool on = IsOn();
    FollowInput (*in);
    BeginBlock (*in);
    for (int i = 0; i < in->numVoices; ++i)
    {
        const OstinelFrame::Voice& v = in->voices[i];
        OstinelFrame& target = Passes (v, on) ? passed : rejected;
        // Only age 1 is sorted, so turning the switch or moving a bound later leaves a held voice
        // in its group.
        if (v.age == 1)
            AdmitNewVoice (target, v);
    }
    StoreCounts();
    return &passed;
}

void NoteFilterModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index == kSwitch)
        OstinelModule::RenderParameterTexture (index, texture, focused);
}

bool NoteFilterModule::LoadSwitch (const TextTreeNode& node)
{
    return LoadParameter (node, kSwitch, ModulationDesc());
}
} // namespace strumvex
