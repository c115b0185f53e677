// The VST 2 binary interface, core part: the effect record that a plug-in hands to its host, the
// four calls through it, the effect opcodes of the first interface revision and the effect flags.
//
// Written for this program from the interface's published binary layout (64-bit Linux, the system
// ABI's natural alignment) and from the names JUCE's VST 2 wrapper and host refer to. JUCE includes
// this file inside a namespace of its own, so it includes nothing and uses only built-in types.
// Every record's size and field offsets are checked below: a slip fails the build, not a host.
#pragma once

#if ! defined(__x86_64__) && ! defined(__aarch64__)
 #error "This binary-interface header is written for 64-bit Linux only"
#endif

#ifndef VSTCALLBACK
 #define VSTCALLBACK
#endif

typedef short VstInt16;
typedef int VstInt32;
typedef long long VstInt64;
typedef __INTPTR_TYPE__ VstIntPtr;

static_assert (sizeof (VstInt16) == 2 && sizeof (VstInt32) == 4 && sizeof (VstInt64) == 8);
static_assert (sizeof (VstIntPtr) == sizeof (void*));

struct AEffect;

typedef VstIntPtr (VSTCALLBACK* audioMasterCallback) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);
typedef VstIntPtr (VSTCALLBACK* AEffectDispatcherProc) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                        VstIntPtr value, void* ptr, float opt);
typedef void (VSTCALLBACK* AEffectProcessProc) (AEffect* effect, float** inputs, float** outputs,
                                                VstInt32 sampleFrames);
typedef void (VSTCALLBACK* AEffectProcessDoubleProc) (AEffect* effect, double** inputs, double** outputs,
                                                      VstInt32 sampleFrames);
typedef void (VSTCALLBACK* AEffectSetParameterProc) (AEffect* effect, VstInt32 index, float parameter);
typedef float (VSTCALLBACK* AEffectGetParameterProc) (AEffect* effect, VstInt32 index);

// The four characters "VstP", first in the most significant byte.
enum { kEffectMagic = 0x56737450 };

// The interface revision a host or plug-in of revision 2.4 reports. A macro, because its users name
// it outside the namespace these declarations are included into.
#define kVstVersion 2400

struct AEffect
{
    VstInt32 magic;                    // kEffectMagic
    AEffectDispatcherProc dispatcher;  // host -> plug-in opcodes
    AEffectProcessProc process;        // accumulating processing of the first revision (unused)
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;

    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;                    // effFlags...

    VstIntPtr resvd1;                  // reserved for the host
    VstIntPtr resvd2;

    VstInt32 initialDelay;             // latency in samples
    VstInt32 realQualities;            // unused
    VstInt32 offQualities;             // unused
    float ioRatio;                     // unused

    void* object;                      // the plug-in's own object
    void* user;                        // free for the host

    VstInt32 uniqueID;                 // four characters, first in the most significant byte
    VstInt32 version;

    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;

    char future[56];
};

static_assert (sizeof (AEffect) == 192);
static_assert (__builtin_offsetof (AEffect, magic) == 0);
static_assert (__builtin_offsetof (AEffect, dispatcher) == 8);
static_assert (__builtin_offsetof (AEffect, process) == 16);
static_assert (__builtin_offsetof (AEffect, setParameter) == 24);
static_assert (__builtin_offsetof (AEffect, getParameter) == 32);
static_assert (__builtin_offsetof (AEffect, numPrograms) == 40);
static_assert (__builtin_offsetof (AEffect, numParams) == 44);
static_assert (__builtin_offsetof (AEffect, numInputs) == 48);
static_assert (__builtin_offsetof (AEffect, numOutputs) == 52);
static_assert (__builtin_offsetof (AEffect, flags) == 56);
static_assert (__builtin_offsetof (AEffect, resvd1) == 64);
static_assert (__builtin_offsetof (AEffect, resvd2) == 72);
static_assert (__builtin_offsetof (AEffect, initialDelay) == 80);
static_assert (__builtin_offsetof (AEffect, realQualities) == 84);
static_assert (__builtin_offsetof (AEffect, offQualities) == 88);
static_assert (__builtin_offsetof (AEffect, ioRatio) == 92);
static_assert (__builtin_offsetof (AEffect, object) == 96);
static_assert (__builtin_offsetof (AEffect, user) == 104);
static_assert (__builtin_offsetof (AEffect, uniqueID) == 112);
static_assert (__builtin_offsetof (AEffect, version) == 116);
static_assert (__builtin_offsetof (AEffect, processReplacing) == 120);
static_assert (__builtin_offsetof (AEffect, processDoubleReplacing) == 128);
static_assert (__builtin_offsetof (AEffect, future) == 136);

// Effect flags.
enum VstAEffectFlags
{
    effFlagsHasEditor          = 1 << 0,
    effFlagsHasClip            = 1 << 1,   // unused
    effFlagsHasVu              = 1 << 2,   // unused
    effFlagsCanMono            = 1 << 3,   // unused
    effFlagsCanReplacing       = 1 << 4,
    effFlagsProgramChunks      = 1 << 5,
    effFlagsIsSynth            = 1 << 8,
    effFlagsNoSoundInStop      = 1 << 9,
    effFlagsExtIsAsync         = 1 << 10,  // unused
    effFlagsExtHasBuffer       = 1 << 11,  // unused
    effFlagsCanDoubleReplacing = 1 << 12
};

// Host -> plug-in opcodes of the first revision (dispatcher).
enum AEffectOpcodes
{
    effOpen = 0,
    effClose,              // 1
    effSetProgram,         // 2
    effGetProgram,         // 3
    effSetProgramName,     // 4
    effGetProgramName,     // 5
    effGetParamLabel,      // 6
    effGetParamDisplay,    // 7
    effGetParamName,       // 8
    effGetVu,              // 9, unused
    effSetSampleRate,      // 10
    effSetBlockSize,       // 11
    effMainsChanged,       // 12
    effEditGetRect,        // 13
    effEditOpen,           // 14
    effEditClose,          // 15
    effEditDraw,           // 16, unused
    effEditMouse,          // 17, unused
    effEditKey,            // 18, unused
    effEditIdle,           // 19
    effEditTop,            // 20, unused
    effEditSleep,          // 21, unused
    effIdentify,           // 22, unused
    effGetChunk,           // 23
    effSetChunk,           // 24
    effNumOpcodes          // 25
};

// Plug-in -> host opcodes of the first revision (host callback).
enum AudioMasterOpcodes
{
    audioMasterAutomate = 0,
    audioMasterVersion,     // 1
    audioMasterCurrentId,   // 2
    audioMasterIdle,        // 3
    audioMasterPinConnected // 4, unused
};

static_assert (effSetChunk == 24 && effNumOpcodes == 25 && audioMasterPinConnected == 4);

// String lengths of the first revision (buffers hold one more byte for the terminator).
enum VstStringConstants
{
    kVstMaxProgNameLen   = 24,
    kVstMaxParamStrLen   = 8,
    kVstMaxVendorStrLen  = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32
};
