/*
 * Keeps the maker in one atomic pointer shared by the whole program; until one is registered,
 * creating a tracker returns null.
 */
#include "modules/framework/hosting/ImportTracker.h"

#include <atomic>

namespace strumvex
{
namespace
{
std::atomic<ImportTrackerMaker> importTrackerMaker { nullptr };
} // namespace

void RegisterImportTracker (ImportTrackerMaker maker)
{
    importTrackerMaker.store (maker);
}

std::unique_ptr<ThreadedOstinelModule> CreateImportTracker (ModuleAPI& api)
{
    const ImportTrackerMaker maker = importTrackerMaker.load();
    return maker != nullptr ? maker (api) : nullptr;
}
} // namespace strumvex
