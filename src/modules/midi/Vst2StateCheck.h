#pragma once
// A hosted VST 2 plug-in's state is an fxp/fxb block: a 28-byte "CcnK" header (byte size, kind,
// version, plug-in id and version, a count; numbers big-endian), then by kind "FxCk" a program (its
// name and parameter values), "FxBk" a bank of such programs, "FPCh" a program chunk or "FBCh" a bank
// chunk. JUCE's VST 2 host reads these trusting every size and count in them, so a block goes to it
// only when CheckVst2State finds each field that reader takes within the bytes there.
#include <cstddef>
#include <string>

namespace strumvex
{
// Empty when the block can be handed to the plug-in, else why not. currentProgram is the plug-in's
// program: a bank restores that one last, so the bank must hold it.
std::string CheckVst2State (const void* data, size_t size, int currentProgram);
} // namespace strumvex
