// The looper between threads (the thread build runs these): the face draws through its host
// processor while the audio thread records and plays, and an audio import runs while blocks do.
#include "modules/looper/LooperTestRig.h"

#include "modules/HostedModuleSupport.h"
#include "settings/AppDataFolder.h"
#include "settings/FileTree.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace strumvex::test
{
namespace
{
using L = LooperModule;

template <typename Hosted>
void setTransport (Hosted& hosted, double beat)
{
    auto& t = hosted.host.services.engine.transport;
    t.tempo = 120;
    t.playing = true;
    t.ppqPosition = beat;
}

// The audio thread's blocks: through the host processor as the player runs them, so the copy for
// the face is taken under the drawing lock's try.
struct AudioThread
{
    template <typename Hosted>
    // At least `blocks` blocks (then `done` is set), and on until `stop` is set.
    // moving: the transport advances block by block (only when no other thread reads it).
    static void run (Hosted& hosted, std::atomic<bool>& done, const std::atomic<bool>& stop, int blocks, int recordOffAt,
                     bool moving)
    {
        OstinelFrame in;
        AudioBus bus;
        int32_t nextId = 900;
        for (int b = 0; b < blocks || ! stop.load(); ++b)
        {
            if (b == recordOffAt)
                hosted.Processing()[L::kRecord].SetValue (0.0f);
            if (b % 40 == 0)
            {
                if (in.numVoices >= 4)
                    in.RemoveVoiceAt (0);
                addVoice (in, nextId++, 50 + b % 20);
            }
            if (moving)
                hosted.host.services.engine.transport.ppqPosition = 7.9 + b / LooperRig::kBlocksPerBeat;
            OstinelFrame* out = hosted.processor.ProcessFrame (&in);
            hosted.processor.Process (bus, out, nullptr);
            stepVoices (in);
            if (b + 1 == blocks)
                done.store (true);
        }
        done.store (true);
    }
};
} // namespace

TEST (LooperThreads, TheFaceDrawsWhileTheAudioThreadRecordsAndPlays)
{
    RegisterTrackerProcessors();
    HostedModule<LooperModule> hosted;
    hosted.module->Prepare (false, 44100, 128);
    setTransport (hosted, 7.9);
    hosted.Render()[L::kRecord].SetValue (1.0f);
    hosted.Sync();
    hosted.processor.RefreshFace();
    std::atomic<bool> done { false }, stop { false };
    std::thread audio ([&] { AudioThread::run (hosted, done, stop, 3000, 1500, true); });
    const Sprite face (400, 300), overlay (400, 20);
    KeyState keys;
    int frames = 0;
    while (frames < 20 || ! done.load())
    {
        MouseState mouse;
        hosted.processor.DrawModule (face, overlay, mouse, keys, nullptr);
        ++frames;
    }
    stop.store (true);
    audio.join();
    EXPECT_GT (hosted.module->GetNoteCount(), 0);
}

TEST (LooperThreads, AnImportRunsWhileBlocksDo)
{
    RegisterTrackerProcessors();
    HostedModule<LooperModule> hosted;
    hosted.module->Prepare (false, 44100, 128);
    setTransport (hosted, 20.0);
    const juce::File target = juce::File (GetAppDataFolder ("Audio")).getChildFile ("bowed.wav");
    ASSERT_TRUE (juce::File (STRUMVEX_FIXTURES_DIR "/looper/bowed-a3.wav").copyFileTo (target));
    std::atomic<bool> done { false }, stop { false };
    std::thread audio ([&] { AudioThread::run (hosted, done, stop, 500, -1, false); });
    hosted.module->ImportAudio ("Audio/bowed.wav");
    stop.store (true);
    audio.join();
    EXPECT_EQ (hosted.module->GetLength(), 346);
    EXPECT_GT (hosted.module->GetNoteCount(), 0);
}
TEST (LooperThreads, SavingReadsTheTakeWhileItPlays)
{
    RegisterTrackerProcessors();
    HostedModule<LooperModule> hosted;
    hosted.module->Prepare (false, 44100, 128);
    const juce::File target = juce::File (GetAppDataFolder ("Audio")).getChildFile ("bowed.wav");
    ASSERT_TRUE (juce::File (STRUMVEX_FIXTURES_DIR "/looper/bowed-a3.wav").copyFileTo (target));
    hosted.module->ImportAudio ("Audio/bowed.wav");
    hosted.Sync();
    setTransport (hosted, 20.0);
    auto folder = OpenFileTree ("Patches/Saved", false, true);
    std::atomic<bool> done { false }, stop { false };
    std::thread audio ([&] { AudioThread::run (hosted, done, stop, 500, -1, false); });
    std::string first;
    for (int i = 0; i < 5; ++i)
    {
        ByteBuffer text;
        ASSERT_TRUE (hosted.module->Save (text, folder.get()));
        if (i == 0)
            first = text.ToText();
        EXPECT_EQ (text.ToText(), first);
    }
    stop.store (true);
    audio.join();
    EXPECT_NE (first.find ("notes : \"looper 5.bin\""), std::string::npos) << first;
}
} // namespace strumvex::test
