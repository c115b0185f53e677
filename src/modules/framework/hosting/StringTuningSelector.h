#pragma once
// A selector wheel whose items are open-string notes for one string of the instrument: picking item i
// tunes the string to MIDI note 23 + i for the whole patch (the player clamps it to 23..88 and stores it
// atomically, so the trackers read the old or the new note). Subclasses give the item count, names and
// the selected index. Drawing side only.
#include "modules/framework/hosting/OstinelModule.h"

namespace strumvex
{
class StringTuningSelector : public OstinelModule::SlotMachineSelector
{
public:
    static constexpr int kFirstNote = 23;

    StringTuningSelector (ModuleAPI& api, int stringIndex) : tuningApi (api), stringIndex (stringIndex) {}

    void DoAction (int item) override { tuningApi.SetStringTuning (stringIndex, item + kFirstNote); }

protected:
    ModuleAPI& tuningApi;
    int32_t stringIndex;
};
} // namespace strumvex
