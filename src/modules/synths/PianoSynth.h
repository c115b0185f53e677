#pragma once
// The "MDA Piano" host processor: the piano engine in a slot (see Synth.h).
#include "modules/synths/Synth.h"
#include "modules/synths/engines/PianoEngine.h"

namespace strumvex
{
class PianoSynth : public EngineSynth<PianoEngine>
{
public:
    // The name is the one the factory was asked for; the creation data's binary state is applied.
    PianoSynth (std::string name, std::string descriptiveName, const LoadData* loadData = nullptr);

    void GetParameterLayout (int columns, std::vector<int32_t>& layout) override;
};
} // namespace strumvex
