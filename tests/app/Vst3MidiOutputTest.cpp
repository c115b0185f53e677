// The built VST3 and VST 2 plug-ins in a host, restored from a state chunk whose patch plays a voice
// script from a user code module in the tracker slot into a chain ending in "MIDI Output": the host's
// MIDI output gets the set-up burst once the output has opened, then exactly what the encoder makes
// of the voices that reach the output.
#include "app/Vst3HostState.h"
#include "app_hostile/HostileChunks.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/hosting/ScanResults.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/midi/MIDIOutputModule.h"
#include "modules/midi/MidiTestFrames.h"
#include "settings/AppDataFolder.h"
#if defined(STRUMVEX_VST2_BINARY)
#include "vst2/Vst2TestHost.h"
#endif

#include <gtest/gtest.h>

#if defined(STRUMVEX_VST3_BUNDLE) && defined(STRUMVEX_VOICE_SCRIPT_MODULE)
namespace strumvex
{
namespace
{
using RecordedFrame = bool (*) (int index, OstinelFrame* out);

// The voice script's module, and its recorder's view of the frames that reached the output.
constexpr int kRecordedFrames = 160;
const char* const kVoiceScriptPatch = "\"Voice Script Out\" : Patch\n{\n"
                                      "   host 34 : Patch Settings\n   {\n   }\n"
                                      "   host 1 : Voice Script\n   {\n   }\n"
                                      "   host 5 : Chain\n   {\n   }\n"
                                      "   host 6 : Voice Script\n   {\n   }\n"
                                      "   host 7 : MIDI Output\n   {\n   }\n"
                                      "}";

// What a new MIDI output module's encoder sends for these frames, one 128-sample block each.
std::string EncodedByANewOutput (const std::vector<OstinelFrame>& frames)
{
    constexpr PluginHostID host = 7;
    test::TestHost testHost (juce::AudioProcessor::wrapperType_VST3);
    SecretModuleAPI moduleApi (&testHost.api, host);
    MIDIOutputModule reference (moduleApi, host, nullptr, juce::PluginDescription(), nullptr);
    AbstractMIDIOutputModule::AbstractProcessor encoder (testHost.services.player.GetRenderModulations (host));
    encoder.sampleRate.store (48000);
    AudioBus bus;
    bus.sampleCount = 128;
    const TransportInfo transport;
    std::string bytes;
    for (const auto& frame : frames)
    {
        encoder.ProcessFrame (frame);
        encoder.Process (bus, nullptr, 0, &transport);
        const std::string block = test::Hex (encoder.Midi());
        if (! block.empty())
            bytes += (bytes.empty() ? "" : " | ") + block;
    }
    return bytes;
}

// The voice script's code module in the user's modules folder, listed as a scan lists what it found,
// and its recorder.
class PluginMidiOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (library.getParentDirectory().createDirectory());
        ASSERT_TRUE (juce::File (STRUMVEX_VOICE_SCRIPT_MODULE).copyFileTo (library));
        juce::PluginDescription listed;
        listed.name = "Voice Script";
        listed.pluginFormatName = "Quillmar";
        listed.fileOrIdentifier = "VoiceScript.so";
        ASSERT_TRUE (scanResult.replaceWithText (listed.createXml()->toString()));
        ASSERT_TRUE (recorder.open (library.getFullPathName()));
        recordedFrame = (RecordedFrame) recorder.getFunction ("VoiceScriptRecordedFrame");
        ASSERT_NE (recordedFrame, nullptr);
    }

    // Later tests of this program share the data folder: the listing and the library go again.
    void TearDown() override
    {
        recorder.close();
        scanResult.deleteFile();
        library.deleteFile();
    }

    // What the output's encoder makes of the frames that the recorder saw reach it.
    std::string expected()
    {
        std::vector<OstinelFrame> frames ((size_t) kRecordedFrames);
        for (int i = 0; i < kRecordedFrames; ++i)
            if (! recordedFrame (i, &frames[(size_t) i]))
                return "frame " + std::to_string (i) + " was not recorded";
        return EncodedByANewOutput (frames);
    }

    static void expectTheScript (const std::string& received)
    {
        EXPECT_EQ (received.rfind (test::MpeBurst (48) + " | ", 0), 0u) << received;
        // The voice script went out: both notes started and ended.
        for (const char* note : { " 34 ", " 37 " })
            EXPECT_NE (received.find (note), std::string::npos) << note;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File library = GetAppDataFolderFile (kUserModulesFolder).getChildFile ("VoiceScript.so");
    const juce::File scanResult = GetPluginsFolder().getChildFile ("VST3_VoiceScript.txt");
    juce::DynamicLibrary recorder;
    RecordedFrame recordedFrame = nullptr;
};

TEST_F (PluginMidiOutput, TheVst3HostGetsTheBurstThenExactlyTheEncodedVoiceScript)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = test::CreateBuiltVst3 (format, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 256);
    const std::string state = test::HostStateFor (test::ArchiveChunk ("Voice Script Out.patch", kVoiceScriptPatch));
    instance->setStateInformation (state.data(), (int) state.size());

    // Blocks at no more than real time, so that the output opens in the second before the script.
    std::string received;
    juce::AudioBuffer<float> block (std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 256);
    juce::MidiBuffer midi;
    OstinelFrame last;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    int quietBlocks = 0;
    while (quietBlocks < 20 && juce::Time::getMillisecondCounter() < deadline)
    {
        block.clear();
        midi.clear();
        instance->processBlock (block, midi);
        const std::string bytes = test::Hex (midi);
        if (! bytes.empty())
            received += (received.empty() ? "" : " | ") + bytes;
        if (recordedFrame (kRecordedFrames - 1, &last))
            ++quietBlocks;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    instance->releaseResources();
    instance.reset();
    ASSERT_EQ (quietBlocks, 20) << "the script did not reach the output in time; received: " << received;
    EXPECT_EQ (received, expected());
    expectTheScript (received);
}

#if defined(STRUMVEX_VST2_BINARY)
// The same patch in the VST 2 plug-in: its MIDI output module sends on "Direct MIDI output", and the
// host gets it through audioMasterProcessEvents.
TEST_F (PluginMidiOutput, TheVst2HostGetsTheBurstThenExactlyTheEncodedVoiceScript)
{
    test::Vst2TestHost host (STRUMVEX_VST2_BINARY);
    auto* effect = host.open (48000.0, 256);
    ASSERT_NE (effect, nullptr) << host.error();
    test::Vst2TestHost::setChunk (effect, test::ArchiveChunk ("Voice Script Out.patch", kVoiceScriptPatch));

    std::vector<float> silence (256, 0.0f);
    std::vector<std::vector<float>> out ((size_t) effect->numOutputs, std::vector<float> (256));
    std::vector<float*> inputs ((size_t) effect->numInputs, silence.data()), outputs;
    for (auto& o : out)
        outputs.push_back (o.data());
    OstinelFrame last;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    int quietBlocks = 0;
    while (quietBlocks < 20 && juce::Time::getMillisecondCounter() < deadline)
    {
        effect->processReplacing (effect, inputs.data(), outputs.data(), 256);
        if (recordedFrame (kRecordedFrames - 1, &last))
            ++quietBlocks;
        juce::Thread::sleep (5);
    }
    host.close (effect);

    juce::MidiBuffer midi;
    for (const auto& bytes : host.received)
        midi.addEvent (juce::MidiMessage (bytes.data(), juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0])), 0);
    const std::string received = test::Hex (midi);
    ASSERT_EQ (quietBlocks, 20) << "the script did not reach the output in time; received: " << received;
    EXPECT_EQ (received, expected());
    expectTheScript (received);
}
#endif
} // namespace
} // namespace strumvex
#endif
