/*
 * Pins down the order of the processor's virtual functions and the behaviour its base class
 * supplies. The first test compares table entries with slot numbers; the second drives the base
 * class through a stub that overrides just the processing and level calls.
 */
#include "common/VtableEntry.h"

#include "recognition/RecognitionProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace strumvex
{
namespace
{
class Stub final : public RecognitionProcessor
{
public:
    bool Process (const float*, int, const void*, OstinelFrame*, RecognitionFrame*) override { return false; }
    float GetNoteValue (int) override { return 0.0f; }
    float GetInputLevel() override { return 0.0f; }
    float GetLevel() override { return 0.0f; }
};

TEST (RecognitionProcessor, OperationsSitInTheirSlots)
{
    using R = RecognitionProcessor;
    struct
    {
        int entry, slot;
    } slots[] = {
        { test::vtableEntry (&R::Process), 1 },
        { test::vtableEntry (&R::GetNoteValue), 2 },
        { test::vtableEntry (&R::GetInputLevel), 3 },
        { test::vtableEntry (&R::GetGate), 4 },
        { test::vtableEntry (&R::SetGate), 5 },
        { test::vtableEntry (&R::GetLevel), 6 },
        { test::vtableEntry (&R::SetTrackingParameters), 7 },
        { test::vtableEntry (&R::Reserved8), 8 },
        { test::vtableEntry (&R::Reserved13), 13 },
    };
    // The entry is expected one past the slot number, so Process in slot 1 must sit at entry 2.
    // Slots 9 to 12 aren't listed, but adding or removing a virtual function among them would
    // shift Reserved13.
    for (const auto& s : slots)
        EXPECT_EQ (s.entry, s.slot + 1) << "slot " << s.slot;
}

TEST (RecognitionProcessor, SharedSettingsAndReservedSlots)
{
    std::unique_ptr<RecognitionProcessor> r = std::make_unique<Stub>();
    EXPECT_EQ (r->GetGate(), 0.15f);
    r->SetGate (1.5f);
    EXPECT_EQ (r->GetGate(), 1.5f);
    EXPECT_EQ (r->singleNoteTracking, 0);
    // Two different values, so swapped arguments would fail.
    r->SetTrackingParameters (2, 1);
    EXPECT_EQ (r->singleNoteTracking, 2);
    EXPECT_EQ (r->pitchKeyedAges, 1);
    EXPECT_EQ (r->Reserved8() + r->Reserved9() + r->Reserved10() + r->Reserved11() + r->Reserved12() + r->Reserved13(), 0);
}
} // namespace
} // namespace strumvex
