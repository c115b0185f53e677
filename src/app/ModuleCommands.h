#pragma once
// The command that a module's request (module API QueuePatchCommand, LoadPluginResource,
// MovePlugin) stands for. Any thread that a module runs on, except the audio thread.
#include "app/StrumvexCommand.h"
#include "modules/framework/api/ModuleHostServices.h"

namespace strumvex
{
// A new command for the request, or null when no command of that type exists.
StrumvexCommand* CreateModuleCommand (const ModuleCommandRequest& request);
} // namespace strumvex
