#pragma once
// The host processor classes of the audio effect modules, and the registration of their makers in
// the built-in name table. RegisterEffectProcessors runs once at start-up, before the first slot is
// filled (the interface does it; tests call it themselves).
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/hosting/ThreadedModuleHostProcessor.h"

namespace strumvex
{
class GainProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class StringGainProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class MixerProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class ZovozUrivProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class VALadderProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class DelayProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class FlangerProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class ChorusProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class TubeAmpProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class OverdriveProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class SynthFilterProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class BungeeProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// The neural amp: its models run on the host's worker thread.
class NAMProcessor : public ThreadedModuleHostProcessor
{
public:
    using ThreadedModuleHostProcessor::ThreadedModuleHostProcessor;
};

class ReverbProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// Hosts one ConvolverModule: made for "Cabinet", for a cabinet file's path, or for "1_<seed>".
class CabinetProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class RecordWavProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class LatencyMeasureProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class BackingTrackProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// Made for "Backing Loop", and for a loop resource's path (BackingLoopFileProcessor).
class BackingLoopProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class AudioDeviceProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

void RegisterEffectProcessors();
} // namespace strumvex
