#pragma once
// A hosted VST 2 plug-in's state is an fxp/fxb block: a 28-byte "CcnK" header (byte size, kind,
// version, plug-in id and version, a count; numbers big-endian), then by kind "FxCk" a program (its
// name and parameter values), "FxBk" a bank of such programs, "FPCh" a program chunk or "FBCh" a bank
// chunk. JUCE's VST 2 host reads these trusting every size and count in them, so a block goes to it
// only when CheckVst2State finds each field that reader takes within the bytes there. The reader also
// hands program names and parameter values on unchecked, so FitVst2State fits them first.
#include <cstddef>
#include <string>

namespace strumvex
{
// Empty when the block can be handed to the plug-in, else why not. currentProgram is the plug-in's
// program: a bank restores that one last, so the bank must hold it.
std::string CheckVst2State (const void* data, size_t size, int currentProgram);

// The longest program name the VST 2 interface takes, its terminator included.
constexpr size_t kVst2ProgramNameBytes = 24;

// Checks the block as CheckVst2State does, then fits in place what the reader hands on to the plug-in
// to what the interface allows, as a host does. Every program name it passes on is cut to kVst2ProgramNameBytes
// with its terminator (the reader passes the name on in UTF-8, where a byte above 127 takes two) and
// zeros follow; parameter values outside 0..1 are clamped. Empty, or why the block is refused (by the
// check, or for a parameter value that is not a finite number).
std::string FitVst2State (void* data, size_t size, int currentProgram);
} // namespace strumvex
