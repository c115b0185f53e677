#pragma once
// Helpers of the command tests: a real interface object with a stand-in player and patch loader
// that record what the commands hand them, file choosers answered without a dialog, and a timer
// driven by hand.
#include "AppTestSupport.h"
#include "app/CommandTargets.h"
#include "app/StrumvexInterface.h"
#include "modules/common/ModuleHostFakes.h"
#include "settings/ByteBuffer.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace strumvex::test
{
// Answers every file chooser with `answer` and remembers the requests while it lives.
struct ChooserAnswers
{
    explicit ChooserAnswers (juce::File file = {}) : answer (std::move (file))
    {
        SetFileChooserStandIn ([this] (const ChooserRequest& request) {
            requests.push_back (request);
            return answer;
        });
    }
    ~ChooserAnswers() { SetFileChooserStandIn ({}); }

    juce::File answer;
    std::vector<ChooserRequest> requests;
};

// Records the work handed on; loads put an instance id into the slot's record like the real loader.
class RecordingTargets : public PatchOperations, public PlayerOperations
{
public:
    explicit RecordingTargets (FakePlayer& p) : player (p) {}

    bool LoadPatch (const std::string& name, juce::String& error, PatchNameSource source) override
    {
        note ((source == PatchNameSource::pickedByUser ? "load picked " : "load ") + name);
        error = loadMessage;
        return error.isEmpty();
    }
    bool LoadDAWPatch (const ByteBuffer& chunk, juce::String& error) override
    {
        note ("daw " + std::to_string (chunk.size));
        dawChunk = chunk.ToStdString();
        error = loadMessage;
        return error.isEmpty();
    }
    bool SavePatchToFile (const juce::File& file) override
    {
        note ("save " + file.getFullPathName().toStdString());
        return true;
    }
    bool SavePatchToBuffer (const std::string& name, ByteBuffer& out) override
    {
        note ("buffer " + name);
        out.WriteBytes (archive.data(), (int) archive.size());
        return true;
    }
    void LoadPluginIntoHost (juce::String& message, int host, const std::string& name, const LoadData&, bool reset) override
    {
        note ("plugin " + std::to_string (host) + " " + name + (reset ? " reset" : ""));
        hostIdDuringLoad = lastNode != nullptr ? lastNode->hostId : -1;
        player.slots[(size_t) host].instanceId.store (nextInstanceId++);
        message = loadMessage;
    }
    void MovePlugin (int target, PatchGraphNode*) override { note ("move " + std::to_string (target)); }
    void ShowPluginWindow (int host) override { note ("show " + std::to_string (host)); }
    std::string LoadResource (int host, const std::string& path) override
    {
        note ("resource " + std::to_string (host) + " " + path);
        return "resource taken";
    }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> guard (lock);
        return journal;
    }

    FakePlayer& player;
    juce::String loadMessage;
    std::string archive = "archive bytes";
    std::string dawChunk;
    int nextInstanceId = 500;
    PatchGraphNode* lastNode = nullptr;
    int hostIdDuringLoad = -1;

private:
    void note (std::string text)
    {
        auto* thread = juce::Thread::getCurrentThread();
        std::lock_guard<std::mutex> guard (lock);
        journal.push_back (std::move (text));
        threadNames.push_back (thread != nullptr ? thread->getThreadName().toStdString() : "message");
    }

public:
    // The thread each call of the journal ran on ("message" for the test's own thread).
    std::vector<std::string> threads()
    {
        std::lock_guard<std::mutex> guard (lock);
        return threadNames;
    }

private:
    std::vector<std::string> threadNames;

    std::mutex lock;
    std::vector<std::string> journal;
};

// A real interface with the recording targets installed; ticks its timer until the queues are idle.
struct CommandRig
{
    explicit CommandRig (int wrapper = juce::AudioProcessor::wrapperType_Standalone)
        : iface (std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", wrapper, "", 0, ""))
    {
        iface->SetPlayerServices (&player);
        iface->SetPatchOperations (&targets);
        iface->SetPlayerOperations (&targets);
    }
    ~CommandRig()
    {
        iface.reset();
    }

    // Runs the timer until no command waits or runs; false when that takes too long.
    bool runCommands()
    {
        for (int i = 0; i < 500; ++i)
        {
            iface->timerCallback();
            if (iface->IsCommandQueueIdle())
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    }

    // Every line the interface logged or showed since the last call.
    std::string logged()
    {
        std::string text;
        char c;
        while (iface->GetLogRing().Pop (c))
            text += c;
        return text;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    FakePlayer player;
    RecordingTargets targets { player };
    std::unique_ptr<StrumvexInterface> iface;
};
} // namespace strumvex::test
