// The Gain Echo test plug-in built as VST 2, through the small VST 2 host: MIDI in with
// effProcessEvents, MIDI out through the host callback within the same processReplacing call.
#include "Vst2TestHost.h"

#include <gtest/gtest.h>

#if defined(STRUMVEX_GAIN_ECHO_VST2)
namespace strumvex::test
{
TEST (GainEchoVst2, EchoesANoteAFifthHigherWithinTheSameBlockAndHalvesItsAudio)
{
    Vst2TestHost host (STRUMVEX_GAIN_ECHO_VST2);
    ASSERT_NE (host.library(), nullptr) << host.error();
    auto* effect = host.open (48000.0, 128);
    ASSERT_NE (effect, nullptr);
    ASSERT_GE (effect->numOutputs, 2);

    // A stereo signal in the first two inputs, every other pin silent.
    std::vector<float> in (128, 0.5f), silence (128, 0.0f);
    std::vector<std::vector<float>> out ((size_t) effect->numOutputs, std::vector<float> (128));
    std::vector<float*> inputs ((size_t) effect->numInputs, silence.data());
    inputs[0] = inputs[1] = in.data();
    std::vector<float*> outputs;
    for (auto& o : out)
        outputs.push_back (o.data());
    const auto& left = out[0];
    const auto& right = out[1];

    Vst2TestHost::sendMidi (effect, { { 0x90, 60, 100 } }, { 5 });
    EXPECT_TRUE (host.received.empty()) << "nothing goes out before the block";
    effect->processReplacing (effect, inputs.data(), outputs.data(), 128);
    ASSERT_EQ (host.received.size(), 1u);
    EXPECT_EQ (host.received[0], (std::vector<std::uint8_t> { 0x90, 67, 100 }));
    EXPECT_FLOAT_EQ (left[64], 0.25f);
    EXPECT_FLOAT_EQ (right[64], 0.25f);

    // The next block without input events sends nothing.
    host.received.clear();
    effect->processReplacing (effect, inputs.data(), outputs.data(), 128);
    EXPECT_TRUE (host.received.empty());
    host.close (effect);
}
} // namespace strumvex::test
#endif
