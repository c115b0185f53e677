#pragma once
// The host processor classes of the MIDI modules, and the registration of their makers in the
// built-in name table. RegisterMidiProcessors runs once at start-up, before the first slot is filled
// (the interface does it; tests call it themselves).
#include "modules/framework/hosting/ModuleHostProcessor.h"

namespace strumvex
{
class MIDIControlProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class MIDIDeviceProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class MIDIOutputProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class MIDITroubleshootProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

void RegisterMidiProcessors();
} // namespace strumvex
