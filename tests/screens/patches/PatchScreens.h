#pragma once
// The main component with a real data folder and patches folder, and no root screen (the command
// queue is busy), so the dialog or list a test opens is the one view on the stack and the frame
// driver frames it as the OpenGL server would.
#include "screens/ScreenTestHost.h"
#include "settings/FileTree.h"

#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
struct PatchScreens
{
    PatchScreens() { host.window.idleQueue = false; }

    // Opens the view over the empty stack; it is framed from the next frame on.
    template <typename ViewType>
    ViewType* Open (ViewType* view)
    {
        host.main.OpenView (view);
        host.driver.Frame();
        return view;
    }

    bool IsOpen() const { return host.main.GetViewCount() > 0; }

    // Writes a small patch file below the patches folder (folders made as needed); answers its full path.
    std::string WritePatch (const std::string& relativePath)
    {
        std::unique_ptr<FileTree> patches { host.api.GetPatchFolder() };
        const juce::File file = juce::File (ToJuceString (patches->GetFullPath())).getChildFile (ToJuceString (relativePath));
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("patch");
        return file.getFullPathName().toStdString();
    }

    std::vector<std::pair<int, std::string>> Commands() const
    {
        std::vector<std::pair<int, std::string>> list;
        for (const auto& c : host.services.commands)
            list.emplace_back (c.type, c.argument);
        return list;
    }

    ScreenHost host;
};
} // namespace strumvex::test
