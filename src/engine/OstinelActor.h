#pragma once
// Base of everything the engine drives block by block: the engine itself and its player.
// ProcessBlock (from Processor2) runs on the audio thread.
#include "modules/framework/hosting/Processor2.h"

namespace strumvex
{
class OstinelActor : public Processor2
{
public:
    virtual float ActorOperation25() { return 1.0f; }
    virtual void* ActorOperation26() { return nullptr; }
};
} // namespace strumvex
