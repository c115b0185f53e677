// A user code module library, built against the module interface's header alone, is loaded and
// reaches the host through the interface it receives in CreateQuillmarModule.
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
TEST (UserModule, CallsTheHostThroughTheModuleInterface)
{
    test::TestHost host;
    auto& services = host.services;
    services.preferences["probe colour"] = "red";
    services.engine.transport.blockCounter = 77;
    services.engine.transport.tempo = 140;
    services.engine.transport.playing = true;
    // The module's own side, as its host processor in slot 12 makes it.
    SecretModuleAPI moduleApi (&host.api, 12);

    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (STRUMVEX_PROBE_MODULE)) << STRUMVEX_PROBE_MODULE;
    auto create = reinterpret_cast<CreateQuillmarModuleFunction> (library.getFunction ("CreateQuillmarModule"));
    auto destroy = reinterpret_cast<DestroyQuillmarModuleFunction> (library.getFunction ("DestroyQuillmarModule"));
    ASSERT_NE (create, nullptr);
    ASSERT_NE (destroy, nullptr);
    QuillmarModule* module = create (&moduleApi, nullptr);
    destroy (module);
    library.close();

    // Log: the forced line and the patch name; the verbose line stays out while verbose is off.
    EXPECT_EQ (test::readLogLines (host.api), (std::vector<std::string> { "probe module loaded", "Probe Patch" }));
    EXPECT_EQ (host.api.GetPatchName(), "Probe Patch");
    EXPECT_EQ (host.api.GetPatchName(), "");
    EXPECT_EQ (services.preferences["probe answer"], "red seen");
    // Open strings clamped to 23..88; string 6 refused.
    EXPECT_EQ (services.preferences["probe tuning"], "23 47 0");
    EXPECT_EQ (services.player.notes[0].load(), 23);
    EXPECT_EQ (services.player.notes[2].load(), 50);
    // Host 6 parameter 0 follows host 5 parameter 0; the reverse cable would close a loop.
    EXPECT_EQ (services.preferences["probe cables"], "true false 111 5/0 true");
    EXPECT_EQ (services.preferences["probe transport"], "77 140 playing");
    EXPECT_EQ (services.engine.transportCommand, 1);
    EXPECT_EQ (services.engine.tempo, 133.0);
    EXPECT_EQ (services.preferences["probe host"], "12 Strumvex standalone");
}
} // namespace
} // namespace strumvex
