// User code modules call the host through the table of virtual operations, so each operation must
// sit in its slot (slot s, s >= 1, is entry s + 1: the destructor takes two entries).
#include "common/VtableEntry.h"
#include "modules/framework/api/ModuleAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
using test::vtableEntry;

// One row of the table: where the compiler put an operation, where it is expected, and the label a
// failed check prints.
struct Slot
{
    // Position that vtableEntry reports for the member function, counted from the start of the
    // table with the destructor's two entries included. It therefore runs one ahead of the slot
    // number.
    int entry;
    int slot;
    const char* name;
};

// Works only for a name with a single declaration, since the address of an overloaded member is
// ambiguous without a target type. The name is also turned into the label, so the two cannot drift
// apart.
#define SLOT(name, slot) \
    Slot { vtableEntry (&ModuleAPI::name), slot, #name }
// The cast selects one overload by its exact signature, so a changed parameter list stops the
// build here. Overloads share a name, so the label carries the slot as well, as in "Log (19)".
// Commas in the type do no harm because they stand inside its parentheses.
#define OVERLOAD(name, type, slot) \
    Slot { vtableEntry (static_cast<type> (&ModuleAPI::name)), slot, #name " (" #slot ")" }

// Compares two independent sources: the slot numbers written out by hand below and the entries
// taken from the compiled class. Inserting, removing or reordering a virtual function in ModuleAPI
// shifts the entries behind it and fails those rows.
TEST (ModuleAPISlots, EveryOperationSitsInItsFixedSlot)
{
    // Rows must stay in slot order, because the loop below derives the expected slot from the row
    // index. Reserved slots are listed too, since they hold a table entry like any other
    // operation.
    const std::vector<Slot> slots {
        SLOT (RegisterShader, 1),
        SLOT (CreateTexture, 2),
        SLOT (LoadImageTexture, 3),
        SLOT (CreateButtonTexture, 4),
        SLOT (CreateTextTexture, 5),
        SLOT (DrawTexture, 6),
        SLOT (CreateModuleAPI, 7),
        SLOT (Assert, 8),
        SLOT (SetPatchName, 9),
        SLOT (GetPatchName, 10),
        SLOT (GetProductName, 11),
        SLOT (IsSandboxed, 12),
        SLOT (IsStandalone, 13),
        SLOT (Reserved14, 14),
        SLOT (GetPreference, 15),
        SLOT (SetPreference, 16),
        SLOT (SetVerbose, 17),
        SLOT (IsVerbose, 18),
        OVERLOAD (Log, void (ModuleAPI::*) (const std::string&, bool), 19),
        OVERLOAD (Log, void (ModuleAPI::*) (const char*, bool), 20),
        SLOT (ReadLog, 21),
        SLOT (StartCpuTimer, 22),
        SLOT (StopCpuTimer, 23),
        SLOT (GetCpuTime, 24),
        SLOT (GetCpuCounter, 25),
        SLOT (GetCpuLoad, 26),
        SLOT (GetPatchFolder, 27),
        SLOT (IsImportableFile, 28),
        SLOT (GetBookmarksFolder, 29),
        SLOT (CreateResourceLocation, 30),
        SLOT (GetHost, 31),
        SLOT (GetHostInfo, 32),
        SLOT (GetAudioSettings, 33),
        SLOT (GetHostBlockInfo, 34),
        SLOT (IsPatchStepperEnabled, 35),
        SLOT (GetCurrentPatchRecord, 36),
        SLOT (SetPatchState, 37),
        SLOT (Reserved38, 38),
        SLOT (GetPluginSlot, 39),
        SLOT (FindPluginSlot, 40),
        SLOT (GetPluginSlotIds, 41),
        SLOT (SaveHostSettings, 42),
        SLOT (RefreshPluginLists, 43),
        SLOT (GetPluginScanProgress, 44),
        SLOT (AbortPluginScan, 45),
        SLOT (GetPluginList, 46),
        SLOT (FindPlugin, 47),
        SLOT (GetWidgetRecords, 48),
        SLOT (IsTessalineAvailable, 49),
        SLOT (GetBlockCounter, 50),
        SLOT (SetBlockCounter, 51),
        SLOT (GetTransport, 52),
        SLOT (PostTransportCommand, 53),
        SLOT (SetTempo, 54),
        SLOT (GetPlayerLock, 55),
        SLOT (IsPluginWindowShown, 56),
        SLOT (OpenURL, 57),
        SLOT (DownloadFile, 58),
        SLOT (QueuePatchCommand, 59),
        SLOT (LoadPluginResource, 60),
        SLOT (MovePlugin, 61),
        OVERLOAD (SetFocusParameter, void (ModuleAPI::*) (int32_t), 62),
        OVERLOAD (SetFocusParameter, void (ModuleAPI::*) (PluginHostID, int32_t), 63),
        SLOT (GetFocusParameter, 64),
        SLOT (GetModuleLabel, 65),
        SLOT (SetModuleLabel, 66),
        SLOT (SetInfoText, 67),
        OVERLOAD (GetStyle, Canvas2::Style & (ModuleAPI::*) (), 68),
        OVERLOAD (GetStyle, const Canvas2::Style& (ModuleAPI::*) () const, 69),
        SLOT (GetCanvasSize, 70),
        SLOT (GetWindowPPI, 71),
        SLOT (GetWindowFPS, 72),
        SLOT (ClearDrawRecords, 73),
        SLOT (GetDrawRecords, 74),
        SLOT (GetWindowSprite, 75),
        SLOT (MakeSprite, 76),
        SLOT (AddDrawRecord, 77),
        OVERLOAD (DrawSprite, void (ModuleAPI::*) (const Sprite&, Texture*, float, float), 78),
        OVERLOAD (DrawSprite, void (ModuleAPI::*) (const Sprite&, Texture*, Bounds, float, float), 79),
        OVERLOAD (DrawSprite, void (ModuleAPI::*) (const Sprite&, Texture*, Bounds, float), 80),
        SLOT (AddTintedRecord, 81),
        SLOT (DrawPointLine, 82),
        SLOT (DrawLine, 83),
        SLOT (SignalOutputStage, 84),
        SLOT (GetColor, 85),
        OVERLOAD (SetColor, void (ModuleAPI::*) (uint32_t), 86),
        OVERLOAD (SetColor, void (ModuleAPI::*) (CanvasColor), 87),
        SLOT (AddShapeRecord, 88),
        SLOT (LoadImageTextureFromMemory, 89),
        SLOT (GetShader, 90),
        SLOT (CreateIconButtonTexture, 91),
        SLOT (CreateButtonTextureDark, 92),
        SLOT (CreateButtonTextureLight, 93),
        SLOT (CreatePanelTexture, 94),
        SLOT (InvalidateTextures, 95),
        SLOT (SetDraggedModule, 96),
        SLOT (GetDraggedModule, 97),
        SLOT (SetSlotColor, 98),
        SLOT (CreateQueue, 99),
        SLOT (GetPatchGraph, 100),
        SLOT (GetRenderModulations, 101),
        SLOT (GetProcessModulations, 102),
        SLOT (GetParameterType, 103),
        SLOT (SetParameterType, 104),
        SLOT (FindModulationSource, 105),
        SLOT (IsModulationSource, 106),
        SLOT (Disconnect, 107),
        SLOT (Connect, 108),
        SLOT (IsModulationAcyclic, 109),
        SLOT (RegisterWidget, 110),
        SLOT (AddWidgetRecord, 111),
        SLOT (SetInstrumentKind, 112),
        SLOT (GetInstrumentKind, 113),
        SLOT (SetInputGain, 114),
        SLOT (GetInputGain, 115),
        SLOT (SetGate, 116),
        SLOT (GetGate, 117),
        SLOT (SetDynamics, 118),
        SLOT (GetDynamics, 119),
        SLOT (SetTrackingRange, 120),
        SLOT (GetTrackingRange, 121),
        SLOT (SetStringChannel, 122),
        SLOT (GetStringChannel, 123),
        SLOT (SetStringTuning, 124),
        SLOT (GetStringTuning, 125),
        SLOT (SetInputChannel, 126),
        SLOT (GetInputBlock, 127),
        SLOT (StartPluginScan, 128),
        SLOT (SetShuttleSpeed, 129),
        SLOT (SetRows, 130),
        SLOT (PostAlert, 131),
        SLOT (TakeAlert, 132),
        SLOT (PostMessage, 133),
        SLOT (TakePostedMessage, 134),
        SLOT (RequestPatchStep, 135),
        SLOT (IsNonRealtime, 136),
        SLOT (GetStreamPosition, 137),
        SLOT (IsPatchEdited, 138),
    };
    // The count catches a row missing at the end, which the loop alone would not notice. A new
    // operation needs its own row and a higher number here.
    ASSERT_EQ (slots.size(), 138u) << "every slot after the destructor is listed once";
    for (size_t i = 0; i < slots.size(); ++i)
    {
        // Guards the table itself against gaps, repeats and swapped rows: row 0 must say slot 1
        // and row 137 must say slot 138.
        EXPECT_EQ (slots[i].slot, (int) i + 1) << slots[i].name;
        // Guards the class: RegisterShader in slot 1 must be entry 2, behind destructor entries 0
        // and 1, and IsPatchEdited in slot 138 must be entry 139.
        EXPECT_EQ (slots[i].entry, slots[i].slot + 1) << slots[i].name;
    }
}

// A module compiled against these records reads their fields at fixed offsets, so a field added,
// removed or moved in the host's headers alone would make both sides disagree about the same
// memory.
TEST (ModuleAPISlots, RecordsKeepTheirLayout)
{
    // Records handed across the interface by value or in tables.
    EXPECT_EQ (sizeof (CanvasSize), 8u);
    // Sizes only: two fields of equal size could change places without failing this check or its
    // neighbours.
    EXPECT_EQ (sizeof (TrackingRange), 8u);
    EXPECT_EQ (sizeof (SlotAppearance), 16u);
    // Three int32 fill bytes 0 to 11, and four bytes of padding bring the sprite to 16. The figure
    // assumes pointers aligned to eight bytes.
    EXPECT_EQ (offsetof (WidgetRecord, sprite), 12u + 4u) << "three int32 then the sprite, pointer aligned";
    // Written in units of std::string because its size differs between standard libraries; with 32
    // byte strings, for example, the field starts at byte 64.
    EXPECT_EQ (offsetof (HostInfo, pluginKind), 2 * sizeof (std::string));
    // Leaves room for four strings and nothing more, so a fifth field of any kind changes the
    // size.
    EXPECT_EQ (sizeof (PluginListEntry), 4 * sizeof (std::string));
}
} // namespace
} // namespace strumvex
