#pragma once
// The "MDA E-Piano" host processor: the electric-piano engine in a slot (see Synth.h).
#include "modules/synths/Synth.h"
#include "modules/synths/engines/mdaEPiano.h"

namespace strumvex
{
class EPianoSynth : public EngineSynth<mdaEPiano>
{
public:
    // The name is the one the factory was asked for; the creation data's binary state is applied.
    EPianoSynth (std::string name, std::string descriptiveName, const LoadData* loadData = nullptr);

    void GetParameterLayout (int columns, std::vector<int32_t>& layout) override;
};
} // namespace strumvex
