// The cabinet and the reverb restored before the engine runs get their processor from the prepare
// build thread when the engine prepares them, with no face ever drawn (a plug-in with its editor
// closed).
#include "modules/effects/ConvolverModule.h"
#include "modules/effects/ReverbModule.h"

#include "modules/effects/convolution/ConvolutionModuleSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <type_traits>

namespace strumvex
{
namespace
{
// Blocks of noise through the module until one comes out changed, for at most five seconds.
template <typename Host>
bool playsWet (Host& h)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    for (unsigned block = 0; std::chrono::steady_clock::now() < until; ++block)
    {
        const auto left = test::Noise (128, 2 * block + 1), right = test::Noise (128, 2 * block + 2);
        const auto out = h.Run (left, right);
        for (int i = 0; i < 128; ++i)
            if (out[(size_t) i] != left[(size_t) i] || out[(size_t) (128 + i)] != right[(size_t) i])
                return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

template <typename Module>
class PreparedConvolution : public ::testing::Test
{
};
using ConvolutionModules = ::testing::Types<ConvolverModule, ReverbModule>;
TYPED_TEST_SUITE (PreparedConvolution, ConvolutionModules);
} // namespace

TYPED_TEST (PreparedConvolution, RestoredBeforeTheEngineRanPlaysWetOncePrepared)
{
    const std::string states[] = { "", "seed : 12345\n" };
    for (const auto& state : states)
    {
        // The host restores the state while the engine has no rate yet.
        test::ConvolutionHost<TypeParam> h (state, nullptr, [] (test::TestHost& host) { host.services.engine.sampleRate = 0; });
        // Parameter 0: the cabinet's main switch, the reverb's dry/wet mix.
        h.Render()[0].SetValue (1.0f);
        const auto dry = test::Noise (128, 99);
        EXPECT_EQ (h.Run (dry, dry)[5], dry[5]) << "before Prepare, state '" << state << "'";
        h.host.services.engine.sampleRate = 48000;
        h.processor.Prepare (48000, 128);
        EXPECT_TRUE (playsWet (h)) << "state '" << state << "'";
        ASSERT_NE (h.module->GetActiveProcessor(), nullptr);
        EXPECT_EQ (h.module->GetActiveProcessor()->getSampleRate(), 48000.0);
        EXPECT_EQ (h.module->GetStoredSeed(), state.empty() ? (std::is_same_v<TypeParam, ReverbModule> ? DefaultReverbSeed : DefaultCabinetSeed)
                                                            : 12345u);
    }
}

TEST (PreparedConvolution, CabinetFollowsARateChangeWithoutADrawnFace)
{
    test::ConvolutionHost<ConvolverModule> c;
    c.Render()[0].SetValue (1.0f);
    c.processor.Prepare (48000, 128);
    ASSERT_TRUE (playsWet (c));
    c.module->Prepare (false, 44100, 128);
    // The processor for the new rate arrives without a drawn face.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (c.module->GetActiveProcessor()->getSampleRate() != 44100.0 && std::chrono::steady_clock::now() < until)
    {
        c.Run (test::Noise (128, 1), test::Noise (128, 2));
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_EQ (c.module->GetActiveProcessor()->getSampleRate(), 44100.0);
    EXPECT_EQ (c.module->GetStoredSeed(), DefaultCabinetSeed);
}
} // namespace strumvex
