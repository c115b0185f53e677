#pragma once
// The host processor classes of the tracker modules, and the registration of their makers in the
// built-in name table. RegisterTrackerProcessors runs once at start-up, before the first slot is filled
// (the interface does it; tests call it themselves).
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/hosting/ThreadedModuleHostProcessor.h"

namespace strumvex
{
class Strumvex3Processor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// The resonator-bank trackers run their analysis on their own worker threads, like "Strumvex 3".
class Strumvex31Processor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

class Lowvane3Processor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// "Arcvane 3": the bowed-string tracker, its analysis on the host's worker thread.
class Bowvane1Processor : public ThreadedModuleHostProcessor
{
public:
    using ThreadedModuleHostProcessor::ThreadedModuleHostProcessor;
};

// "Strumvex 3 HEX": the hexaphonic tracker, analysing on its own worker thread.
class HexGuitarProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// "Strumvex Network": the receiver of notes and audio from another instance.
class FarvaneProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// "Farvane": the sender of a slot's notes and audio to another instance.
class NetworkProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

// "MIDI Instrument": voices from an instrument that sends MIDI, refined by the audio input on demand.
class ExternalTrackerProcessor : public ModuleHostProcessor
{
public:
    using ModuleHostProcessor::ModuleHostProcessor;
};

void RegisterTrackerProcessors();
} // namespace strumvex
