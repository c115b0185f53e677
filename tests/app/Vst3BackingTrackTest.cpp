// The built VST3 bundle, loaded the way a host loads it, restoring a state chunk whose patch plays a
// hostile RF64 file as a "Backing Track" while the transport runs: it loads, plays and closes.
#include "app/Vst3HostState.h"
#include "app_hostile/HostileChunks.h"
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"

#include "common/CraftedAudioFiles.h"

#include <gtest/gtest.h>

#include <chrono>

#if defined(STRUMVEX_VST3_BUNDLE)
namespace strumvex
{
namespace
{
constexpr auto kRestoreTime = std::chrono::milliseconds (1500);
constexpr auto kCloseLimit = std::chrono::seconds (1);

// A transport that plays at 120 beats per minute, advancing with the blocks it is asked about.
class RunningTransport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / 48000.0 * 2.0);
        samples += 256;
        return info;
    }

private:
    mutable juce::int64 samples = 0;
};

// The one patch text of a saved state (an archive), or nothing.
std::string patchTextOf (const std::string& state)
{
    auto tree = OpenArchiveFromZstdMemory (reinterpret_cast<const uint8_t*> (state.data()), state.size());
    if (tree == nullptr)
        return {};
    std::vector<std::string> names;
    tree->List (names, false, ".patch");
    ByteBuffer text;
    if (names.size() != 1 || ! tree->ReadFile (names.front(), text).empty())
        return {};
    return text.ToStdString();
}

TEST (Vst3BackingTrack, HostileRf64BackingTrackLoadsPlaysAndCloses)
{
    // The plug-in's data folder (the test's private home), where a patch may name its files.
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile (kMakerFolderName)
                            .getChildFile ("Tracks");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (const auto& [name, bytes] : { std::pair { "list.wav", test::Rf64WithListPastTheEnd() },
                                       std::pair { "ixml.wav", test::Rf64WithNestedIxml() },
                                       std::pair { "labels.wav", test::Rf64WithLabels (1 << 20) } })
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto chunk = test::ArchiveChunk ("Backing.patch", "Backing : Patch\n{\n   host 34 : \"Patch Settings\"\n   {\n   }\n"
                                                                "   host 6 : \"Backing:"
                                                                    + file.getFullPathName().toStdString()
                                                                    + "\"\n   {\n   }\n}");
        test::Watchdog watchdog (name, test::hostileCaseLimit);
        juce::ScopedJuceInitialiser_GUI gui;
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = test::CreateBuiltVst3 (format, 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
        RunningTransport transport;
        instance->setPlayHead (&transport);
        const auto start = std::chrono::steady_clock::now();
        const auto result = test::RestoreAndRun (*instance, test::HostStateFor (chunk), [start] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            return std::chrono::steady_clock::now() - start < kRestoreTime;
        });
        EXPECT_TRUE (result.blocksFinite);
        // The saved patch still plays the file: the Backing Track took it.
        const auto processorChunk = test::ProcessorChunkOf (result.state);
        EXPECT_NE (patchTextOf (processorChunk).find ("file : \"" + file.getFullPathName().toStdString() + "\""), std::string::npos);
        const auto closing = std::chrono::steady_clock::now();
        instance.reset();
        EXPECT_LT (std::chrono::steady_clock::now() - closing, kCloseLimit);
    }
}
} // namespace
} // namespace strumvex
#endif
