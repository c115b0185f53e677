/*
 * Runs the media modules in a simulated host and checks what they play, show, save and refuse. A
 * rig supplies a track folder, the audio formats and the host callbacks; a wrapper builds the
 * module on that rig and pushes single blocks through Process. A typical test writes a file into
 * the rig's folder, opens it, sets the transport and compares samples with a known ramp, so a
 * wrong start or rate shows up as a wrong value. Others cover the file list, saved state, the
 * handover of players between threads and creation through the factory.
 */
#include "modules/effects/BackingMediaModule.h"
#include "modules/effects/MediaModule.h"

#include "engine/OstinelEngine.h"
#include "engine/ProcessorFactory.h"
#include "media/MediaFileReader.h"
#include "media/ResourceLocation.h"
#include "modules/HostedModuleSupport.h"
#include "common/CraftedAudioFiles.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/framework/hosting/BuiltInProcessors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace strumvex
{
namespace
{
// Sample i of the files written here: a ramp that tells where a block came from.
float rampSample (int i)
{
    // The ramp repeats after 10,000 samples: sample 12,000 reads 0.2, just as sample 2,000 does. A
    // value therefore names one position only while a test stays within the first 10,000 samples.
    return (float) (i % 10'000) / 10'000.0f;
}

// A stereo 32-bit float WAV of the ramp on both channels.
void writeWav (const juce::File& file, double rate, int frames)
{
    file.getParentDirectory().createDirectory();
    // A JUCE output stream appends to an existing file, so an old file has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the released stream and completes the WAV header when it is destroyed,
    // so the file is whole only after this function has returned.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
    // ASSERT macros return from the enclosing function, so this helper must return void, and a
    // failure here does not by itself end the calling test.
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, rampSample (i)), buffer.setSample (1, i, rampSample (i));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
}

// The host side of a media module: a "backingtracks" folder inside the data folder, the program's
// formats, an engine at 48 kHz.
struct MediaRig
{
    MediaRig() { RegisterMediaFormats (formats); }

    // The returned function captures this rig by pointer, and so does the resource callback it
    // installs. The rig must therefore stay at its address for as long as the host can use either.
    // The folder member is empty until the host has run the function.
    std::function<void (test::TestHost&)> Setup()
    {
        return [this] (test::TestHost& host) {
            folder = host.data.folder.child ("Tracks");
            folder.createDirectory();
            // Only the name "backingtracks" gets a location. The callback reads the folder when it
            // is called, so a test that changes the folder member later redirects it.
            host.services.engine.makeResourceLocation = [this] (const std::string& name, ModuleAPI&) -> WindowsResourceLocation* {
                return name == "backingtracks" ? new WindowsResourceLocation (folder.getFullPathName().toStdString(), formats) : nullptr;
            };
            host.services.preferences["backingtracks"] = folder.getFullPathName().toStdString();
        };
    }

    juce::AudioFormatManager formats;
    juce::File folder;
};

// Joins one rig and one hosted module, prepared at 48 kHz for 128-sample blocks. Tests change the
// transport directly between blocks; after changing a parameter they call Sync before the next
// block.
template <typename Module>
struct HostedMedia
{
    explicit HostedMedia (const std::string& text = "") : h (text, nullptr, rig.Setup())
    {
        h.processor.Prepare (48000, 128);
        h.Sync();
    }
    test::TestHost& Host() { return h.host; }
    TransportInfo& Transport() { return h.host.services.engine.transport; }

    // One block of n samples over a mono input of `in`; the stereo block afterwards.
    StereoBlock& Block (float in = 0.3f, int n = 128)
    {
        // The mono input is filled to its full capacity, whatever n is, so no stale samples follow
        // the block. The returned reference points into the shared bus: read it before calling
        // Block again.
        auto& mono = bus.MakeMono();
        // The bus is reused and its result is read as stereo, so the input layout is set anew for
        // every block.
        bus.layout = AudioBus::kMono;
        std::fill_n (mono.samples, kMaxBlockSamples, in);
        bus.sampleCount = n;
        OstinelFrame frame;
        EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
        return *bus.stereo;
    }

    // Declared before h because members are built in this order and h's constructor runs
    // rig.Setup(). Destruction goes in reverse, so the module is gone before the rig its host
    // callbacks point to.
    MediaRig rig;
    test::HostedModule<Module> h;
    AudioBus bus;
};

using Backing = HostedMedia<BackingMediaModule>;
using Loop = HostedMedia<LoopMediaModule>;

constexpr double kOpenDeadlineSeconds = 1.0;
} // namespace

// Each row is either playable, with a frame count at 44.1 kHz, or refused, with 0 frames and a
// fragment of the expected message. A 500-frame row must report 500 / 44100 = 0.01134 s; the
// tolerance of 1e-9 is far below one frame, so a length off by a single frame fails.
TEST (MediaModule, HostileBackingTrackFilesPlayOrSayOnTheFaceWhyNot)
{
    const struct
    {
        const char* name;
        std::string bytes;
        int frames;         // 0: refused
        const char* reason; // a part of the message
    } cases[] = {
        { "rf64 with a LIST chunk past the end", test::Rf64WithListPastTheEnd(), 500, "" },
        { "rf64 with deeply nested iXML", test::Rf64WithNestedIxml(), 500, "" },
        { "rf64 with 1 MB of labels", test::Rf64WithLabels (1 << 20), 500, "" },
        { "wav with a LIST chunk past the end", test::WavWithListPastTheEnd(), 480, "" },
        { "wav at 2147483647 Hz", test::PlainWav (4000, 2147483647u), 0, "sample rate of 2147483647 Hz" },
        { "12-bit wav", test::PlainWav (4000, 44100, 12), 0, "12 bits wide" },
        { "12-bit aiff", test::Aiff (4000, 12), 0, "12 bits wide" },
    };
    for (const auto& c : cases)
    {
        // A new module and host for each row, so the last log line cannot come from an earlier
        // file.
        Backing b;
        const auto file = b.rig.folder.getChildFile ("crafted.wav");
        file.replaceWithData (c.bytes.data(), c.bytes.size());
        // 1: it plays for its length; 2: it is refused and the face and log say why.
        const int outcome = test::FinishesWithin (kOpenDeadlineSeconds, [&] {
            b.h.module->OpenMedia (file.getFullPathName().toStdString());
            // Posted messages go to the log and the face's info text alike.
            const auto lines = test::readLogLines (b.Host().api);
            const auto message = lines.empty() ? std::string() : lines.back();
            // A playable file must also leave the log empty; a correct length with a message still
            // counts as 0.
            if (c.frames > 0)
                return message.empty() && std::abs (b.h.module->GetLength() - c.frames / 44100.0) < 1e-9 ? 1 : 0;
            // rfind with position 0 tests for a prefix. The message has to start with the file's
            // name, contain the reason and go with a length of 0.
            return message.rfind ("The media file crafted.wav cannot be played: ", 0) == 0
                           && message.find (c.reason) != std::string::npos && b.h.module->GetLength() == 0.0
                       ? 2
                       : 0;
        });
        EXPECT_EQ (outcome, c.frames > 0 ? 1 : 2) << c.name;
    }
}

// Over 4 s, n beats make 15n BPM, so 4 to 8 beats give 60 to 120; 135 would fit too, but the list
// ends after five. Over 2.9 s, 3, 6, 7 and 9 beats give 62.07, 124.14, 144.83 and 186.21, which
// are listed rounded, while 4 beats at 82.76 and 5 at 103.45 are too far from a whole number.
TEST (MediaModule, TempoCandidatesAreWholeBeatsOfTheLength)
{
    const std::pair<double, std::vector<int>> cases[] = {
        { 4.0, { 60, 75, 90, 105, 120 } }, { 3.0, { 60, 80, 100, 120, 140 } }, { 2.9, { 62, 124, 145, 186 } }
    };
    for (const auto& [seconds, tempos] : cases)
        EXPECT_EQ (MediaModule::TempoCandidates (seconds), tempos) << seconds;
}

// The dot counts: a file named just "mp4" has no extension and is no video. An mkv file is not
// counted as video either.
TEST (MediaModule, VideoFilesAreKnownByTheirExtensionInAnyCase)
{
    // clang-format off
    const std::pair<const char*, bool> cases[] = { { "/a/clip.MP4", true }, { "clip.m4v", true }, { "b.avi", true },
                                                   { "c.Mov", true }, { "d.mkv", false }, { "e.mp3", false }, { "mp4", false } };
    // clang-format on
    for (const auto& [name, video] : cases)
        EXPECT_EQ (MediaModule::IsVideoFile (name), video) << name;
}

TEST (MediaModule, ALoopFileShowsTheTemposItsLengthFits)
{
    Loop loop;
    // Four seconds at the file's own rate. The engine runs at 48 kHz, so a length worked out from
    // the engine rate would be 3.675 s and would change the tempo list.
    writeWav (loop.rig.folder.getChildFile ("loop.wav"), 44100.0, 4 * 44100);
    loop.h.module->OpenMedia (loop.rig.folder.getChildFile ("loop.wav").getFullPathName().toStdString());
    ASSERT_NE (loop.h.module->GetPlayer(), nullptr);
    EXPECT_NEAR (loop.h.module->GetLength(), 4.0, 1e-6);
    EXPECT_EQ (loop.h.module->TempoText(), "BPM:  60 75 90 105 120");
    // Opening a file in the loop module adds nothing to its saved state.
    EXPECT_EQ (loop.h.Saved(), "");
}

// A transport that starts between beats either joins the file late or waits. At 4.2 and 120 BPM,
// 0.2 beat is 0.1 s, so playback begins at sample 4800. At 3.7 the module waits for beat 4. With
// tempo 0 no offset can be worked out and the file starts at 0.
TEST (MediaModule, PlaybackStartsOnTheBeatGrid)
{
    struct Case
    {
        double ppq;
        int tempo;
        int startSample; // -1: waits for the next beat
    };
    const Case cases[] = { { 3.7, 120, -1 }, { 4.2, 120, 4800 }, { 4.2, 0, 0 }, { 4.0, 90, 0 } };
    for (const auto& c : cases)
    {
        Backing b;
        writeWav (b.rig.folder.getChildFile ("ramp.wav"), 48000.0, 48000);
        b.h.module->OpenMedia (b.rig.folder.getChildFile ("ramp.wav").getFullPathName().toStdString());
        b.Transport().playing = true;
        b.Transport().ppqPosition = c.ppq;
        b.Transport().tempo = c.tempo;
        const StereoBlock& out = b.Block();
        const auto player = b.h.module->GetPlayer();
        if (c.startSample < 0)
        {
            EXPECT_FALSE (player->IsPlaying()) << c.ppq;
            EXPECT_EQ (out.left[5], 0.0f) << "silence while waiting";
            // The waiting block still moves the position by 128. The block on beat 4 starts again
            // from 0, so the position is 128 once more and not 256.
            EXPECT_EQ (player->GetPosition(), 128) << "the position runs on while waiting";
            b.Transport().ppqPosition = 4.0;
            b.Block();
            EXPECT_TRUE (player->IsPlaying()) << "starts on the beat";
            EXPECT_EQ (player->GetPosition(), 128);
            continue;
        }
        EXPECT_TRUE (player->IsPlaying()) << c.ppq;
        // The position is read after the block, so it is the start plus 128: 4928 for the late
        // start.
        EXPECT_EQ (player->GetPosition(), c.startSample + 128) << c.ppq << " at " << c.tempo;
        for (int i : { 0, 1, 127 })
        {
            EXPECT_NEAR (out.left[i], rampSample (c.startSample + i), 1e-6f) << c.ppq << " sample " << i;
            EXPECT_NEAR (out.right[i], rampSample (c.startSample + i), 1e-6f) << c.ppq << " sample " << i;
        }
        EXPECT_NEAR (b.h.module->GetPosition(), (c.startSample + 128) / 48000.0, 1e-9);
    }
}

// At 44.1 kHz each engine sample advances 0.91875 file samples, so block 1 begins at 117.6,
// between two samples. A fraction dropped at a block boundary would show in the next block. The
// highest position used, 383 * 2 = 766, stays on the first rise of the ramp, where linear
// interpolation gives at / 10,000.
TEST (MediaModule, AFileAtAnotherRateIsConvertedInStep)
{
    // The engine runs at 48 kHz: engine sample i is file position i * rate / 48000, in every block.
    for (double rate : { 44100.0, 96000.0 })
    {
        Backing b;
        writeWav (b.rig.folder.getChildFile ("ramp.wav"), rate, 48000);
        b.h.module->OpenMedia (b.rig.folder.getChildFile ("ramp.wav").getFullPathName().toStdString());
        b.Transport().playing = true;
        b.Transport().ppqPosition = 4.0;
        b.Transport().tempo = 120;
        for (int block = 0; block < 3; ++block)
        {
            const StereoBlock& out = b.Block();
            for (int i : { 0, 1, 64, 127 })
            {
                const double at = (block * 128 + i) * rate / 48000.0;
                // Neighbouring ramp samples differ by 1e-4, so this tolerance catches an error of
                // a tenth of a file sample.
                EXPECT_NEAR (out.left[i], at / 10'000.0, 1e-5) << rate << " Hz, block " << block << " sample " << i;
                EXPECT_NEAR (out.right[i], at / 10'000.0, 1e-5) << rate << " Hz, block " << block << " sample " << i;
            }
        }
    }
}

// Disabled and stopped both rewind the player but differ in what is heard: a disabled module
// copies the mono input to both sides, an enabled one replaces it with its own output, here
// silence.
TEST (MediaModule, DisabledItPassesTheAudioAndRewinds)
{
    Backing b;
    writeWav (b.rig.folder.getChildFile ("ramp.wav"), 48000.0, 48000);
    b.h.module->OpenMedia (b.rig.folder.getChildFile ("ramp.wav").getFullPathName().toStdString());
    b.Transport().playing = true;
    b.Transport().ppqPosition = 0.0;
    for (int i = 0; i < 3; ++i)
        b.Block();
    ASSERT_EQ (b.h.module->GetPlayer()->GetPosition(), 384);

    b.h.Render()[MediaModule::kEnable].SetValue (0.0f);
    b.h.Sync();
    // The rewind is checked after this block, which is the first one processed with the module
    // disabled.
    const StereoBlock& out = b.Block (0.3f);
    EXPECT_EQ (out.left[9], 0.3f);
    EXPECT_EQ (out.right[9], 0.3f);
    EXPECT_EQ (b.h.module->GetPlayer()->GetPosition(), 0);
    EXPECT_FALSE (b.h.module->GetPlayer()->IsPlaying());

    // A stopped transport rewinds too, and the enabled module is silent.
    b.h.Render()[MediaModule::kEnable].SetValue (1.0f);
    b.h.Sync();
    // With the transport still running, this block gives the stop below something to rewind.
    b.Block();
    b.Transport().playing = false;
    const StereoBlock& stopped = b.Block (0.3f);
    EXPECT_EQ (stopped.left[9], 0.0f);
    EXPECT_EQ (b.h.module->GetPlayer()->GetPosition(), 0);
}

// Opening an unreadable file still yields a player, so callers have to ask HasAudio and cannot
// rely on a null check. The 0.3 input must not leak through while the transport runs.
TEST (MediaModule, FilesNoFormatReadsGiveASilentPlayerWithoutProgressBar)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = { { "tiny.wav", std::string (1000, 'x') }, { "noise.wav", std::string (5000, 'x') } };
    for (const auto& c : cases)
    {
        Backing b;
        const juce::File file = b.rig.folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        b.h.module->OpenMedia (file.getFullPathName().toStdString());
        ASSERT_NE (b.h.module->GetPlayer(), nullptr) << c.name;
        EXPECT_FALSE (b.h.module->GetPlayer()->HasAudio()) << c.name;
        EXPECT_EQ (b.h.module->GetLength(), 0.0) << c.name;
        EXPECT_EQ (b.h.module->ProgressWidth(), 0.0f) << c.name;
        b.Transport().playing = true;
        EXPECT_EQ (b.Block (0.3f).left[3], 0.0f) << c.name;
    }
}

TEST (MediaModule, FilesAboveTheSizeCapAreNotRead)
{
    Backing b;
    const juce::File file = b.rig.folder.getChildFile ("huge.wav");
    // The file begins as a valid one-second WAV and is then stretched to one byte over the cap, so
    // its size and not its content is what gets it refused.
    writeWav (file, 48000.0, 48000);
    // Sparse: no disk space is used.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) kMaxMediaFileBytes + 1);
    b.h.module->OpenMedia (file.getFullPathName().toStdString());
    EXPECT_FALSE (b.h.module->GetPlayer()->HasAudio());
    EXPECT_NE (b.h.processor.GetModuleAPI().TakePostedMessage().find ("huge.wav"), std::string::npos);
}

// Extensions match in any case, and a ".bookmark" file counts when it follows a music extension.
// "d.mp3.txt" shows that ".mp3" inside the name is not enough, and "e.wav" that folders are left
// out.
TEST (MediaModule, TheFolderListShowsMusicFilesOnly)
{
    Backing b;
    for (const char* name : { "A.WAV", "b.mp3.bookmark", "c.txt", "d.mp3.txt" })
        ASSERT_TRUE (b.rig.folder.getChildFile (name).replaceWithText ("x"));
    ASSERT_TRUE (b.rig.folder.getChildFile ("e.wav").createDirectory());
    b.h.module->SetFolder (b.rig.folder.getFullPathName().toStdString());
    juce::StringArray names;
    for (const auto& f : b.h.module->GetFiles())
        names.add (f.getFileName());
    // The order of a folder scan is not fixed, so the names are sorted, with case respected,
    // before they are compared.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), "A.WAV|b.mp3.bookmark");

    auto& selector = b.h.module->GetFileSelector();
    EXPECT_EQ (selector.GetNumItems(), 2);
    // An index past the last item gives an empty name.
    EXPECT_EQ (selector.GetItemName (5), "");
    EXPECT_TRUE (selector.OnClicked());
    // Items are shown cut before their first ".".
    Texture* t = b.h.module->GetParameterTexture (0);
    ASSERT_NE (t, nullptr);
    t->Clear();
    // The selector's order is not assumed: the index of the bookmark file is looked up first. The
    // texture was cleared just before, so only text drawn by this call can be found.
    selector.DrawItem (selector.GetItemName (0) == "b.mp3.bookmark" ? 0 : 1, 0.0f, t, b.h.module->Style());
    EXPECT_TRUE (t->ContainsText ("b"));
    EXPECT_FALSE (t->ContainsText ("b.mp3.bookmark"));
}

// Paths are saved in quotes, and only quoted paths inside the data folder are read back. The
// second case uses the right paths without quotes; the third is quoted but points elsewhere. Both
// must leave the module without a player and with an empty file list.
TEST (MediaModule, SavedStateRoundTripsAndUnquotedOrOutsidePathsAreIgnored)
{
    Backing first;
    const juce::File track = first.rig.folder.getChildFile ("song.wav");
    writeWav (track, 48000.0, 48000);
    first.h.module->SetFolder (first.rig.folder.getFullPathName().toStdString());
    // Picks the only item, which opens song.wav, so the file line appears in the saved text.
    first.h.module->GetFileSelector().DoAction (0);
    first.h.Render()[MediaModule::kEnable].SetValue (0.0f);
    const std::string saved = first.h.Saved();
    const std::string folderPath = first.rig.folder.getFullPathName().toStdString();
    EXPECT_EQ (test::Lines (saved), (std::vector<std::string> { "enable : 0.00", "folder : \"" + folderPath + "\"",
                                                                "file : \"" + track.getFullPathName().toStdString() + "\"" }));
    EXPECT_EQ (first.h.module->GetFileSelector().SelectedIndex(), 0);

    // The same data folder, read back by a new module.
    struct Case
    {
        std::string text;
        bool opens;
    };
    const std::string outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("song.wav").getFullPathName().toStdString();
    const Case cases[] = { { saved, true },
                           { "file : " + track.getFullPathName().toStdString() + "\nfolder : " + folderPath + "\n", false },
                           { "file : \"" + outside + "\"\nfolder : \"/etc\"\n", false } };
    for (const auto& c : cases)
    {
        MediaRig rig;
        // Setup runs first because it sets rig.folder to the new host's own folder; the two lines
        // after it then point the data root and the rig at the first module's folder. In the other
        // order Setup would undo the change. The first module stays alive through the loop, as
        // every case refers to its folder.
        test::HostedModule<BackingMediaModule> h (c.text, nullptr, [&] (test::TestHost& host) {
            rig.Setup() (host);
            SetAppDataFolderRoot (first.Host().data.folder.file());
            rig.folder = first.rig.folder;
        });
        SetAppDataFolderRoot (first.Host().data.folder.file());
        EXPECT_EQ (h.module->GetPlayer() != nullptr, c.opens) << c.text;
        EXPECT_EQ (h.module->GetFiles().size(), c.opens ? 1 : 0) << c.text;
        if (c.opens)
        {
            EXPECT_EQ (h.Saved(), saved);
            EXPECT_NEAR (h.module->GetLength(), 1.0, 1e-9);
        }
    }
}

// A replaced player moves to a retired list that shares ownership, so when the audio thread drops
// its pointer it is never the last owner and frees nothing. ReleaseRetiredPlayers, called by hand
// here, then drops those players that nobody else holds.
TEST (MediaModule, ReplacedPlayersAreFreedByTheTimerOnceTheAudioThreadLetsGo)
{
    Backing b;
    writeWav (b.rig.folder.getChildFile ("a.wav"), 48000.0, 48000);
    const std::string path = b.rig.folder.getChildFile ("a.wav").getFullPathName().toStdString();
    b.h.module->OpenMedia (path);
    // A weak pointer watches the first player without keeping it alive.
    std::weak_ptr<MediaModule::Player> first = b.h.module->GetPlayer();
    auto heldByAudio = b.h.module->GetPlayer(); // a block in progress
    b.h.module->OpenMedia (path);
    heldByAudio.reset(); // its last use: the retired list still holds it
    EXPECT_FALSE (first.expired());
    EXPECT_EQ (b.h.module->GetRetiredCount(), 1u);

    auto again = b.h.module->GetPlayer();
    b.h.module->OpenMedia (path);
    // Two players have been replaced by now: the first belongs to the list alone and is freed, the
    // second is still held by "again" and stays.
    b.h.module->ReleaseRetiredPlayers();
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (b.h.module->GetRetiredCount(), 1u) << "the player still held is kept";
    again.reset();
    b.h.module->ReleaseRetiredPlayers();
    EXPECT_EQ (b.h.module->GetRetiredCount(), 0u);
}

// One thread renders without pause while this one replaces the player 20 times. The thread has its
// own bus and frame, so the module is what the two share, and the transport is set before the
// thread starts.
TEST (MediaModule, TheFaceReplacesThePlayerWhileTheAudioThreadRenders)
{
    Backing b;
    writeWav (b.rig.folder.getChildFile ("a.wav"), 48000.0, 8000);
    const std::string path = b.rig.folder.getChildFile ("a.wav").getFullPathName().toStdString();
    b.h.module->OpenMedia (path);
    b.Transport().playing = true;
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        AudioBus bus;
        bus.MakeStereo();
        bus.sampleCount = 128;
        OstinelFrame frame;
        while (running.load())
            b.h.module->Process (bus, &frame, nullptr);
    });
    for (int i = 0; i < 20; ++i)
    {
        b.h.module->OpenMedia (path);
        b.h.module->ReleaseRetiredPlayers();
    }
    running.store (false);
    audio.join();
    // A release inside the loop may find a player still in use by a block. After the join no block
    // can hold one, so this last call has to empty the list.
    b.h.module->ReleaseRetiredPlayers();
    EXPECT_EQ (b.h.module->GetRetiredCount(), 0u);
}

TEST (MediaModule, TheFactoryMakesALoopForALoopResourceAndThePlayersByName)
{
    // The processors are registered before their rows are looked up and before CreateVST is asked
    // for one.
    RegisterEffectProcessors();
    for (const char* name : { "Backing Track", "Backing Loop" })
    {
        const auto* row = FindBuiltInRow (GetLateBuiltInRows(), name);
        ASSERT_NE (row, nullptr) << name;
        EXPECT_TRUE (IsBuiltInProcessorAvailable (row->processorClass)) << name;
    }

    // Declared before the host, whose callbacks keep a pointer to it.
    MediaRig rig;
    test::TestHost host;
    rig.Setup() (host);
    writeWav (rig.folder.getChildFile ("loop.wav"), 48000.0, 3 * 48000);
    test::QuietLogger logger;
    OstinelEngine engine (logger);
    juce::PluginDescription d;
    // The "LOOP" format with a file path as identifier is what leads to the loop processor.
    d.pluginFormatName = "LOOP";
    d.fileOrIdentifier = rig.folder.getChildFile ("loop.wav").getFullPathName();
    d.name = "loop";
    juce::String error;
    auto processor = CreateVST (host.api, engine, d, LoadData(), 7, error);
    ASSERT_NE (processor, nullptr) << error;
    auto* hostProcessor = dynamic_cast<BackingLoopProcessor*> (processor.get());
    ASSERT_NE (hostProcessor, nullptr);
    auto* loop = dynamic_cast<LoopMediaModule*> (hostProcessor->GetModule());
    ASSERT_NE (loop, nullptr);
    // Nothing here calls OpenMedia, so the text shows that creation itself opened the file: 3 s
    // gives steps of 20 BPM.
    EXPECT_EQ (loop->TempoText(), "BPM:  60 80 100 120 140");
}
} // namespace strumvex
