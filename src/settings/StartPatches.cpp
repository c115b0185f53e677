/*
 * Supplies the constant tables for the built-in patches and the tracker name that goes with an
 * instrument kind. GetStartPatch returns a reference to one of four function-local statics, so
 * callers share one copy that lives until the program ends. A host entry with an empty name leaves
 * the tracker open, to be filled from DefaultTrackerName.
 */
#include "settings/StartPatches.h"

namespace strumvex
{
std::string DefaultTrackerName (int instrumentKind)
{
    switch (instrumentKind)
    {
        case 17: return "Strumvex 3 HEX";
        case 20: return "Lowvane 3";
        case 30: return "Arcvane 3";
        case 100: return "Strumvex Network";
        default: return "Strumvex 3";
    }
}

const StartPatch& GetStartPatch (StartPatchKind kind)
{
    // Groups list places, not loaded hosts: slots 14 to 17 and 31 appear here without a host
    // entry.
    static const StartPatch newPatch {
        // clang-format off
        nullptr, 2, false,
        { { 34, "Patch Settings" }, { 1, "" }, { 5, "Chain" }, { 12, "Chain" }, { 19, "Chain" }, { 27, "Chain" },
          { 33, "Keyboard" }, { 26, "Mixer" } },
        { { 5 }, { 12, -1, 14, 15, 16, 17 }, { 19 }, { 26, 27, -1, -1, -1, 31 } }
        // clang-format on
    };
    static const StartPatch introduction {
        // clang-format off
        "Loading INTRODUCTION patch", 1, true,
        { { 33, "Keyboard" }, { 34, "Patch Settings" }, { 1, "" }, { 5, "Chain" }, { 7, "Transpose" }, { 8, "Sustain" },
          { 10, "Test Synth" }, { 11, "Poly Tuner" } },
        { { 5, 6, 7, 8, 9, 10, 11 } }
        // clang-format on
    };
    static const StartPatch mini {
        // clang-format off
        "Loading MIDI MINI patch", 1, true,
        { { 1, "" }, { 33, "Keyboard" }, { 34, "Patch Settings" }, { 5, "Chain" }, { 6, "Dynamics" }, { 11, "MIDI Output" } },
        { { 5, 6, -1, -1, -1, -1, 11 } }
        // clang-format on
    };
    // Host 1 is named outright, so the tracker asked for does not depend on the instrument kind.
    static const StartPatch stringSeparation {
        // clang-format off
        "Loading STRING SEPARATION patch", 3, false,
        { { 1, "Strumvex 3 HEX" }, { 33, "Keyboard" }, { 34, "Patch Settings" }, { 5, "Chain" }, { 12, "Chain" },
          { 19, "Chain" }, { 27, "Chain" }, { 6, "String Filter" }, { 13, "String Filter" }, { 20, "String Filter" },
          { 26, "Mixer" }, { 31, "Reverb" } },
        { { 5, 6 }, { 12, 13 }, { 19, 20 }, { 26, 27, -1, -1, -1, 31 } }
        // clang-format on
    };
    switch (kind)
    {
        case StartPatchKind::introduction: return introduction;
        case StartPatchKind::mini: return mini;
        case StartPatchKind::stringSeparation: return stringSeparation;
        // Leads to the return below, which also covers a value outside the enumeration.
        case StartPatchKind::newPatch: break;
    }
    return newPatch;
}
} // namespace strumvex
