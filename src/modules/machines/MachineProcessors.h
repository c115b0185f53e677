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

// The voice transformers and the retuning module ("Temperament" and "Retuning" make the same module).
class TransposeProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class ChordShifterProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class StringRetuningProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class TemperamentProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class RetuningProcessor : public ModuleHostProcessor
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

// The grid machines (sequencer, arpeggiator, shredder).
class GridMachineProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// The modulation sources and the periphery (modulators, XY pad, poly tuner, code).
class PeripheryProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

void RegisterMachineProcessors();
} // namespace strumvex
