// Every test of this executable runs with a private home folder, so the data folder, log files
// and preferences land in a temporary place and never touch the user's own.
#include "common/TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>

namespace strumvex::test
{
namespace
{
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<TempFolder>();
        ::setenv ("HOME", home->path().c_str(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<TempFolder> home;
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment (new PrivateHome);
} // namespace
} // namespace strumvex::test
