#pragma once
// The tracker that follows recorded audio block by block off the audio thread (the looper's audio
// import), made through a maker the trackers' layer registers at start-up, so a module family reaches
// it without including another. Register and create on the message thread.
#include "modules/framework/hosting/ThreadedOstinelModule.h"

#include <memory>

namespace strumvex
{
class ModuleAPI;

// Makes the tracker on the module side of a host: prepared with PrepareWorker, fed with ProcessBlock256.
using ImportTrackerMaker = std::unique_ptr<ThreadedOstinelModule> (*) (ModuleAPI& api);

void RegisterImportTracker (ImportTrackerMaker maker);
// None while no maker is registered.
std::unique_ptr<ThreadedOstinelModule> CreateImportTracker (ModuleAPI& api);
} // namespace strumvex
