/*
 * Rebuilds the output frame in three passes: existing output voices follow their inputs, those
 * that lost their input or no longer fit are removed, then replacements and newly struck notes
 * start. The links tie each output id to its input id and must change together with the voices.
 */
#include "modules/machines/VoiceTransformerModule.h"

#include "modules/machines/VoiceAdmission.h"

namespace strumvex
{
std::string SignedAmountText (int amount)
{
    return amount > 0 ? "+" + std::to_string (amount) : std::to_string (amount);
}

VoiceTransformerModule::VoiceTransformerModule (ModuleAPI& moduleApi, int moduleKind) : OstinelModule (moduleApi, moduleKind)
{
    // Copying the controllers into this frame then reuses its storage on the audio thread.
    output.controllers.reserve (128);
}

void VoiceTransformerModule::startVoice (bool on, const Voice& r, bool levelRaised, float durationMs)
{
    // The subclass edits a copy, so the admission checks see the changed note and level while the
    // input voice stays intact.
    Voice x = r;
    TransformNewVoice (on, r, x);
    // clang-format off
    Voice* started = AdmitVoice (output, x, OwnVoiceAdmission (levelRaised ? VoiceAdmissionRule::Level::latestRaised
                                                                            : VoiceAdmissionRule::Level::levelField));
    // clang-format on
    if (started == nullptr)
        return;
    links.Set (started->id, r.id);
    // Admission leaves the voice at age 0, so this call gives it its first step. The result is
    // ignored: a voice just built is not rebuilt again in the same frame.
    UpdateTransformedVoice (on, r, *started, durationMs);
}

OstinelFrame* VoiceTransformerModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return nullptr;
    const OstinelFrame& input = *in;
    const bool on = processingValue (0) > 0.5;
    const float duration = input.durationInMs;

    output.CopyControllersFrom (input);
    output.durationInMs = duration;

    int32_t removed[OstinelFrame::kMaxVoices];
    int numRemoved = 0;
    int32_t rebuild[OstinelFrame::kMaxVoices];
    int numRebuild = 0;
    for (int i = 0; i < output.numVoices; ++i)
    {
        Voice& o = output.voices[i];
        const int32_t* inputId = links.Find (o.id);
        const Voice* r = inputId != nullptr ? input.GetVoiceById (*inputId) : nullptr;
        if (r == nullptr)
        {
            // Removal waits until the loop ends, so that the indexes and references in use stay
            // valid.
            removed[numRemoved++] = o.id;
        }
        else if (! UpdateTransformedVoice (on, *r, o, duration))
        {
            removed[numRemoved++] = o.id;
            // The input id is saved because the link that holds it is erased along with the output
            // voice.
            rebuild[numRebuild++] = r->id;
        }
    }
    RemoveOwnVoices (output, links, removed, numRemoved);

    // Replacements go first, so sounding notes get the free slots ahead of new ones. Their level
    // is raised to 1.0, so a note that has faded to 0 still passes the check for a level above 0.
    for (int k = 0; k < numRebuild; ++k)
        if (output.numVoices < OstinelFrame::kMaxAddedVoices)
            if (const Voice* r = input.GetVoiceById (rebuild[k]))
                startVoice (on, *r, true, duration);

    for (int i = 0; i < input.numVoices && output.numVoices < OstinelFrame::kMaxAddedVoices; ++i)
        if (input.voices[i].age == 1)
            startVoice (on, input.voices[i], false, duration);

    return &output;
}
} // namespace strumvex
