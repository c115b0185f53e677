#pragma once
// A compiled-in per-note harmonic effect (its callback table) run over an audio block and the block's
// voice frame. Every sounding MIDI note has one ScriptedVoiceRenderer; sample by sample the renderers
// form a chain in creation order (each takes what the ones before it left of the input), and what
// remains after the last one (the residual: pick noise, body, low end) goes through the table's
// residual callback. The output, the sum of the renderers' outputs and the processed residual, is
// written to both channels of the bus made stereo.
//
// Threads: Prepare and ProcessBlock run on the audio thread, and only it touches the renderers; they
// allocate nothing (the 127 renderers, one per MIDI note 1 to 127, are made with the effect).
// GetParameterName, GetParameterText and the table's parameter positions belong to the owning
// module's drawing and loading; parameterNames is written only while the module is built.
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/vudu/ScriptedEffect.h"
#include "modules/vudu/ScriptedVoiceRenderer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class ScriptedVODEffect : public ScriptedEffect
{
public:
    using Callbacks = ScriptedCallbacks;
    static constexpr int kNumBands = ScriptedVoiceRenderer::kNumBands;
    static constexpr int kNumNotes = 128; // renderers for notes 1 to 127; note 0 gets none

    ScriptedVODEffect();
    ~ScriptedVODEffect() override;
    ScriptedVODEffect (const ScriptedVODEffect&) = delete;
    ScriptedVODEffect& operator= (const ScriptedVODEffect&) = delete;

    // Residual follower coefficients for the rate (44100 when it is 0 or less), the rate stored as
    // given, then the table's Prepare.
    void Prepare (int32_t rate);
    // Null frame: nothing happens and null is returned. Otherwise the block is processed in place and
    // the frame returned.
    OstinelFrame* ProcessBlock (AudioBus& bus, OstinelFrame* frame);

    // Asks position 9 for index 0, 1, 2, ... until it gives null.
    void FillParameterNames();
    int GetNumParameters() const { return (int) parameterNames.size(); }
    // Empty for an index outside the list.
    std::string GetParameterName (int index) const;
    // Prefix, number and unit of position 11, else the value of position 10 as "%f".
    std::string GetParameterText (int index) const;

    // The live renderers in list order (audio thread, or a test between blocks).
    int GetNumRenderers() const { return numLive; }
    const ScriptedVoiceRenderer& GetRenderer (int position) const { return *live[(size_t) position]; }

    int32_t attackMs = 7;    // fade-in of a new renderer
    int32_t releaseMs = 100; // fade-out of a released renderer
    double bandQ = 10.0;     // quality of the harmonic band-passes
    double residualAttack = 0.0, residualRelease = 0.0;
    double residualEnvelope = 0.0;

private:
    ScriptedVoiceRenderer* findRenderer (int note);
    void removeDead();

    std::vector<std::unique_ptr<ScriptedVoiceRenderer>> pool; // by note, made once
    std::array<ScriptedVoiceRenderer*, kNumNotes> live {};    // creation order
    int numLive = 0;
};
} // namespace strumvex
