#pragma once
// The base of the machines that change the pitch of the played notes (Transposer, Chord Shifter,
// String Retuning). It keeps a frame of output voices, each under an id of its own and linked to the
// input voice it follows; a subclass says how a new output voice differs from its input voice and how
// an existing one follows it. When a subclass reports that an output voice no longer fits its input
// voice (a transposition moved it to another note), the voice ends and a new one starts in the same
// frame, so that note-based consumers (MIDI output, synths) see a fresh note.
//
// Audio thread: ProcessFrame allocates nothing and takes no lock; the links live in a fixed id map.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/VoiceStateUpdate.h"

#include <string>

namespace strumvex
{
class VoiceTransformerModule : public OstinelModule
{
public:
    using Voice = OstinelFrame::Voice;

    VoiceTransformerModule (ModuleAPI& api, int kind);

    // Adjusts the copy of an input voice (note, level) before a new output voice is built from it.
    virtual void TransformNewVoice (bool on, const Voice& input, Voice& copy) = 0;
    // Refreshes an output voice from its input voice (one Update when it keeps it); false means the
    // output voice no longer fits and is rebuilt.
    virtual bool UpdateTransformedVoice (bool on, const Voice& input, Voice& output, float frameDurationMs) = 0;

    // The output frame for this block's input frame.
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;

    const OstinelFrame& GetOutputFrame() const { return output; }

protected:
    // The value of a parameter in the processing row (0 without one).
    double processingValue (int index) const { return processing != nullptr ? processing[index].Value() : 0.0; }
    double renderValue (int index) const { return modulations != nullptr ? modulations[index].Value() : 0.0; }
    void setDefault (int index, float value)
    {
        if (modulations != nullptr)
            modulations[index].SetValue (value);
    }

private:
    // Builds the output voice of input voice r under a fresh id; level as the admission rule says.
    void startVoice (bool on, const Voice& r, bool levelRaised, float durationMs);

    OstinelFrame output;
    // Output voice id -> the id of the input voice it follows (the map's key is the output id).
    VoiceIdMap links;
};

// "+5", "0", "-3": how the transformers' knobs show a signed amount.
std::string SignedAmountText (int amount);
} // namespace strumvex
