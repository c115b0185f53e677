// User code modules: libraries from the data folder's modules folder are loaded into a host processor,
// driven like built-in modules and destroyed before their library is unloaded; libraries elsewhere are
// refused without running any of their code.
#include "modules/framework/voice/AudioBus.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>

namespace strumvex
{
namespace
{
// The fixture library writes this number into a preference when its module is created, so the test
// expects it back as "12".
constexpr PluginHostID kUserCodeHost = 12;

juce::File builtFixture (const std::string& name)
{
    return juce::File (STRUMVEX_CODE_MODULE_DIR).getChildFile (juce::String (name) + ".so");
}

// Joins a fake host with the real modules folder. The fixture libraries record what happens to
// them in the host's preferences, where the tests can read it even after the library has been
// unloaded.
struct CodeModuleHost
{
    // A copy of a built fixture library in the modules folder; returns its full path.
    std::string install (const std::string& name)
    {
        // Fixtures are copied because the place they are built in is not the modules folder, and a
        // library is accepted only from there.
        const juce::File target = GetAppDataFolderFile (kUserModulesFolder).getChildFile (juce::String (name) + ".so");
        EXPECT_TRUE (builtFixture (name).copyFileTo (target)) << name;
        return target.getFullPathName().toStdString();
    }
    std::string preference (const std::string& key) { return host.services.preferences[key]; }
    bool logged (const std::string& line)
    {
        const auto lines = test::readLogLines (host.api);
        return std::find (lines.begin(), lines.end(), line) != lines.end();
    }

    test::TestHost host;
};

// RTLD_NOLOAD gives a handle only if the library is already in the process, so asking never loads
// it. A handle obtained this way still counts as a reference; without dlclose the library would
// stay loaded and later checks would be wrong.
bool libraryIsLoaded (const std::string& path)
{
    void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose (handle);
    return true;
}

std::string savedText (ModuleHostProcessor& p)
{
    ByteBuffer text;
    EXPECT_TRUE (p.Save (text, nullptr));
    return text.ToText();
}

TEST (UserCodeModule, RunsBlocksKeepsItsStateAndGoesBeforeItsLibrary)
{
    CodeModuleHost h;
    const std::string path = h.install ("CountingModule");
    // Destruction is the message thread's work; here the test's thread is that thread.
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    auto p = std::make_unique<ModuleHostProcessor> (h.host.api, path, path, kUserCodeHost, nullptr);
    // Stops the test with the host's own message when loading failed, since the lines below need
    // the module.
    ASSERT_NE (p->GetModule(), nullptr) << p->GetCodeModuleMessage();
    EXPECT_EQ (p->GetCodeModuleMessage(), "");
    EXPECT_EQ (h.preference ("counting created"), "12");
    // The name is the file name with its extension; the face title drops the extension.
    EXPECT_EQ (p->GetName(), "CountingModule.so");
    EXPECT_EQ (ModuleHostProcessor::FaceTitle (p->GetName()), "CountingModule");
    juce::PluginDescription d;
    p->GetPluginDescription (d);
    EXPECT_EQ (d.descriptiveName, "description");

    AudioBus bus;
    bus.MakeMono();
    bus.sampleCount = 128;
    OstinelFrame frame;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (ProcessHostBlock (*p, bus, &frame, nullptr, 48000), &frame);
    // Sample rate and block size, as passed with the blocks above.
    EXPECT_EQ (h.preference ("counting prepared"), "48000/128");
    const std::string saved = savedText (*p);
    // The saved state is the module's block count, one for each of the five calls.
    EXPECT_EQ (saved, "blocks : 5\n");

    // A second slot with the same library restores the state and carries on counting.
    const std::string slot = "Counting :\n{\n" + saved + "}\n";
    // The saved line is wrapped in a named node with braces, the form in which the parser reads a
    // slot's settings.
    TextTreeParser parser (slot.data(), (int) slot.size());
    const auto root = parser.ParseNode();
    LoadData data;
    // A plain pointer into the parsed tree: root keeps ownership and has to outlive the Load call
    // below.
    data.settings = root.get();
    auto second = std::make_unique<ModuleHostProcessor> (h.host.api, path, path, kUserCodeHost + 1, &data);
    ASSERT_TRUE (second->Load (data));
    ProcessHostBlock (*second, bus, &frame, nullptr, 48000);
    // Restored at 5, plus the one block just processed.
    EXPECT_EQ (savedText (*second), "blocks : 6\n");

    p.reset();
    // Both entries carry the block count of the module that went, here 5 from the first slot. The
    // destroy export was called, and the module's destructor ran too.
    EXPECT_EQ (h.preference ("counting destroy export"), "5");
    EXPECT_EQ (h.preference ("counting destructor"), "5");
    EXPECT_TRUE (libraryIsLoaded (path)); // the second slot holds its own load
    second.reset();
    // The second slot's module had counted to 6. With its load released, no reference is left and
    // the library goes.
    EXPECT_EQ (h.preference ("counting destroy export"), "6");
    EXPECT_FALSE (libraryIsLoaded (path));
}

TEST (UserCodeModule, WithoutADestroyExportTheModuleIsDeletedByTheHost)
{
    CodeModuleHost h;
    const std::string path = h.install ("CountingModuleCreateOnly");
    auto p = std::make_unique<ModuleHostProcessor> (h.host.api, path, path, kUserCodeHost, nullptr);
    ASSERT_NE (p->GetModule(), nullptr);
    p.reset();
    // The destructor did run: it wrote 0, because no block was processed. The export's entry stays
    // empty, as this library has none.
    EXPECT_EQ (h.preference ("counting destructor"), "0");
    EXPECT_EQ (h.preference ("counting destroy export"), "");
}

TEST (UserCodeModule, ALibraryWithoutAModuleLeavesAnEmptyHostAndSaysSo)
{
    CodeModuleHost h;
    const std::string path = h.install ("CountingModuleNoModule");
    ModuleHostProcessor p (h.host.api, path, path, kUserCodeHost, nullptr);
    // The entry "none" shows that the library was opened and its code ran, but made no module.
    // That sets this case apart from a refused library, which leaves the entry empty.
    EXPECT_EQ (h.preference ("counting created"), "none");
    EXPECT_EQ (p.GetModule(), nullptr);
    EXPECT_EQ (p.GetCodeModuleMessage(), "Could not load code module: CountingModuleNoModule.so");
    EXPECT_TRUE (h.logged ("Could not load code module: CountingModuleNoModule.so"));
    AudioBus bus;
    OstinelFrame frame;
    EXPECT_EQ (ProcessHostBlock (p, bus, &frame, nullptr, 44100), &frame);
}

TEST (UserCodeModule, LibrariesOutsideTheModulesFolderAreNeverOpened)
{
    CodeModuleHost h;
    const juce::File modules = GetAppDataFolderFile (kUserModulesFolder);
    const juce::File outside = modules.getParentDirectory().getChildFile ("Elsewhere");
    ASSERT_TRUE (outside.createDirectory());
    // A working library is used, so its location is the only reason it can be refused.
    ASSERT_TRUE (builtFixture ("CountingModule").copyFileTo (outside.getChildFile ("CountingModule.so")));
    // The link itself lies in the modules folder but leads out of it, so looking at the path's
    // text alone would not be enough.
    ASSERT_TRUE (outside.getChildFile ("CountingModule.so").createSymbolicLink (modules.getChildFile ("Linked.so"), true));

    const std::string refusedPrefix = "Code modules load only from the Modules folder: ";
    struct Case
    {
        std::string path;
        std::string message;
    };
    // The first four reach the outside library by full path, by relative path, by climbing out of
    // the modules folder with "..", and through the link. The message names the last part of the
    // path as given, so the link appears as Linked.so and an empty path leaves the bare prefix.
    // Missing files inside the folder pass the location check and fail at loading instead; a bare
    // file name is looked up in the modules folder.
    const Case cases[] = {
        { outside.getChildFile ("CountingModule.so").getFullPathName().toStdString(), refusedPrefix + "CountingModule.so" },
        { "../Elsewhere/CountingModule.so", refusedPrefix + "CountingModule.so" },
        { modules.getFullPathName().toStdString() + "/../Elsewhere/CountingModule.so", refusedPrefix + "CountingModule.so" },
        { modules.getChildFile ("Linked.so").getFullPathName().toStdString(), refusedPrefix + "Linked.so" },
        { "", refusedPrefix },
        { modules.getChildFile ("Missing.so").getFullPathName().toStdString(), "Could not load code module: Missing.so" },
        { "Missing.so", "Could not load code module: Missing.so" },
    };
    for (const auto& c : cases)
    {
        ModuleHostProcessor p (h.host.api, c.path, c.path, kUserCodeHost, nullptr);
        EXPECT_EQ (p.GetModule(), nullptr) << c.path;
        EXPECT_EQ (p.GetCodeModuleMessage(), c.message) << c.path;
        EXPECT_TRUE (h.logged (c.message)) << c.path;
    }
    // Checked once after all the cases: a single module creation in any of them would have left an
    // entry here.
    EXPECT_EQ (h.preference ("counting created"), "");
}
} // namespace
} // namespace strumvex
