// The VST 2 binary interface, extended part: events and event lists, MIDI and system-exclusive
// events, time information, pin properties, speaker arrangements, the editor rectangle and the opcodes
// and constants of the later revisions (2.x).
//
// Written for this program from the interface's published binary layout (64-bit Linux, natural
// alignment) and from the names JUCE's VST 2 wrapper and host refer to. Included after "aeffect.h",
// inside the includer's namespace; it includes nothing itself.
#pragma once

#include "aeffect.h"

// String lengths of the later revisions.
enum Vst2StringConstants
{
    // Three of these lengths are also array sizes: kVstMaxNameLen for VstSpeakerProperties::name,
    // kVstMaxLabelLen and kVstMaxShortLabelLen for the labels of VstPinProperties. Changing one
    // moves the fields behind it and trips the offset checks. Those arrays have no extra byte, so
    // a terminated label holds at most 63 characters.
    kVstMaxNameLen       = 64,
    kVstMaxLabelLen      = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
    kVstMaxFileNameLen   = 100
};

//==============================================================================
// Events.

// A generic event: the header every event type shares, then its own bytes.
struct VstEvent
{
    // Decides how the rest is read: look here first, then treat the pointer as a VstMidiEvent or a
    // VstMidiSysexEvent. That works because all three records begin with the same four 32-bit
    // fields at offsets 0, 4, 8 and 12.
    VstInt32 type;         // kVstMidiType, kVstSysExType...
    VstInt32 byteSize;     // size of the event after these first two fields
    VstInt32 deltaFrames;  // position inside the current block
    VstInt32 flags;
    // Brings the record to 32 bytes, the size of VstMidiEvent. A VstMidiSysexEvent has 48 and
    // keeps its sysexDump pointer at offset 32, so copying one by value as a VstEvent would lose
    // the pointer.
    char data[16];
};

enum VstEventTypes
{
    kVstMidiType      = 1,
    kVstAudioType     = 2,  // unused
    kVstVideoType     = 3,  // unused
    kVstParameterType = 4,  // unused
    kVstTriggerType   = 5,  // unused
    kVstSysExType     = 6
};

// A list of events handed over with effProcessEvents or audioMasterProcessEvents. The array is
// allocated to hold numEvents pointers; two are declared.
struct VstEvents
{
    // The only measure of how many pointers follow; sizeof (VstEvents) says nothing about it.
    VstInt32 numEvents;
    VstIntPtr reserved;
    // The array starts at offset 16 and each pointer takes 8 bytes, so a list of n events needs 16
    // + 8n bytes: 56 for five events. The plain struct, 32 bytes, is enough for up to two.
    VstEvent* events[2];
};

struct VstMidiEvent
{
    VstInt32 type;         // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;        // VstMidiEventFlags
    VstInt32 noteLength;   // in samples, 0 when unknown
    VstInt32 noteOffset;   // in samples from the note's start
    // Plain char is signed on x86-64 Linux, where the status byte 0x90 reads as -112. Convert to
    // unsigned char before comparing or widening.
    char midiData[4];      // one to three MIDI bytes, then 0
    char detune;           // -64 to 63 cents
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

enum VstMidiEventFlags
{
    kVstMidiEventIsRealtime = 1 << 0
};

struct VstMidiSysexEvent
{
    VstInt32 type;         // kVstSysExType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;        // 0
    // The length is needed because the dump lies outside the record. Four bytes of padding follow,
    // which puts the pointer-sized resvd1 at offset 24.
    VstInt32 dumpBytes;    // bytes at sysexDump
    VstIntPtr resvd1;      // 0
    // Copying the record copies this pointer, not the bytes, so the buffer has to stay alive for
    // as long as the receiver reads from it.
    char* sysexDump;
    VstIntPtr resvd2;      // 0
};

// Host and plug-in are built separately and agree only on byte positions, so the offsets are the
// real contract. The first four recur in both MIDI records below; keep the three sets in step.
static_assert (sizeof (VstEvent) == 32);
static_assert (__builtin_offsetof (VstEvent, type) == 0);
static_assert (__builtin_offsetof (VstEvent, byteSize) == 4);
static_assert (__builtin_offsetof (VstEvent, deltaFrames) == 8);
static_assert (__builtin_offsetof (VstEvent, flags) == 12);
static_assert (__builtin_offsetof (VstEvent, data) == 16);

// 4 bytes of count, 4 of padding, 8 reserved and two pointers of 8 make 32.
static_assert (sizeof (VstEvents) == 32);
static_assert (__builtin_offsetof (VstEvents, numEvents) == 0);
static_assert (__builtin_offsetof (VstEvents, reserved) == 8);
static_assert (__builtin_offsetof (VstEvents, events) == 16);

static_assert (sizeof (VstMidiEvent) == 32);
static_assert (__builtin_offsetof (VstMidiEvent, type) == 0);
static_assert (__builtin_offsetof (VstMidiEvent, byteSize) == 4);
static_assert (__builtin_offsetof (VstMidiEvent, deltaFrames) == 8);
static_assert (__builtin_offsetof (VstMidiEvent, flags) == 12);
static_assert (__builtin_offsetof (VstMidiEvent, noteLength) == 16);
static_assert (__builtin_offsetof (VstMidiEvent, noteOffset) == 20);
static_assert (__builtin_offsetof (VstMidiEvent, midiData) == 24);
static_assert (__builtin_offsetof (VstMidiEvent, detune) == 28);
static_assert (__builtin_offsetof (VstMidiEvent, noteOffVelocity) == 29);
static_assert (__builtin_offsetof (VstMidiEvent, reserved1) == 30);
static_assert (__builtin_offsetof (VstMidiEvent, reserved2) == 31);

static_assert (sizeof (VstMidiSysexEvent) == 48);
static_assert (__builtin_offsetof (VstMidiSysexEvent, type) == 0);
static_assert (__builtin_offsetof (VstMidiSysexEvent, byteSize) == 4);
static_assert (__builtin_offsetof (VstMidiSysexEvent, deltaFrames) == 8);
static_assert (__builtin_offsetof (VstMidiSysexEvent, flags) == 12);
static_assert (__builtin_offsetof (VstMidiSysexEvent, dumpBytes) == 16);
static_assert (__builtin_offsetof (VstMidiSysexEvent, resvd1) == 24);
static_assert (__builtin_offsetof (VstMidiSysexEvent, sysexDump) == 32);
static_assert (__builtin_offsetof (VstMidiSysexEvent, resvd2) == 40);

//==============================================================================
// Time information (audioMasterGetTime).

struct VstTimeInfo
{
    // Where a flag is named beside a field, test that bit in flags before reading the field. With
    // flags 0x602 the transport is playing (0x2) and ppqPos (0x200) and tempo (0x400) are valid,
    // but barStartPos is not.
    double samplePos;          // always valid
    double sampleRate;         // always valid
    double nanoSeconds;        // kVstNanosValid
    double ppqPos;             // kVstPpqPosValid
    // In quarter notes per minute. At 120 and a sampleRate of 48000, a quarter note lasts 48000 *
    // 60 / 120 = 24000 samples, so ppqPos grows by 1 over that distance.
    double tempo;              // kVstTempoValid
    double barStartPos;        // kVstBarsValid
    double cycleStartPos;      // kVstCyclePosValid
    double cycleEndPos;        // kVstCyclePosValid
    VstInt32 timeSigNumerator;   // kVstTimeSigValid
    VstInt32 timeSigDenominator; // kVstTimeSigValid
    VstInt32 smpteOffset;        // kVstSmpteValid
    VstInt32 smpteFrameRate;     // VstSmpteFrameRate
    VstInt32 samplesToNextClock; // kVstClockValid
    VstInt32 flags;              // VstTimeInfoFlags
};

// Eight doubles take 64 bytes and six 32-bit integers 24, which gives 88 with no padding. A new
// field would change the size that both sides rely on.
static_assert (sizeof (VstTimeInfo) == 88);
static_assert (__builtin_offsetof (VstTimeInfo, samplePos) == 0);
static_assert (__builtin_offsetof (VstTimeInfo, sampleRate) == 8);
static_assert (__builtin_offsetof (VstTimeInfo, nanoSeconds) == 16);
static_assert (__builtin_offsetof (VstTimeInfo, ppqPos) == 24);
static_assert (__builtin_offsetof (VstTimeInfo, tempo) == 32);
static_assert (__builtin_offsetof (VstTimeInfo, barStartPos) == 40);
static_assert (__builtin_offsetof (VstTimeInfo, cycleStartPos) == 48);
static_assert (__builtin_offsetof (VstTimeInfo, cycleEndPos) == 56);
static_assert (__builtin_offsetof (VstTimeInfo, timeSigNumerator) == 64);
static_assert (__builtin_offsetof (VstTimeInfo, timeSigDenominator) == 68);
static_assert (__builtin_offsetof (VstTimeInfo, smpteOffset) == 72);
static_assert (__builtin_offsetof (VstTimeInfo, smpteFrameRate) == 76);
static_assert (__builtin_offsetof (VstTimeInfo, samplesToNextClock) == 80);
static_assert (__builtin_offsetof (VstTimeInfo, flags) == 84);

enum VstTimeInfoFlags
{
    // The bits form two groups: those below bit 8 describe the state of transport and automation,
    // those from bit 8 to 15 say which fields of VstTimeInfo are filled in.
    kVstTransportChanged     = 1,
    kVstTransportPlaying     = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording   = 1 << 3,
    kVstAutomationWriting    = 1 << 6,
    kVstAutomationReading    = 1 << 7,
    kVstNanosValid           = 1 << 8,
    kVstPpqPosValid          = 1 << 9,
    kVstTempoValid           = 1 << 10,
    kVstBarsValid            = 1 << 11,
    // Separate from kVstTransportCycleActive, which says that the cycle is on. This is the bit to
    // test before reading cycleStartPos and cycleEndPos.
    kVstCyclePosValid        = 1 << 12,
    kVstTimeSigValid         = 1 << 13,
    kVstSmpteValid           = 1 << 14,
    kVstClockValid           = 1 << 15
};

enum VstSmpteFrameRate
{
    // Zero is a real rate, so a zero smpteFrameRate does not mean that none was given.
    kVstSmpte24fps    = 0,
    kVstSmpte25fps    = 1,
    kVstSmpte2997fps  = 2,
    kVstSmpte30fps    = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps   = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    // The numbering jumps from 7 to 10, so a table indexed by rate needs entries for 8 and 9 or a
    // check before the lookup.
    kVstSmpte239fps   = 10,
    kVstSmpte249fps   = 11,
    kVstSmpte599fps   = 12,
    kVstSmpte60fps    = 13
};

//==============================================================================
// Opcodes of the later revisions.

// Host -> plug-in (dispatcher), numbered on from effSetChunk.
enum AEffectXOpcodes
{
    // Has the same value as effNumOpcodes, 25, which is a count and not an opcode. A switch cannot
    // hold both as cases.
    effProcessEvents = effSetChunk + 1, // 25
    effCanBeAutomated,                  // 26
    effString2Parameter,                // 27
    // Unused entries hold their place in the count. Without this one effGetProgramNameIndexed
    // would become 28 instead of 29, and every opcode after it would reach the other side as a
    // different request.
    effGetNumProgramCategories,         // 28, unused
    effGetProgramNameIndexed,           // 29
    effCopyProgram,                     // 30, unused
    effConnectInput,                    // 31, unused
    effConnectOutput,                   // 32, unused
    effGetInputProperties,              // 33
    effGetOutputProperties,             // 34
    effGetPlugCategory,                 // 35
    effGetCurrentPosition,              // 36, unused
    effGetDestinationBuffer,            // 37, unused
    effOfflineNotify,                   // 38
    effOfflinePrepare,                  // 39
    effOfflineRun,                      // 40
    effProcessVarIo,                    // 41
    // Two arrangements travel in one call: the input's address in value, which is as wide as a
    // pointer, and the output's in ptr.
    effSetSpeakerArrangement,           // 42
    effSetBlockSizeAndSampleRate,       // 43, unused
    effSetBypass,                       // 44
    effGetEffectName,                   // 45
    effGetErrorText,                    // 46, unused
    effGetVendorString,                 // 47
    effGetProductString,                // 48
    effGetVendorVersion,                // 49
    effVendorSpecific,                  // 50
    // The question is a string in ptr. The answer is 1 for yes, -1 for no and 0 for don't know, so
    // a test for non-zero would take a no for a yes.
    effCanDo,                           // 51
    effGetTailSize,                     // 52
    effIdle,                            // 53, unused
    effGetIcon,                         // 54, unused
    effSetViewPosition,                 // 55, unused
    effGetParameterProperties,          // 56
    effKeysRequired,                    // 57, unused
    effGetVstVersion,                   // 58
    effEditKeyDown,                     // 59
    effEditKeyUp,                       // 60
    effSetEditKnobMode,                 // 61
    effGetMidiProgramName,              // 62
    effGetCurrentMidiProgram,           // 63
    effGetMidiProgramCategory,          // 64
    effHasMidiProgramsChanged,          // 65
    effGetMidiKeyName,                  // 66
    effBeginSetProgram,                 // 67
    effEndSetProgram,                   // 68
    effGetSpeakerArrangement,           // 69
    // Asked repeatedly of a kPlugCategShell plug-in: each call returns the unique ID of the next
    // plug-in inside and writes its name to ptr, and 0 ends the list.
    effShellGetNextPlugin,              // 70
    effStartProcess,                    // 71
    effStopProcess,                     // 72
    effSetTotalSampleToProcess,         // 73
    effSetPanLaw,                       // 74
    effBeginLoadBank,                   // 75
    effBeginLoadProgram,                // 76
    effSetProcessPrecision,             // 77
    effGetNumMidiInputChannels,         // 78
    effGetNumMidiOutputChannels         // 79
};

// An entry added or removed shifts all that follow it, so the next name checked here no longer
// matches. The last one, 79, covers the length of the whole list.
static_assert (effProcessEvents == 25 && effGetPlugCategory == 35 && effGetEffectName == 45
               && effCanDo == 51 && effGetVstVersion == 58 && effGetSpeakerArrangement == 69
               && effSetProcessPrecision == 77 && effGetNumMidiOutputChannels == 79);

// Plug-in -> host (host callback), numbered on from audioMasterPinConnected.
enum AudioMasterOpcodesX
{
    // Adds 2 rather than 1 because number 5 has no name here: 4 + 2 = 6.
    audioMasterWantMidi = audioMasterPinConnected + 2, // 6, unused
    // The plug-in passes the kVst...Valid bits it wants in value and gets the address of a
    // VstTimeInfo as the result. The result may be null, and the host may fill in less than was
    // asked, so check both the pointer and flags.
    audioMasterGetTime,                      // 7
    audioMasterProcessEvents,                // 8
    audioMasterSetTime,                      // 9, unused
    audioMasterTempoAt,                      // 10, unused
    audioMasterGetNumAutomatableParameters,  // 11, unused
    audioMasterGetParameterQuantization,     // 12, unused
    audioMasterIOChanged,                    // 13
    audioMasterNeedIdle,                     // 14, unused
    // The width goes in index and the height in value.
    audioMasterSizeWindow,                   // 15
    audioMasterGetSampleRate,                // 16
    audioMasterGetBlockSize,                 // 17
    audioMasterGetInputLatency,              // 18
    audioMasterGetOutputLatency,             // 19
    audioMasterGetPreviousPlug,              // 20, unused
    audioMasterGetNextPlug,                  // 21, unused
    audioMasterWillReplaceOrAccumulate,      // 22, unused
    audioMasterGetCurrentProcessLevel,       // 23
    audioMasterGetAutomationState,           // 24
    audioMasterOfflineStart,                 // 25
    audioMasterOfflineRead,                  // 26
    audioMasterOfflineWrite,                 // 27
    audioMasterOfflineGetCurrentPass,        // 28
    audioMasterOfflineGetCurrentMetaPass,    // 29
    audioMasterSetOutputSampleRate,          // 30, unused
    audioMasterGetOutputSpeakerArrangement,  // 31, unused
    audioMasterGetVendorString,              // 32
    audioMasterGetProductString,             // 33
    audioMasterGetVendorVersion,             // 34
    audioMasterVendorSpecific,               // 35
    audioMasterSetIcon,                      // 36, unused
    audioMasterCanDo,                        // 37
    audioMasterGetLanguage,                  // 38
    audioMasterOpenWindow,                   // 39, unused
    audioMasterCloseWindow,                  // 40, unused
    audioMasterGetDirectory,                 // 41
    audioMasterUpdateDisplay,                // 42
    // Opens a gesture on the parameter given in index. The audioMasterAutomate calls of one drag
    // come between this and audioMasterEndEdit for the same index.
    audioMasterBeginEdit,                    // 43
    audioMasterEndEdit,                      // 44
    audioMasterOpenFileSelector,             // 45
    audioMasterCloseFileSelector,            // 46
    audioMasterEditFile,                     // 47, unused
    audioMasterGetChunkFile,                 // 48, unused
    audioMasterGetInputSpeakerArrangement    // 49, unused
};

static_assert (audioMasterGetTime == 7 && audioMasterProcessEvents == 8 && audioMasterIOChanged == 13
               && audioMasterSizeWindow == 15 && audioMasterGetCurrentProcessLevel == 23
               && audioMasterGetVendorString == 32 && audioMasterCanDo == 37
               && audioMasterBeginEdit == 43 && audioMasterGetInputSpeakerArrangement == 49);

// Processing precision (effSetProcessPrecision).
enum VstProcessPrecision
{
    kVstProcessPrecision32 = 0,
    // For plug-ins that set effFlagsCanDoubleReplacing; the audio then goes through
    // processDoubleReplacing instead of processReplacing.
    kVstProcessPrecision64 = 1
};

// Plug-in category (effGetPlugCategory).
enum VstPlugCategory
{
    kPlugCategUnknown = 0,
    kPlugCategEffect,         // 1
    kPlugCategSynth,          // 2
    kPlugCategAnalysis,       // 3
    kPlugCategMastering,      // 4
    kPlugCategSpacializer,    // 5
    kPlugCategRoomFx,         // 6
    kPlugSurroundFx,          // 7
    kPlugCategRestoration,    // 8
    kPlugCategOfflineProcess, // 9
    kPlugCategShell,          // 10
    kPlugCategGenerator,      // 11
    // The number of categories, not one of them: real values run from 0 to 11.
    kPlugCategMaxCount        // 12
};

static_assert (kPlugCategEffect == 1 && kPlugCategShell == 10 && kPlugCategMaxCount == 12);

// Automation state (audioMasterGetAutomationState).
enum VstAutomationStates
{
    // These are consecutive numbers, not bits to combine: kVstAutomationRead (2) |
    // kVstAutomationWrite (3) gives 3, which is write alone, while kVstAutomationReadWrite is 4.
    // Compare for equality.
    kVstAutomationUnsupported = 0,
    kVstAutomationOff,
    kVstAutomationRead,
    kVstAutomationWrite,
    kVstAutomationReadWrite
};

//==============================================================================
// Pins and speakers.

struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    VstInt32 flags;               // VstPinPropertiesFlags
    // Counts only when flags contains kVstPinUseSpeaker. Without that bit a 0 here, which equals
    // kSpeakerArrMono, says nothing about the pin.
    VstInt32 arrangementType;     // VstSpeakerArrangementType
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// 64 + 4 + 4 + 8 + 48 = 128: future fills the record up, so a field added later must be taken out
// of it.
static_assert (sizeof (VstPinProperties) == 128);
static_assert (__builtin_offsetof (VstPinProperties, label) == 0);
static_assert (__builtin_offsetof (VstPinProperties, flags) == 64);
static_assert (__builtin_offsetof (VstPinProperties, arrangementType) == 68);
static_assert (__builtin_offsetof (VstPinProperties, shortLabel) == 72);
static_assert (__builtin_offsetof (VstPinProperties, future) == 80);

enum VstPinPropertiesFlags
{
    kVstPinIsActive   = 1 << 0,
    kVstPinIsStereo   = 1 << 1,
    kVstPinUseSpeaker = 1 << 2
};

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[kVstMaxNameLen];
    VstInt32 type;                // VstSpeakerType
    char future[28];
};

// Four floats take 16 bytes, the name 64, the type 4 and future 28, together 112. This is also the
// stride of the speakers array below, so a change here moves every speaker after the first.
static_assert (sizeof (VstSpeakerProperties) == 112);
static_assert (__builtin_offsetof (VstSpeakerProperties, azimuth) == 0);
static_assert (__builtin_offsetof (VstSpeakerProperties, elevation) == 4);
static_assert (__builtin_offsetof (VstSpeakerProperties, radius) == 8);
static_assert (__builtin_offsetof (VstSpeakerProperties, reserved) == 12);
static_assert (__builtin_offsetof (VstSpeakerProperties, name) == 16);
static_assert (__builtin_offsetof (VstSpeakerProperties, type) == 80);
static_assert (__builtin_offsetof (VstSpeakerProperties, future) == 84);

// A speaker arrangement: allocated to hold numChannels speakers; eight are declared.
struct VstSpeakerArrangement
{
    VstInt32 type;                // VstSpeakerArrangementType
    VstInt32 numChannels;
    // Only the first numChannels entries count. n speakers need 8 + 112n bytes: 1352 for twelve,
    // against the 904 of the plain struct, so more than eight call for a larger allocation.
    VstSpeakerProperties speakers[8];
};

static_assert (sizeof (VstSpeakerArrangement) == 8 + 8 * 112);
static_assert (__builtin_offsetof (VstSpeakerArrangement, type) == 0);
static_assert (__builtin_offsetof (VstSpeakerArrangement, numChannels) == 4);
static_assert (__builtin_offsetof (VstSpeakerArrangement, speakers) == 8);

enum VstSpeakerType
{
    // The largest 32-bit signed value, well clear of the numbered speakers. kSpeakerM needs its
    // explicit 0, since counting on from here would leave the range of VstInt32.
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM   = 0,
    kSpeakerL   = 1,
    kSpeakerR   = 2,
    kSpeakerC   = 3,
    kSpeakerLfe = 4,
    kSpeakerLs  = 5,
    kSpeakerRs  = 6,
    kSpeakerLc  = 7,
    kSpeakerRc  = 8,
    kSpeakerS   = 9,
    // A second name for number 9, so a switch can list only one of the two.
    kSpeakerCs  = kSpeakerS,
    kSpeakerSl  = 10,
    kSpeakerSr  = 11,
    kSpeakerTm  = 12,
    kSpeakerTfl = 13,
    kSpeakerTfc = 14,
    kSpeakerTfr = 15,
    kSpeakerTrl = 16,
    kSpeakerTrc = 17,
    kSpeakerTrr = 18,
    kSpeakerLfe2 = 19
};

enum VstSpeakerArrangementType
{
    // The two negative values stand outside the numbered layouts. Check for them before using the
    // type as a table index; for this one the channels are described by the speakers array alone.
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    // From here each value is counted from kSpeakerArrMono, and the number is what crosses the
    // interface, so the order must stay as it is.
    kSpeakerArrStereo,          // 1
    kSpeakerArrStereoSurround,  // 2
    kSpeakerArrStereoCenter,    // 3
    kSpeakerArrStereoSide,      // 4
    kSpeakerArrStereoCLfe,      // 5
    kSpeakerArr30Cine,          // 6
    kSpeakerArr30Music,         // 7
    kSpeakerArr31Cine,          // 8
    kSpeakerArr31Music,         // 9
    kSpeakerArr40Cine,          // 10
    kSpeakerArr40Music,         // 11
    kSpeakerArr41Cine,          // 12
    kSpeakerArr41Music,         // 13
    kSpeakerArr50,              // 14
    kSpeakerArr51,              // 15
    kSpeakerArr60Cine,          // 16
    kSpeakerArr60Music,         // 17
    kSpeakerArr61Cine,          // 18
    kSpeakerArr61Music,         // 19
    kSpeakerArr70Cine,          // 20
    kSpeakerArr70Music,         // 21
    kSpeakerArr71Cine,          // 22
    kSpeakerArr71Music,         // 23
    kSpeakerArr80Cine,          // 24
    kSpeakerArr80Music,         // 25
    kSpeakerArr81Cine,          // 26
    kSpeakerArr81Music,         // 27
    kSpeakerArr102,             // 28
    // Counts the layouts 0 to 28 and leaves out the two negative values; a type is a numbered
    // layout when it is at least 0 and below 29.
    kNumSpeakerArr              // 29
};

static_assert (kSpeakerArr51 == 15 && kSpeakerArr102 == 28);

//==============================================================================
// The editor's rectangle (effEditGetRect), in pixels.

struct ERect
{
    // The order is top, left, bottom, right, so filling it as left, top, right, bottom swaps the
    // axes. An editor of 640 x 480 at the origin is { 0, 0, 480, 640 }: width is right - left,
    // height is bottom - top. For effEditGetRect the plug-in stores the address of its rectangle
    // through ptr, so the rectangle must outlive the call.
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// Four 16-bit fields make 8 bytes. Wider integers would break the layout, so no edge can go beyond
// 32767.
static_assert (sizeof (ERect) == 8);
static_assert (__builtin_offsetof (ERect, top) == 0);
static_assert (__builtin_offsetof (ERect, left) == 2);
static_assert (__builtin_offsetof (ERect, bottom) == 4);
static_assert (__builtin_offsetof (ERect, right) == 6);
