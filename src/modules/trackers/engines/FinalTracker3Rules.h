#pragma once
// The rules the bowed-string stage adds to its base steps, as one named list: each may be switched off
// (rulesOff, bit i for rule i) to see what it decides; the stage runs with all of them on. The constants
// of each rule sit beside its code (note sets and voices).

#include <cstddef>
#include <cstdint>

namespace strumvex
{
enum class BowedRule : int
{
    pairInterval, // kMinimumPairInterval
    octavePair,   // kPairOctaveRatio
    settling,     // kSettlingBlocks
    overtoneWait, // kOvertoneHarmonics, kOvertoneRatio
    fadingTail,
    endedTail,      // kEndedTailFactor, kEndedTailAge
    fadingPartial,  // kFadeBlocks, kFadeRatio
    offCentreStart, // kOffCentreStart
    stalePitchLevel,
    secondVoiceAtOnce, // kSecondVoiceAge (the wait it removes)
};

struct BowedRuleInfo
{
    const char* name;    // as the scorer and the note trace name it
    const char* decides; // what it decides and why
};

/** The rules in their order (bit i of a rulesOff mask is rule i). */
const BowedRuleInfo* BowedRules (size_t& count);

/** The index of the rule named name, -1 for none. */
int BowedRuleIndex (const char* name);

inline bool BowedRuleOn (uint32_t rulesOff, BowedRule rule)
{
    return (rulesOff & (uint32_t { 1 } << (int) rule)) == 0;
}
} // namespace strumvex
