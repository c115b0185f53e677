// The built VST3 in a host, restored from a state chunk whose patch plays a voice script from a user
// code module in the tracker slot into a chain ending in "MIDI Output": the host's MIDI output gets
// the set-up burst once the output has opened, then exactly what the encoder makes of the voices that
// reach the output.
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

#include <gtest/gtest.h>

#if defined(STRUMVEX_VST3_BUNDLE) && defined(STRUMVEX_VOICE_SCRIPT_MODULE)
namespace strumvex
{
namespace
{
using RecordedFrame = bool (*) (int index, OstinelFrame* out);

// The voice script's module, and its recorder's view of the frames that reached the output.
constexpr int kRecordedFrames = 160;
const char* const kPatch = "\"Voice Script Out\" : Patch\n{\n"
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

TEST (Vst3MidiOutput, TheHostGetsTheBurstThenExactlyTheEncodedVoiceScript)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The code module in the user's modules folder, listed as a scan lists what it found.
    const juce::File library = GetAppDataFolderFile (kUserModulesFolder).getChildFile ("VoiceScript.so");
    ASSERT_TRUE (library.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (STRUMVEX_VOICE_SCRIPT_MODULE).copyFileTo (library));
    juce::PluginDescription listed;
    listed.name = "Voice Script";
    listed.pluginFormatName = "Quillmar";
    listed.fileOrIdentifier = "VoiceScript.so";
    const juce::File scanResult = GetPluginsFolder().getChildFile ("VST3_VoiceScript.txt");
    ASSERT_TRUE (scanResult.replaceWithText (listed.createXml()->toString()));
    // Later tests of this program share the data folder: the listing and the library go again.
    const juce::ScopeGuard removeModule { [&] {
        scanResult.deleteFile();
        library.deleteFile();
    } };
    juce::DynamicLibrary recorder;
    ASSERT_TRUE (recorder.open (library.getFullPathName()));
    const auto recordedFrame = (RecordedFrame) recorder.getFunction ("VoiceScriptRecordedFrame");
    ASSERT_NE (recordedFrame, nullptr);

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = test::CreateBuiltVst3 (format, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 256);
    const std::string state = test::HostStateFor (test::ArchiveChunk ("Voice Script Out.patch", kPatch));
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

    std::vector<OstinelFrame> frames ((size_t) kRecordedFrames);
    for (int i = 0; i < kRecordedFrames; ++i)
        ASSERT_TRUE (recordedFrame (i, &frames[(size_t) i]));
    const std::string expected = EncodedByANewOutput (frames);
    EXPECT_EQ (received.rfind (test::MpeBurst (48) + " | ", 0), 0u) << received;
    EXPECT_EQ (received, expected);
    // The voice script went out: both notes started and ended.
    for (const char* note : { " 34 ", " 37 " })
        EXPECT_NE (received.find (note), std::string::npos) << note;
}
} // namespace
} // namespace strumvex
#endif
