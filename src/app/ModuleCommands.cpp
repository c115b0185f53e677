/*
 * Turns a module's request into a newly allocated command, choosing by type which request fields
 * the command receives.
 */
#include "app/ModuleCommands.h"

#include "app/PatchCommands.h"
#include "app/PluginCommands.h"
#include "settings/TextConversion.h"

namespace strumvex
{
StrumvexCommand* CreateModuleCommand (const ModuleCommandRequest& request)
{
    const auto argument = ToJuceString (request.argument);
    switch (request.type)
    {
        case commandShowPluginWindow: return new ShowExternalPluginWindowCommand (request.host);
        case commandCloseAllPluginWindows: return new CloseAllExternalVSTWindowsCommand();
        case commandClearPatch: return new ClearPatchCommand();
        case commandLoadPatch: return new LoadPatchCommand (request.argument);
        case commandSavePatch: return new SavePatchCommand (request.argument);
        // The empty name makes the save ask for a file; the argument is the patch queued after a
        // successful write.
        case commandSaveThenLoadPatch: return new SavePatchCommand ({}, request.argument);
        case commandSharePatch: return new SharePatchCommand();
        case commandLoadPluginOrResource:
            // The two-argument constructor takes the text as a resource spec such as "Nam:" and
            // leads to a file chooser; with true it is a plug-in name, loaded on the command's own
            // thread.
            return request.askForFile ? new LoadPluginCommand (request.node, argument)
                                      : new LoadPluginCommand (request.node, argument, true);
        case commandMovePlugin: return new MovePluginCommand (request.targetHost, request.node);
        case commandBrowseResource: return new BrowseResourceCommand (request.host, request.argument);
        default: return nullptr;
    }
}
} // namespace strumvex
