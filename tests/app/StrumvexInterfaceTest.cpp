/*
 * Runs interface objects and checks their log files, notifications, preferences, command queues,
 * audio system and display values. The tests call timerCallback themselves, and one call is one
 * tick, in which waiting commands are started and polled. Reported text is read by draining the
 * log ring, which also empties it, so a test drains first to get rid of start-up lines and then
 * compares exactly. Scripted commands record their invocation and deletion in a journal to prove
 * order and ownership, while endless ones stop only when told to and so exercise teardown.
 */
#include "AppTestSupport.h"
#include "app/SetupDedicatedAudioCommand.h"
#include "app/StrumvexInterface.h"
#include "app/Sv2AudioProcessor.h"
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <thread>

namespace strumvex
{
namespace
{
using test::ScopedDataFolder;
using Wrapper = juce::AudioProcessor::WrapperType;

std::unique_ptr<StrumvexInterface> makeInterface (int wrapper = juce::AudioProcessor::wrapperType_Standalone)
{
    return std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", wrapper, "", 0, "");
}

// A command that reports done after a number of polls and writes what happens to a journal.
class ScriptedCommand : public StrumvexCommand
{
public:
    // The journal is held by reference and written to even from the destructor, so tests declare
    // it before the interface that will delete the command.
    ScriptedCommand (std::vector<std::string>& j, std::string n, int polls, std::string started = {})
        : journal (j), name (std::move (n)), pendingPolls (polls), startText (std::move (started)) {}
    ~ScriptedCommand() override { journal.push_back ("delete " + name); }
    juce::String Invoke() override
    {
        journal.push_back ("invoke " + name);
        return startText;
    }
    bool IsDone (juce::String& message) override
    {
        // The count is the number of busy answers: with 0 the first poll reports done, with 5 the
        // sixth does.
        if (pendingPolls-- > 0)
        {
            // This text must not reach the user: APendingCommandBlocksOnlyItsOwnQueue finds
            // GetInformation still empty after two busy polls.
            message = "still busy";
            return false;
        }
        message = "done " + name;
        return true;
    }

private:
    std::vector<std::string>& journal;
    std::string name;
    int pendingPolls;
    std::string startText;
};

// A command whose thread runs until it is told to stop.
class EndlessCommand : public ThreadedCommand
{
public:
    explicit EndlessCommand (std::atomic<int>& d) : ThreadedCommand ("endless"), destroyed (d) {}
    ~EndlessCommand() override
    {
        // The thread executes run() of this class, so it has to end before this part of the object
        // is destroyed. The count rises only after Cancel has returned.
        Cancel();
        destroyed++;
    }
    juce::String Invoke() override
    {
        startThread();
        return {};
    }
    void run() override
    {
        // The short wait keeps the loop from spinning while still noticing the stop request within
        // about 2 ms.
        while (! threadShouldExit())
            wait (2);
    }
    std::atomic<int>& destroyed;
};
} // namespace

TEST (StrumvexInterface, LogFileIsNamedAfterTheDeliverable)
{
    const struct
    {
        Wrapper wrapper;
        const char* file;
    } cases[] = {
        { juce::AudioProcessor::wrapperType_Standalone, "Strumvex Log Standalone.txt" },
        { juce::AudioProcessor::wrapperType_VST3, "Strumvex Log VST3.txt" },
        { juce::AudioProcessor::wrapperType_VST, "Strumvex Log VST.txt" },
    };
    for (const auto& c : cases)
    {
        // Declared first and therefore destroyed last, so JUCE's message manager outlives the
        // interface. Each round gets its own data folder, which keeps the logs of the three
        // wrappers apart.
        juce::ScopedJuceInitialiser_GUI gui;
        ScopedDataFolder data;
        auto iface = makeInterface (c.wrapper);
        EXPECT_EQ (iface->GetLogFile(), data.file (c.file));
        // Searching backwards from position 0 matches only at the start, so the path must be the
        // very first line in the ring.
        EXPECT_TRUE (test::drainRing (*iface).rfind ("Log file: " + data.file (c.file).getFullPathName().toStdString() + "\n", 0) == 0);
        // The file is read only after teardown, because the list below includes the lines about
        // stopping and destroying.
        iface.reset();
        const auto log = data.file (c.file).loadFileAsString();
        // The entry ending in a line break asks for a line that stops after the version; the first
        // entry, which goes on with the word size, cannot satisfy it.
        for (const char* line : { "Strumvex 3.0.68 -  64-bit", "Log started: ", "Patch dir: ", "Strumvex 3.0.68\r\n",
                                  "User Directory: ", "Setup Ostinel Engine", "Stopping Ostinel Engine", "Engine stopped",
                                  "Destroying audio system", "Destroying interface" })
            EXPECT_TRUE (log.contains (line)) << c.file << ": " << line;
        EXPECT_TRUE (data.file ("Preferences/strumvex 3.txt").existsAsFile());
        EXPECT_TRUE (data.file ("Skins").isDirectory());
        EXPECT_TRUE (data.file ("Patches/Strumvex").isDirectory());
    }
}

TEST (StrumvexInterface, EngineMessagesArePrefixedByKind)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    auto iface = makeInterface();
    test::drainRing (*iface);
    // Kind 7 has no prefix of its own: the text is logged bare and its notification is stored as
    // kind 0, while kinds 1 and 2 become Warning and Error.
    iface->OnMessage (7, "odd");
    iface->OnMessage (2, "broken");
    iface->OnMessage (1, "careful");
    iface->LogMessage ("kept", true);
    // The flag decides whether a message is kept: this one reaches the ring but not
    // GetKeptMessages.
    iface->LogMessage ("passing", false);
    EXPECT_EQ (test::drainRing (*iface), "odd\nError: broken\nWarning: careful\nkept\npassing\n");

    const auto notes = iface->GetNotifications();
    // Only the three OnMessage calls become notifications, and their texts are stored without the
    // prefix the log shows.
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].kind, 0);
    EXPECT_EQ (notes[0].text, "odd");
    EXPECT_EQ (notes[1].kind, 2);
    EXPECT_EQ (notes[1].text, "broken");
    ASSERT_EQ (iface->GetKeptMessages().size(), 1u);
    EXPECT_EQ (iface->GetKeptMessages()[0].text, "kept");
    EXPECT_TRUE (iface->GetLogFile().loadFileAsString().contains ("Error: broken"));
}

TEST (StrumvexInterface, MissingPreferencesFolderIsReported)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // A plain file of that name stops the folder from being created. The interface must still come
    // up and answer with a gate of 0.14.
    data.write ("Preferences", "a file where the folder should be");
    auto iface = makeInterface();
    EXPECT_NE (test::drainRing (*iface).find ("Error! No Preferences Folder\n"), std::string::npos);
    EXPECT_EQ (iface->GetModuleAPI().GetGate(), 0.14f);
}

TEST (StrumvexInterface, ProcessorsAreNumberedInCreationOrder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    Sv2AudioProcessor first (1), second (1);
    // Compared with each other and not with fixed numbers, since processors made earlier in the
    // same process may have used some up.
    EXPECT_EQ (second.GetInterface().GetInstanceNumber(), first.GetInterface().GetInstanceNumber() + 1);
    EXPECT_EQ (first.GetInterface().GetInstanceName(), "Strumvex #" + juce::String (first.GetInterface().GetInstanceNumber()));
    EXPECT_EQ (StrumvexInterface::GetProductName(), "Strumvex");
    EXPECT_EQ (StrumvexInterface::GetProductVersion(), "3.0.68");
}

TEST (StrumvexInterface, QuickCommandsRunBackToBackInOneTick)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    std::vector<std::string> journal;
    auto iface = makeInterface();
    // The queue takes ownership of the raw pointer; the delete entries in the journal show the
    // interface freeing each command before it invokes the next.
    for (const char* name : { "a", "b", "c" })
        iface->QueueCommand (new ScriptedCommand (journal, name, 0, std::string ("started ") + name));
    test::drainRing (*iface);
    iface->timerCallback();
    EXPECT_EQ (journal, (std::vector<std::string> { "invoke a", "delete a", "invoke b", "delete b", "invoke c", "delete c" }));
    // Each start text is shown in turn, and so is the final text of a command that ended at once
    // (a command thread may finish before the first poll: its result must not be lost).
    EXPECT_EQ (test::drainRing (*iface), "started a\ndone a\nstarted b\ndone b\nstarted c\ndone c\n");
    EXPECT_EQ (iface->GetInformation(), "done c");
    EXPECT_TRUE (iface->IsCommandQueueIdle());
}

TEST (StrumvexInterface, APendingCommandBlocksOnlyItsOwnQueue)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    std::vector<std::string> journal;
    auto iface = makeInterface();
    // Five busy polls keep this command at the head of its queue, so the one behind it is not even
    // invoked.
    iface->QueueCommand (new ScriptedCommand (journal, "load", 5));
    iface->QueueCommand (new ScriptedCommand (journal, "after", 0));
    iface->timerCallback();
    EXPECT_EQ (journal, (std::vector<std::string> { "invoke load" }));
    EXPECT_FALSE (iface->IsCommandQueueIdle());

    // Downloads have a queue of their own, so this one starts although the load is still pending.
    iface->QueueDownload (new ScriptedCommand (journal, "download", 1, "downloading"));
    iface->timerCallback();
    EXPECT_EQ (journal.back(), "invoke download");
    EXPECT_EQ (iface->GetInformation(), "") << "download texts go to the log ring only";

    // The load was already polled in its starting tick and in the tick that started the download,
    // so these three bring it to five busy answers. The download, busy for one poll, ends in the
    // first of them.
    for (int tick = 0; tick < 3; ++tick)
        iface->timerCallback();
    EXPECT_EQ (journal, (std::vector<std::string> { "invoke load", "invoke download", "delete download" }));
    // Unlike the start text, the final text of a download does reach GetInformation.
    EXPECT_EQ (iface->GetInformation(), "done download");

    // The fifth poll reports done, and the command behind it starts in the same tick.
    iface->timerCallback();
    EXPECT_EQ (journal, (std::vector<std::string> { "invoke load", "invoke download", "delete download", "delete load",
                                                    "invoke after", "delete after" }));
    EXPECT_NE (test::drainRing (*iface).find ("done load\ndone after\n"), std::string::npos);
    EXPECT_EQ (iface->GetInformation(), "done after");
    EXPECT_TRUE (iface->IsCommandQueueIdle());
}

TEST (StrumvexInterface, IdleWhileOnlyADownloadRuns)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    std::vector<std::string> journal;
    auto iface = makeInterface();
    // With 100 busy polls the download cannot end in the single tick below, so it is surely
    // pending when the idle check is made.
    iface->QueueDownload (new ScriptedCommand (journal, "download", 100));
    iface->timerCallback();
    EXPECT_TRUE (iface->IsCommandQueueIdle());
    // Teardown has to delete a download that has not reported done.
    iface.reset();
    EXPECT_EQ (journal.back(), "delete download");
}

TEST (StrumvexInterface, TeardownStopsJoinsAndFreesEveryCommand)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    std::atomic<int> destroyed { 0 };
    auto iface = makeInterface();
    iface->QueueCommand (new EndlessCommand (destroyed));
    iface->QueueDownload (new EndlessCommand (destroyed));
    // Starts the first command of each queue. The two queued afterwards never start, so teardown
    // meets two running threads and two waiting commands and must free all 4.
    iface->timerCallback();
    iface->QueueCommand (new EndlessCommand (destroyed));
    iface->QueueDownload (new EndlessCommand (destroyed));
    iface.reset();
    EXPECT_EQ (destroyed.load(), 4);
}

TEST (StrumvexInterfaceDeathTest, ACrashIsWrittenToTheLog)
{
    // The fast style only forks, so the child logs into the data folder made here and the parent
    // can read it afterwards. The threadsafe style would run the test from its top again in a new
    // process.
    GTEST_FLAG_SET (death_test_style, "fast");
    ScopedDataFolder data;
    const auto logFile = data.file ("Strumvex Log Standalone.txt");
    // The interface is built inside the statement, so it exists only in the child. SIGSEGV is
    // raised but death by SIGKILL is expected: a handler has to catch the fault first, and an
    // unhandled crash would fail the check.
    EXPECT_EXIT (
        {
            juce::ScopedJuceInitialiser_GUI gui;
            auto iface = makeInterface();
            std::raise (SIGSEGV);
        },
        ::testing::KilledBySignal (SIGKILL), "");
    const auto log = logFile.loadFileAsString();
    EXPECT_TRUE (log.contains ("Crash:"));
    // A start-up line must be there too: the log has to be on disk already, as a killed process
    // runs no teardown.
    EXPECT_TRUE (log.contains ("Setup Ostinel Engine"));
}

TEST (StrumvexInterface, DedicatedAudioSetUpRunsAndIsFreedInOneTick)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // A plug-in wrapper is chosen so that the command is turned down with a message instead of
    // opening a device.
    auto iface = makeInterface (juce::AudioProcessor::wrapperType_VST3);
    iface->QueueCommand (new SetupDedicatedAudioCommand());
    test::drainRing (*iface);
    iface->timerCallback();
    EXPECT_EQ (test::drainRing (*iface), "Can not open dedicated audio interfaces in plugins.\n");
    EXPECT_TRUE (iface->IsCommandQueueIdle());
    // The refusal goes to the log ring only and leaves the information text empty.
    EXPECT_EQ (iface->GetInformation(), "");
}
TEST (StrumvexInterface, TheAudioSystemExistsOnlyInTheStandaloneOverItsDeviceManager)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // Declared before both interfaces, so it outlives them; they are given its address.
    juce::AudioDeviceManager manager;
    auto plugin = makeInterface (juce::AudioProcessor::wrapperType_VST3);
    plugin->SetAudioDeviceManager (&manager);
    // Even with a manager handed over, a plug-in gets no audio system.
    EXPECT_EQ (plugin->GetAudioSystem(), nullptr);

    auto standalone = makeInterface();
    EXPECT_EQ (standalone->GetAudioSystem(), nullptr); // the shell has not handed its manager over yet
    standalone->SetAudioDeviceManager (&manager);
    auto* system = standalone->GetAudioSystem();
    ASSERT_NE (system, nullptr);
    // Asking again returns the same object and does not build a second one.
    EXPECT_EQ (standalone->GetAudioSystem(), system);
    // Fetched now because the interface is gone by the time the file is read.
    const auto logFile = standalone->GetLogFile();
    standalone.reset();
    EXPECT_TRUE (logFile.loadFileAsString().contains ("Destroy Audio System"));
}

TEST (StrumvexInterface, LogsPreferencesAndQueuesTakeWritersOnSeveralThreads)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    auto iface = makeInterface();
    // Each kind of call is made 4 * 500 = 2000 times, the total that the kept messages, the
    // notifications and the freed commands are compared with.
    constexpr int threads = 4, rounds = 500;
    std::atomic<int> commandsRun { 0 }, commandsFreed { 0 };
    // Counts runs and deletions separately, because a command dropped from a full queue is freed
    // without having run.
    struct Counting : public StrumvexCommand
    {
        Counting (std::atomic<int>& r, std::atomic<int>& f) : run (r), freed (f) {}
        ~Counting() override { freed++; }
        juce::String Invoke() override
        {
            run++;
            return {};
        }
        std::atomic<int>& run;
        std::atomic<int>& freed;
    };
    std::atomic<bool> writing { true };
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([&, t] {
            for (int i = 0; i < rounds; ++i)
            {
                iface->LogMessage ("line", true);
                iface->OnMessage (3, "note");
                // Each thread writes a key of its own, so its last value is certain: 499. The read
                // of a shared key adds lookups while other threads are writing.
                iface->SetPreference ("key " + std::to_string (t), std::to_string (i));
                iface->GetPreference ("shared");
                iface->QueueCommand (new Counting (commandsRun, commandsFreed));
            }
        });
    // Pops during the writing, so the ring is emptied and filled at the same time. It polls
    // without pause until the flag falls.
    std::thread reader ([&] {
        char c;
        while (writing)
            iface->GetLogRing().Pop (c);
    });
    for (auto& w : writers)
        w.join();
    // Cleared only after the writers are joined, so the reader stays active for as long as they
    // write; joining it earlier would wait forever.
    writing = false;
    reader.join();
    // This test calls no tick before the writers are done, so the commands pile up and then run on
    // this thread alone.
    for (int tick = 0; tick < 30; ++tick)
        iface->timerCallback();

    EXPECT_EQ (iface->GetKeptMessages().size(), (size_t) (threads * rounds));
    EXPECT_EQ (iface->GetNotifications().size(), (size_t) (threads * rounds));
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ (iface->GetPreference ("key " + std::to_string (t)), std::to_string (rounds - 1));
    // Every command either ran or was dropped as the oldest of a full queue, never both or twice.
    EXPECT_EQ (commandsFreed.load(), threads * rounds);
    EXPECT_GE (commandsRun.load(), 99);
    EXPECT_TRUE (iface->IsCommandQueueIdle());
}

TEST (StrumvexInterface, ModuleApiReportsTheDisplayTheServerPublished)
{
    auto iface = makeInterface();
    auto& api = iface->GetModuleAPI();
    // Before anything is published, the width is 1000 and the rate 10.
    EXPECT_EQ (api.GetCanvasSize().width, 1000);
    EXPECT_EQ (api.GetWindowFPS(), 10);
    // The api reference was taken before these writes and no tick follows them, so the module API
    // has to read the fields at each call and not keep a copy.
    iface->displayInfo.width.exchange (640);
    iface->displayInfo.height.exchange (480);
    iface->displayInfo.ppi.exchange (96.0f);
    iface->displayInfo.fps.exchange (58);
    EXPECT_EQ (api.GetCanvasSize().width, 640);
    EXPECT_EQ (api.GetCanvasSize().height, 480);
    EXPECT_FLOAT_EQ (api.GetWindowPPI(), 96.0f);
    EXPECT_EQ (api.GetWindowFPS(), 58);
}
} // namespace strumvex
