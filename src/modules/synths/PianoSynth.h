#pragma once
// The "MDA Piano" host processor: the piano engine in a slot (see Synth.h).
#include "modules/synths/Synth.h"
#include "modules/synths/engines/PianoEngine.h"

namespace strumvex
{
class PianoSynth : public Synth
{
public:
    // The name is the one the factory was asked for; the creation data's binary state is applied.
    PianoSynth (std::string name, std::string descriptiveName, const LoadData* loadData = nullptr);

    void GetParameterLayout (int columns, std::vector<int32_t>& layout) override;

    // Audio thread only (tests read it between blocks).
    const PianoEngine& Engine() const { return engine; }

protected:
    void* engineProgram (int index) override { return &engine.programs[(size_t) index]; }
    void setEngineProgram (int index) override { engine.SetProgram (index); }
    void setEngineSampleRate (float rate) override { engine.SetSampleRate (rate); }
    void render (float* left, float* right, int n, const juce::MidiBuffer& midi) override
    {
        engine.RenderBlock (left, right, n, midi);
    }
    const char* parameterName (int index) const override { return PianoEngine::ParameterName (index); }
    const char* parameterUnit (int index) const override;
    std::string valueText (int index, float value) const override { return PianoEngine::ValueText (index, value); }

private:
    PianoEngine engine;
};
} // namespace strumvex
