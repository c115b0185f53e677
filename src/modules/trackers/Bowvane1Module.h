#pragma once
// The bowed-string tracker "Arcvane 3": a BaseTrackerModule of instrument type 30 whose range starts at
// C2 CELLO (36..91). Threads as its base.
#include "modules/trackers/BaseTrackerModule.h"

namespace strumvex
{
class Bowvane1Module : public BaseTrackerModule
{
public:
    Bowvane1Module (ModuleAPI& api, bool threaded);
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
};
} // namespace strumvex
