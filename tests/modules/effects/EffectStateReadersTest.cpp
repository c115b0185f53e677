// Binary states of every length and content, and settings texts of odd shapes, into the delay,
// flanger, chorus and tube amp: the address build checks the readers stay inside what they are given.
#include "modules/effects/ATKChorusModule.h"
#include "modules/effects/ATKDelayModule.h"
#include "modules/effects/MDAFlangerModule.h"
#include "modules/effects/PreAmpModule.h"

#include "modules/HostedModuleSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace strumvex
{
namespace
{
template <typename Module>
void FeedStates (size_t acceptedSize)
{
    test::HostedModule<Module> h;
    // One byte past an aligned start, so the floats are read unaligned.
    std::vector<uint8_t> storage (1 + 64);
    const float patterns[] = { 1.0f, std::numeric_limits<float>::infinity(), -1e30f, std::numeric_limits<float>::quiet_NaN(),
                               0.25f };
    for (size_t size = 0; size <= 64; ++size)
        for (const float pattern : patterns)
        {
            for (size_t i = 0; i + 4 <= 64; i += 4)
            {
                const float v = i == 0 ? 1.0f : pattern;
                std::memcpy (storage.data() + 1 + i, &v, 4);
            }
            const bool accepted = h.module->LoadBinary (storage.data() + 1, size);
            if (size != acceptedSize)
                ASSERT_FALSE (accepted) << size;
            for (int p = 0; p < 4; ++p)
            {
                const auto v = (float) h.Render()[p].Value();
                ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << size << " parameter " << p;
            }
        }
    EXPECT_FALSE (h.module->LoadBinary (nullptr, acceptedSize));

    const char* texts[] = { "rate : { }\n", "drywet : Cable\n{\nhost : 900\nparameter : -4\n}\n", "depth : [ 1, 2 ]\n",
                            "drive : \"0.7\"\nbass : 0x10\n", "delaytime : -0\nfeedback : .5e-3\n" };
    for (const char* text : texts)
    {
        test::HostedModule<Module> loaded (text);
        for (int p = 0; p < 4; ++p)
        {
            const auto v = (float) loaded.Render()[p].Value();
            ASSERT_TRUE (std::isfinite (v)) << text << " parameter " << p;
        }
        loaded.module->Prepare (false, 44100, 128);
    }
}
} // namespace

TEST (EffectStateReaders, OddBinaryStatesAndSettingsTextsStayInBounds)
{
    FeedStates<ATKDelayModule> (20);
    FeedStates<MDAFlangerModule> (16);
    FeedStates<ATKChorusModule> (16);
    FeedStates<PreAmpModule> (16);
}
} // namespace strumvex
