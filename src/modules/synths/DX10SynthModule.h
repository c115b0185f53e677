#pragma once
// "DX10 FM Synth": the tracked voices of the slot played on the DX10 FM engine. Parameters 0 to 15 are
// the engine program's values ("attack" to "lfo rate"); voices get one MIDI channel each (bend range
// 2, no MPE). The face shows the program wheel and a 4 by 4 grid of knobs (drawn from the render row only).
#include "modules/synths/TrackedSynthModule.h"
#include "modules/synths/engines/DX10.h"

namespace strumvex
{
class DX10SynthModule : public TrackedSynthModule
{
public:
    DX10SynthModule (ModuleAPI& api, const LoadData& state);

    void Prepare (bool mode, int sampleRate, int blockSize) override;
    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    ProgramSelector& GetProgramSelector() { return programSelector; }
    DX10& Engine() { return engine; }
    ModulationDesc* RenderRow() { return modulations; }

protected:
    int enginesProgram() const override { return engine.currentProgram; }
    void setEnginesProgram (int i) override { engine.SetProgram (i); }
    float* programValues (int program) override { return engine.programs[(size_t) program].parameters; }
    char* programName (int program) override { return engine.programs[(size_t) program].name; }
    const char* parameterName (int i) const override { return DX10::ParameterName (i); }
    void recalculate() override { engine.Recalculate(); }
    void encode (const OstinelFrame& current, const OstinelFrame& previousFrame, VoiceChannelMap& map,
                 juce::MidiBuffer& out, int blockLength, float beat) override;
    void render (float* left, float* right, int n, const juce::MidiBuffer& in) override;

private:
    DX10 engine;
    ProgramSelector programSelector { *this, "?" };
};
} // namespace strumvex
