/*
 * Hands the lowest note and polyphony to the decisions, with this module as their spectrum.
 */
#include "modules/trackers/MinimalTrackingModule.h"

namespace strumvex
{
MinimalTrackingModule::MinimalTrackingModule (ModuleAPI& moduleApi, int lowest, int poly)
    : OstinelModule (moduleApi, kindThreadedTracker), lowestNote (lowest), decisions (*this, lowest, poly)
{
}
} // namespace strumvex
