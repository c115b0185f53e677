// Binary states from outside: every size from empty to oversized, filled with NaN bytes, with
// random bytes and with a valid record cut short. Only a block of the exact size with a program index
// in the bank is taken, and what is taken leaves every parameter a number in 0..1.
#include "modules/HostedModuleSupport.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/EPianoSynth.h"
#include "modules/synths/PianoSynth.h"
#include "modules/synths/JX10SynthModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace strumvex
{
namespace
{
// One module takes all the blocks in turn, so its values have to stay sound after whatever mix of
// refused and taken blocks came before. Sizes run to twice exactSize, the only length that may be
// accepted.
template <typename Module>
void FeedHostileBlocks (int numParameters, size_t exactSize)
{
    test::HostedModule<Module> h;
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random (7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t size = 0; size <= 2 * exactSize; ++size)
    {
        std::vector<uint8_t> nanFilled (size), noise (size);
        // Whole floats only; up to 3 bytes at the end stay 0.
        for (size_t i = 0; i + 4 <= size; i += 4)
            std::memcpy (nanFilled.data() + i, &nan, 4);
        for (auto& b : noise)
            b = (uint8_t) random();
        if (size >= 4)
        {
            // A valid index lets the NaN block of the exact size past the index test, so that the
            // NaN values themselves are met.
            const int32_t index = 1;
            std::memcpy (nanFilled.data(), &index, 4);
        }
        for (const auto* block : { &nanFilled, &noise })
        {
            // At the exact size the result is not asserted, as the index in the noise is random;
            // what must hold either way is checked below.
            const bool taken = h.module->LoadBinary (block->data(), block->size());
            if (size != exactSize)
                EXPECT_FALSE (taken) << size;
            for (int p = 0; p < numParameters; ++p)
            {
                const double v = h.Render()[p].Value();
                ASSERT_TRUE (std::isfinite (v) && v >= 0.0 && v <= 1.0) << size << " " << p;
            }
            // 23 is the 24-byte name field less its terminator.
            ASSERT_LE (h.module->GetProgramName (h.module->CurrentProgram()).size(), 23u);
        }
    }
    // The module still plays.
    h.Sync();
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (1, 0, 50, 50.0f, false));
    h.module->Process (bus, &frame, nullptr);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (bus.stereo->left[i])) << i;
}
} // namespace

TEST (SynthHostileState, JX10BinaryBlocks)
{
    // 124 is 4 bytes of index, 24 * 4 of values and 24 of name.
    FeedHostileBlocks<JX10SynthModule> (JX10::kNumParameters, 124);
}

TEST (SynthHostileState, DX10BinaryBlocks)
{
    // 16 values instead of 24 bring the size down to 92.
    FeedHostileBlocks<DX10SynthModule> (DX10::kNumParameters, 92);
}

TEST (SynthHostileState, KeyboardStatesOfEverySizeAndIndex)
{
    // Blocks of every size up to 160 bytes, 76-byte blocks with every program index from -3 to 10 and
    // the extremes, filled with every kind of bit pattern: refused or taken, the keyboard stays sound.
    const int32_t extremes[] = { INT32_MIN, -1000, INT32_MAX };
    for (bool electric : { false, true })
    {
        std::unique_ptr<Synth> synth;
        if (electric)
            synth = std::make_unique<EPianoSynth> ("MDA E-Piano", "");
        else
            synth = std::make_unique<PianoSynth> ("MDA Piano", "");
        std::vector<uint8_t> block (160);
        for (int fill : { 0x00, 0xFF, 0x7F, 0xC0 })
        {
            std::fill (block.begin(), block.end(), (uint8_t) fill);
            // Only the zero fill reads as an index within the bank: 0xFF gives -1, 0xC0 a negative
            // number and 0x7F one above two thousand million.
            for (size_t size = 0; size <= block.size(); ++size)
                EXPECT_EQ (synth->SetState (block.data(), size), size == 76 && fill == 0) << size << " " << fill;
            std::vector<int32_t> indexes (extremes, extremes + 3);
            for (int32_t i = -3; i <= 10; ++i)
                indexes.push_back (i);
            for (int32_t index : indexes)
            {
                // Only the index is replaced. The bytes behind it keep the fill, which read as
                // floats is 0, NaN, about 3.4e38 or about -6.
                std::memcpy (block.data(), &index, 4);
                const bool inside = index >= 0 && index < synth->GetNumPrograms();
                EXPECT_EQ (synth->SetState (block.data(), 76), inside) << index;
                ASSERT_GE (synth->CurrentProgram(), 0);
                ASSERT_LT (synth->CurrentProgram(), synth->GetNumPrograms());
                for (int p = 0; p < 12; ++p)
                {
                    const double v = synth->GetParameter (p);
                    ASSERT_TRUE (std::isfinite (v) && v >= 0.0 && v <= 1.0) << index << " " << p;
                }
                ASSERT_LE (synth->GetCurrentProgramName().size(), 23u);
            }
        }
        // The size is right here, so it is the null pointer that must be refused.
        EXPECT_FALSE (synth->SetState (nullptr, 76));
        AudioBus bus;
        bus.sampleCount = 128;
        OstinelFrame frame;
        ASSERT_TRUE (frame.AddVoice (1, 0, 50, 50.0f, false));
        // Plays with whatever the last accepted block left in the keyboard, to show that it still
        // gives finite samples.
        for (int b = 0; b < 4; ++b)
        {
            ProcessHostBlock (*synth, bus, &frame, nullptr, 48000);
            frame.AgeVoices();
        }
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (bus.stereo->left[i])) << i;
    }
}

TEST (SynthHostileState, StateTextWithHugeAndOddNumbers)
{
    // Overflowing, not a number, hexadecimal, a lone dot and no text at all: each has to end as a
    // number in 0..1. The quoted name is that of program 0.
    test::HostedModule<JX10SynthModule> h ("program : \"Solid Backing\"\nosc mix : 1e4000\nnoise : -nan\nvcf env : 0x1p3\n"
                                           "tuning : 99999999999999999999999\nglide : .\noctave :\n");
    for (int p = 0; p < JX10::kNumParameters; ++p)
    {
        const double v = h.Render()[p].Value();
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0 && v <= 1.0) << p;
    }
    EXPECT_EQ (h.module->CurrentProgram(), 0);
}
} // namespace strumvex
