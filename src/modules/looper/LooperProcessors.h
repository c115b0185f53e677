#pragma once
// The host processor class of the looper and the registration of its maker in the built-in name
// table ("Looper"). RegisterLooperProcessors runs once at start-up, before the first slot is filled
// (the interface does it; tests call it themselves).
#include "modules/framework/hosting/ModuleHostProcessor.h"

namespace strumvex
{
class LooperProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

void RegisterLooperProcessors();
} // namespace strumvex
