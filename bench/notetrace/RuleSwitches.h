#pragma once
// The decision rules the note trace and the corpus scorer switch off by name (--without): the guitar
// tracker's polyphonic recogniser steps and its highway stage's rules, the bass tracker's rules and the bowed-string tracker's rules.
#include "modules/trackers/HighwayTrackerModule.h"
#include "modules/trackers/Level1TrackingModule.h"
#include "modules/trackers/engines/FinalTracker3Rules.h"
#include "recognition/ChordDecisionSteps.h"

#include <cstddef>
#include <cstdint>

namespace strumvex::notetrace
{
struct RulesOff
{
    uint64_t decisionSteps = 0; // the polyphonic recogniser's steps (its own steps stay on)
    uint64_t bass = 0;
    uint32_t bowed = 0;
    uint32_t highway = 0; // the Expressive model's highway stage
};

// Switches the rule of that name off; false when no tracker has a rule of that name to switch.
inline bool SwitchRuleOff (const char* name, RulesOff& off)
{
    if (const int bass = Level1TrackingModule::RuleIndex (name); bass >= 0)
    {
        off.bass |= uint64_t { 1 } << bass;
        return true;
    }
    size_t count = 0;
    if (const int step = ChordDecisionStepIndex (name); step >= 0 && ! ChordDecisionSteps (count)[step].fixed)
    {
        off.decisionSteps |= uint64_t { 1 } << step;
        return true;
    }
    if (const int highway = HighwayTrackerModule::RuleIndex (name); highway >= 0)
    {
        off.highway |= uint32_t { 1 } << highway;
        return true;
    }
    if (const int bowed = BowedRuleIndex (name); bowed >= 0)
    {
        off.bowed |= uint32_t { 1 } << bowed;
        return true;
    }
    return false;
}
} // namespace strumvex::notetrace
