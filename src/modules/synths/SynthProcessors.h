#pragma once
// The host processor classes of the built-in synth modules, and the registration of their makers in
// the built-in name table. RegisterSynthProcessors runs once at start-up, before the first slot is
// filled (the interface does it; tests call it themselves).
#include "modules/framework/hosting/ModuleHostProcessor.h"

namespace strumvex
{
class JX10Processor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class DX10Processor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class StringsProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// The sampler: "Keltpler" (no instrument) and the sample-bank instruments (named after their file).
class KeltplerProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

void RegisterSynthProcessors();
} // namespace strumvex
