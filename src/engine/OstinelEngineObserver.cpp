/*
 * Ties an observer's lifetime to its engine: destruction unregisters it, unless the engine pointer
 * was cleared first.
 */
#include "engine/OstinelEngineObserver.h"

#include "engine/OstinelEngine.h"

namespace strumvex
{
OstinelEngineObserver::OstinelEngineObserver (OstinelEngine* boundEngine) : engine (boundEngine) {}

OstinelEngineObserver::~OstinelEngineObserver()
{
    if (engine != nullptr)
        engine->RemoveObserver (this);
}
} // namespace strumvex
