#pragma once
// "JX10 AM Synth": the tracked voices of the slot played on the analog-style JX10 engine. Parameters
// 0 to 23 are the engine program's values ("osc mix" to "tuning"); voices get MIDI channels 2 to 9
// with their own bends (MPE, bend range 8). The face shows a program wheel, a glide-mode wheel, the
// knobs and the envelope faders (drawn on the interface thread from the render row only).
#include "modules/synths/TrackedSynthModule.h"
#include "modules/synths/engines/JX10.h"

namespace strumvex
{
class JX10SynthModule : public TrackedSynthModule
{
public:
    // The glide-mode wheel: item i sets "glide" to i / 7, which the engine reads as mode i.
    class GlideSelector : public SlotMachineSelector
    {
    public:
        explicit GlideSelector (JX10SynthModule& owner) : module (owner) {}
        int GetNumItems() override { return 8; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        JX10SynthModule& module;
    };

    JX10SynthModule (ModuleAPI& api, const LoadData& state);

    void Prepare (bool mode, int sampleRate, int blockSize) override;
    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    ProgramSelector& GetProgramSelector() { return programSelector; }
    GlideSelector& GetGlideSelector() { return glideSelector; }
    // The engine is the audio thread's; tests and the face's value texts read it between blocks.
    JX10& Engine() { return engine; }
    ModulationDesc* RenderRow() { return modulations; }

protected:
    int enginesProgram() const override { return engine.currentProgram; }
    void setEnginesProgram (int i) override;
    float* programValues (int program) override { return engine.programs[(size_t) program].params; }
    char* programName (int program) override { return engine.programs[(size_t) program].name; }
    const char* parameterName (int i) const override { return JX10::ParameterName (i); }
    void recalculate() override { engine.Recalculate(); }
    void encode (const OstinelFrame& current, const OstinelFrame& previousFrame, VoiceChannelMap& map,
                 juce::MidiBuffer& out, int blockLength, float beat) override;
    void render (float* left, float* right, int n, const juce::MidiBuffer& in) override;

private:
    JX10 engine;
    double sampleRate = 0.0;
    ModulationDesc strike { ModulationDesc::STRIKE };
    ModulationDesc pressure { ModulationDesc::PRESSURE };
    ProgramSelector programSelector { *this, "" };
    GlideSelector glideSelector { *this };
};
} // namespace strumvex
