#pragma once
// The cable operations that module code reaches through the module interface. The player's drawing
// table implements them (ModulationTables); the module interface's host side forwards to it, and its
// per-module side first turns host 0 into its own host.
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/modulation/PluginHostID.h"

#include <cstdint>

namespace strumvex
{
// Where a cable's source lies; (-1, -1) when nowhere that is searched.
struct ModulationSourcePosition
{
    int32_t host = -1;
    int32_t parameter = -1;
};

class ModulationCables
{
public:
    virtual ~ModulationCables() = default;

    virtual ModulationSourcePosition FindModulationSource (const ModulationDesc& d) const = 0;
    virtual bool IsModulationSource (const ModulationDesc* p) const = 0;
    // Replaces the cable at (host, parameter) by a plain descriptor of the given kind holding its value.
    virtual void Disconnect (PluginHostID host, int32_t parameter, int32_t kind) = 0;
    // Makes a cable from (a, b) to (c, d), or from (32, d) to (a, b) when c is the MIDI control host.
    virtual bool Connect (int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual bool IsModulationAcyclic() const = 0;
};
} // namespace strumvex
