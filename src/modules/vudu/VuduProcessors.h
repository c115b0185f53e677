#pragma once
// The host processor classes of the Vudu modules, and the registration of their makers in the
// built-in name table. RegisterVuduProcessors runs once at start-up, before the first slot is filled
// (the interface does it; tests call it themselves).
#include "modules/framework/hosting/ModuleHostProcessor.h"

namespace strumvex
{
class DeepExpressorProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class DeepHarmonicsProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class DeepSwellProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class DeepWhammyProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class DeepUnisonProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class SoundstageProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

void RegisterVuduProcessors();
} // namespace strumvex
