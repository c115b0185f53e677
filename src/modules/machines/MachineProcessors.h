#pragma once
// The host processor classes of the MIDI machine modules, and the registration of their makers in
// the built-in name table. RegisterMachineProcessors runs once at start-up, before the first slot is
// filled (the interface does it; tests call it themselves).
#include "modules/framework/hosting/ModuleHostProcessor.h"

namespace strumvex
{
class KeyboardProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// The host processor of the voice-shaping machines (dynamics, vibrato, filters, legato, sustain...).
class ShapingMachineProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

void RegisterMachineProcessors();
} // namespace strumvex
