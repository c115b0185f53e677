/*
 * Carries out patch work as commands: Invoke either finishes on the message thread, opens a file
 * chooser or starts the command's thread. The threaded commands store what run() needs in members
 * before startThread and hand the resulting error text to Finish. A save runs wholly on the
 * message thread and reports through its return value or an information box. A follow-up load is
 * queued only after the file is written, so a failed save leaves the running patch in place.
 */
#include "app/PatchCommands.h"

#include "app/StrumvexInterface.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

namespace strumvex
{
namespace
{
constexpr int treeView = juce::FileBrowserComponent::useTreeView;

juce::String loadWith (StrumvexInterface& iface, const std::string& name, PatchNameSource source)
{
    auto* operations = iface.GetPatchOperations();
    if (operations == nullptr)
        return "Could not load patch: " + ToJuceString (name);
    juce::String error;
    operations->LoadPatch (name, error, source);
    return error;
}
} // namespace

//==============================================================================
LoadPatchCommand::LoadPatchCommand (std::string patchName) : ThreadedCommand ("loadpatchthread"), name (std::move (patchName)) {}

LoadPatchCommand::LoadPatchCommand (std::string path, PatchNameSource nameSource)
    : ThreadedCommand ("loadpatchthread"), name (std::move (path)), source (nameSource)
{
}

// Cancel belongs in this destructor because, by the time the base destructor runs, the run()
// override and the members it uses are already gone.
LoadPatchCommand::~LoadPatchCommand() { Cancel(); }

juce::String LoadPatchCommand::Invoke()
{
    interface->CloseAllPluginWindows();
    if (! name.empty())
    {
        startThread();
        return {};
    }
    const ChooserRequest request { "Select the patch file to load...", interface->GetPatchesFolder(), "*.patch",
                                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles | treeView };
    LaunchFileChooser (chooser, request, [this] (const juce::File& file) {
        // A default File means the dialog was cancelled; the command must still finish, or it
        // would never count as done.
        if (file == juce::File())
        {
            Finish ({});
            return;
        }
        name = file.getFullPathName().toStdString();
        // Named patches are held to the patches folder, so the dialog's choice must be marked as
        // the user's own before the thread reads it.
        source = PatchNameSource::pickedByUser;
        startThread();
    });
    return {};
}

void LoadPatchCommand::run()
{
    // The placeholder becomes a real patch name here: "INTRODUCTION" in the standalone program,
    // the module API's default patch name otherwise.
    if (name == "STARTUP")
    {
        auto& api = interface->GetModuleAPI();
        name = api.IsStandalone() ? "INTRODUCTION" : api.GetDefaultPatchName();
    }
    Finish (loadWith (*interface, name, source));
}

//==============================================================================
LoadDAWPatchCommand::LoadDAWPatchCommand (const void* bytes, int length) : ThreadedCommand ("loadpatchthread")
{
    // A null pointer or a length of zero or less leaves the chunk empty; run() still hands it to
    // the loader.
    if (bytes != nullptr && length > 0)
        chunk.WriteBytes (bytes, length);
}

LoadDAWPatchCommand::~LoadDAWPatchCommand() { Cancel(); }

juce::String LoadDAWPatchCommand::Invoke()
{
    startThread();
    return {};
}

void LoadDAWPatchCommand::run()
{
    auto* operations = interface->GetPatchOperations();
    juce::String error;
    if (operations == nullptr)
        error = "Could not load patch from the host";
    else
        operations->LoadDAWPatch (chunk, error);
    Finish (error);
}

//==============================================================================
SavePatchCommand::SavePatchCommand (std::string patchName, std::string loadAfter)
    : name (std::move (patchName)), thenLoad (std::move (loadAfter))
{
}

juce::File SavePatchCommand::ResolveSaveName (const juce::String& text, const juce::File& patchesFolder)
{
    // For example "/Blues/Lead" followed by a line end is trimmed to "Blues/Lead" and becomes
    // "Blues/Lead.patch" inside the patches folder.
    const auto trimmed = text.trimCharactersAtEnd ("\r\n").trimCharactersAtStart ("/\\");
    // A module may send any text: it must not name a file outside the patches folder.
    const auto file = ResolveInsideFolder (trimmed, patchesFolder);
    // An existing extension is replaced, not extended: "Lead.v2" becomes "Lead.patch".
    return file == juce::File() ? file : file.withFileExtension (".patch");
}

juce::File SavePatchCommand::SaveChooserStart (const std::string& currentPatchPath, const juce::File& patchesFolder)
{
    const auto path = ToJuceString (currentPatchPath);
    // The text may be a plain patch name, and a File expects a full path, so the absolute-path
    // test comes first. Both slash styles are matched to recognise factory patches.
    if (juce::File::isAbsolutePath (path) && ! path.contains ("/Factory/") && ! path.contains ("\\Factory\\"))
        if (juce::File current (path); current.isAChildOf (patchesFolder))
            return current;
    return patchesFolder;
}

juce::String SavePatchCommand::Invoke()
{
    const auto folder = interface->GetPatchesFolder();
    if (! name.empty())
    {
        // Set first because a named save runs to its end inside this call, so the early returns
        // below also leave the command done.
        done.exchange (true);
        const auto file = ResolveSaveName (ToJuceString (name), folder);
        if (file == juce::File())
            return "Invalid file name";
        if (! file.getParentDirectory().isDirectory() && ! file.getParentDirectory().createDirectory())
            return "Could not create file directory";
        return save (file);
    }
    const ChooserRequest request { "Please select the patch file to save...",
                                   SaveChooserStart (interface->currentPatch.name, folder), "*.patch",
                                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                       | juce::FileBrowserComponent::warnAboutOverwriting | treeView };
    LaunchFileChooser (chooser, request, [this] (const juce::File& file) {
        // Invoke has returned by now, so a failure goes to an information box instead of the
        // return value. A cancelled dialog writes nothing but still reaches the done flag.
        if (file != juce::File())
            if (const auto failed = save (file); failed.isNotEmpty())
                interface->ShowInformation (failed);
        done.exchange (true);
    });
    return {};
}

juce::String SavePatchCommand::save (const juce::File& file)
{
    interface->currentPatch.name = file.getFullPathName().toStdString();
    auto* operations = interface->GetPatchOperations();
    // A patch that was not written must not look saved, nor be replaced by the one to load next.
    if (operations == nullptr || ! operations->SavePatchToFile (file))
        return "Could not save patch: " + file.getFullPathName();
    if (! thenLoad.empty())
        interface->QueueCommand (new LoadPatchCommand (thenLoad));
    return {};
}

bool SavePatchCommand::IsDone (juce::String&) { return done.load(); }

//==============================================================================
ClearPatchCommand::ClearPatchCommand() : ThreadedCommand ("clearpatchthread") {}

ClearPatchCommand::~ClearPatchCommand() { Cancel(); }

juce::String ClearPatchCommand::Invoke()
{
    interface->CloseAllPluginWindows();
    startThread();
    return {};
}

void ClearPatchCommand::run()
{
    loadWith (*interface, {}, PatchNameSource::named); // a new empty patch; its message is not shown
    Finish ({});
}

//==============================================================================
juce::String SharePatchCommand::Invoke()
{
    const auto path = ToJuceString (interface->currentPatch.name);
    // Only a patch that lives in a file can be shared.
    if (! juce::File::isAbsolutePath (path) || juce::File (path).getFileName().isEmpty())
        return "Please save your patch before sharing";
    juce::File (path).revealToUser();
    return {};
}
} // namespace strumvex
