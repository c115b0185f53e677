/*
 * Keeps a module's name and saved state as text, and on Save passes that state to WriteSavedState
 * and returns its result.
 */
#include "modules/framework/UnavailableModuleProcessor.h"

#include "settings/PatchText.h"

namespace strumvex
{
UnavailableModuleProcessor::UnavailableModuleProcessor (std::string n, std::string state)
    : name (std::move (n)), savedState (std::move (state))
{
}

bool UnavailableModuleProcessor::Save (ByteBuffer& text, FileTree*)
{
    return WriteSavedState (text, savedState);
}
} // namespace strumvex
