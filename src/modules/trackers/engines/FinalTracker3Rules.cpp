/*
 * Holds the table that gives each rule of the stage its name and description, and looks rules up
 * in it. A rule's position is its identity: the index found by name is the bit number that
 * BowedRuleOn tests in a rulesOff mask.
 */
#include "modules/trackers/engines/FinalTracker3Rules.h"

#include <cstring>
#include <iterator>

namespace strumvex
{
namespace
{
// Entries must stand in the order of the BowedRule enumerators, since nothing else ties the two
// together. "fading-tail" is entry 4, as is fadingTail, so its mask is 16; an entry added on one
// side only would make later names switch the wrong rules.
const BowedRuleInfo kRules[] = {
    { "pair-interval", "no candidate pair of pitches closer than the least pair interval: one tone read twice under "
                       "vibrato or a glide" },
    { "octave-pair", "no candidate pair of a pitch and its octave, whose upper voice is never published beside the "
                     "lower and is left as a false note when the lower ends" },
    { "settling", "a voice from silence takes the note of its pitch and is published once two blocks agree on it" },
    { "overtone-wait", "a new voice on harmonic 2..8 of a sounding or fading note settles like a voice from silence" },
    { "fading-tail", "a note dropped for its falling level starts no voice while its tail fades, only at twice the "
                     "tail's lowest level" },
    { "ended-tail", "while a pair is chosen, a note whose voice ended unconfirmed after sounding a few blocks "
                    "starts no voice below twice its tail's lowest level since" },
    { "fading-partial", "a lone working voice below a share of its level some blocks before is not published" },
    { "off-centre-start", "a new voice whose first pitch lies between two notes settles like a voice from silence: a "
                          "step's glide or the blend of an old note's release and a new note's swell" },
    { "stale-pitch-level", "a chosen pitch the path carried over away from where the block's scan finds its note is "
                           "measured at the scan's pitch before its voice is dropped for a falling level: the note "
                           "goes on rather than splitting in two" },
    { "second-voice-at-once", "of two working voices, one whose harmonics are its own is published at once, not "
                              "once two blocks old: a bow change onto the next note while the old note's release "
                              "rings beside it" },
};
} // namespace

const BowedRuleInfo* BowedRules (size_t& count)
{
    count = std::size (kRules);
    // The table has static storage, so the pointer stays valid and the caller must not free it.
    return kRules;
}

int BowedRuleIndex (const char* name)
{
    // The match is exact and case-sensitive, and name must be a terminated string, not null. Test
    // the result for -1 before shifting by it to build a mask.
    for (size_t i = 0; i < std::size (kRules); ++i)
        if (std::strcmp (kRules[i].name, name) == 0)
            return (int) i;
    return -1;
}
} // namespace strumvex
