#pragma once
// The frame of retuned voices that the retuning module keeps in both of its modes: each output voice
// follows one input voice under an id of its own, moves to the input voice's mapped note and takes its
// tuned pitch; when the mapped note changes the voice restarts on the new one. A tuning supplies:
//   int MappedNote (const Voice& input) const   - the note an input voice plays
//   float TunedPitch (float pitch) const         - the pitch an input pitch sounds at
//   bool DegreeOn (const Voice& input) const     - false mutes the voice
// and the rules below say which notes may start and which input voices count as new.
//
// Audio thread: Process allocates nothing and takes no lock (fixed id map, fixed id lists).
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/VoiceStateUpdate.h"
#include "modules/machines/VoiceAdmission.h"

#include <algorithm>

namespace strumvex
{
class RetunedVoices
{
public:
    using Voice = OstinelFrame::Voice;

    struct Rules
    {
        int lowestStartNote = 2;    // mapped notes below this start no voice
        bool idBeforeChecks = true; // a fresh id is used up by every start attempt, else only in range
        bool onlyBrandNew = true;   // new input voices: age 1 only, else any age below 10
    };

    RetunedVoices() { output.controllers.reserve (128); }

    template <typename Tuning>
    OstinelFrame* Process (const OstinelFrame& in, const Tuning& tuning, const Rules& rules)
    {
        output.CopyControllersFrom (in);
        output.durationInMs = in.durationInMs;

        int32_t removed[OstinelFrame::kMaxVoices];
        int numRemoved = 0;
        int32_t restarts[OstinelFrame::kMaxVoices];
        int numRestarts = 0;
        for (int k = 0; k < output.numVoices; ++k)
        {
            Voice& v = output.voices[k];
            const int32_t* inputId = links.Find (v.id);
            const Voice* i = inputId != nullptr ? in.GetVoiceById (*inputId) : nullptr;
            if (i == nullptr || ! tuning.DegreeOn (*i))
            {
                removed[numRemoved++] = v.id;
            }
            else if (tuning.MappedNote (*i) != v.note)
            {
                removed[numRemoved++] = v.id;
                restarts[numRestarts++] = i->id;
            }
            else
            {
                follow (v, *i, tuning);
            }
        }
        RemoveOwnVoices (output, links, removed, numRemoved);

        for (int k = 0; k < numRestarts && output.numVoices < OstinelFrame::kMaxAddedVoices; ++k)
            if (const Voice* i = in.GetVoiceById (restarts[k]))
                start (*i, tuning, rules, true);

        for (int k = 0; k < in.numVoices && output.numVoices < OstinelFrame::kMaxAddedVoices; ++k)
        {
            const Voice& i = in.voices[k];
            const bool isNew = rules.onlyBrandNew ? i.age == 1 : i.age < 10;
            if (isNew && ! links.NamesStateVoice (i.id) && tuning.DegreeOn (i))
                start (i, tuning, rules, false);
        }
        return &output;
    }

    const OstinelFrame& Output() const { return output; }

private:
    template <typename Tuning>
    static void follow (Voice& v, const Voice& i, const Tuning& tuning)
    {
        v.Update (i.sourcePitch, tuning.TunedPitch (i.GetPitch()), std::max (i.GetNewestLevel(), 1.0f), i.GetNewestBrightness());
        v.SetPartials (i.partials);
    }

    // A restart tests the input's newest level raised to 1.0, a new voice its level as it stands.
    template <typename Tuning>
    void start (const Voice& i, const Tuning& tuning, const Rules& rules, bool restart)
    {
        const int note = tuning.MappedNote (i);
        if (! rules.idBeforeChecks && (note < rules.lowestStartNote || note > 127))
            return;
        Voice x = i;
        x.note = note;
        const auto level = restart ? VoiceAdmissionRule::Level::latestRaised : VoiceAdmissionRule::Level::levelField;
        if (Voice* started = AdmitVoice (output, x, OwnVoiceAdmission (level)))
        {
            links.Set (started->id, i.id);
            follow (*started, i, tuning);
        }
    }

    OstinelFrame output;
    VoiceIdMap links; // output voice id -> the id of the input voice it follows
};
} // namespace strumvex
