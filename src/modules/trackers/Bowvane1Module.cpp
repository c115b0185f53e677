/*
 * Gives the base tracker its fixed settings; type 30 selects FinalTracker3Module there, and
 * Process adds nothing of its own.
 */
#include "modules/trackers/Bowvane1Module.h"

namespace strumvex
{
Bowvane1Module::Bowvane1Module (ModuleAPI& moduleApi, bool threaded) : BaseTrackerModule (moduleApi, kBowed, 36, 91, threaded)
{
}

OstinelFrame* Bowvane1Module::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    return BaseTrackerModule::Process (bus, frame, chainStatus);
}
} // namespace strumvex
