/*
 * TestHost joins the pieces: a MotherModuleAPI is built over a FakeInterface, which hands out
 * pointers to its own FakeEngine and FakePlayer. The fakes answer from public members, so a test
 * sets a member to script an answer and reads one to see what a call left behind. Render rows live
 * in the player's ModulationTables and processing rows in a separate vector, so a value written to
 * the first shows up in the second after a copy such as PublishRow. Host and parameter numbers
 * index the arrays unchecked and must lie in 0 to 99.
 */
#pragma once
// Test implementations of the interfaces through which the module API's host side reaches the
// interface object, the engine and player 0, and a host side built over them in a temporary data
// folder.
#include "modules/framework/modulation/ModulationTables.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "settings/AppDataFolder.h"
#include "settings/PatchGraphNode.h"

#include "common/TestSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
class FakePlayer : public ModulePlayerServices
{
public:
    FakePlayer()
    {
        // Gives each host and parameter pair a type of its own, so a swapped or shifted index
        // shows up in a test: host 3, parameter 7 holds 307, while host 7, parameter 3 holds 703.
        for (int h = 0; h < 100; ++h)
            for (int p = 0; p < 100; ++p)
                parameterTypes[(size_t) h][(size_t) p] = h * 100 + p;
        // Each sample equals its index, 0 to 255, so a copied block can be checked for order and
        // completeness.
        for (size_t i = 0; i < lastInput.size(); ++i)
            lastInput[i] = (float) i;
    }

    float* GetCpuCounter (int32_t host) override { return &cpu[(size_t) host]; }
    PluginSlotRecord* GetPluginSlot (int32_t host) override { return &slots[(size_t) host]; }
    int32_t GetParameterType (int32_t host, int32_t parameter) override { return parameterTypes[(size_t) host][(size_t) parameter]; }
    void SetParameterType (int32_t host, int32_t parameter, int32_t type) override { parameterTypes[(size_t) host][(size_t) parameter] = type; }
    ModulationDesc* GetRenderModulations (int32_t host) override { return tables.GetRow (host); }
    // Rows lie end to end, 100 descriptors to a host: host 3 starts at element 300. The caller
    // gets a pointer into the vector, which must therefore not be resized while a module holds a
    // row.
    ModulationDesc* GetProcessModulations (int32_t host) override { return &processing[(size_t) host * 100]; }
    // The engine's hand-over of a host's render row to its processing row.
    void PublishRow (int32_t host) { std::copy_n (GetRenderModulations (host), 100, GetProcessModulations (host)); }
    // The cables and the render rows are the same object, so a change made through either is seen
    // through the other.
    ModulationCables& GetCables() override { return tables; }
    PatchGraphNode* GetPatchGraph() override { return &graph; }
    juce::CriticalSection* GetPlayerLock() override { return &lock; }
    // Writes nothing to the buffer. It notes the host and reports success for host 4 alone, which
    // lets a test drive both outcomes by its choice of host.
    bool SaveHostSettings (int32_t host, ByteBuffer&, FileTree*) override
    {
        savedHosts.push_back (host);
        return host == 4;
    }
    void SetOpenStringNote (int32_t string, int32_t note) override { notes[(size_t) string].exchange (note); }
    int32_t GetOpenStringNote (int32_t string) override { return notes[(size_t) string].load(); }
    void SetInputChannel (int32_t channel) override { inputChannel.exchange (channel); }
    // Copies all 256 samples, so the caller's buffer must have room for that many.
    void GetLastInputBlock (float* samples) override { std::copy (lastInput.begin(), lastInput.end(), samples); }
    void SignalOutputStage (int64_t a, int64_t b, int64_t c) override { signals.push_back ({ a, b, c }); }

    std::array<float, 100> cpu {};
    std::array<PluginSlotRecord, 100> slots;
    std::array<std::array<int32_t, 100>, 100> parameterTypes {};
    ModulationTables tables;
    std::vector<ModulationDesc> processing = std::vector<ModulationDesc> (10000);
    PatchGraphNode graph;
    juce::CriticalSection lock;
    std::vector<int32_t> savedHosts;
    // Standard guitar tuning as MIDI notes, lowest string first: string 0 is 40 and string 5 is
    // 64.
    std::array<std::atomic<int32_t>, 6> notes { 40, 45, 50, 55, 59, 64 };
    std::atomic<int32_t> inputChannel { 0 };
    std::array<float, 256> lastInput {};
    std::vector<std::array<int64_t, 3>> signals;
};

class FakeEngine : public ModuleEngineServices
{
public:
    int32_t GetSampleRate() override { return sampleRate; }
    bool IsPrepared() override { return prepared; }
    void GetHostBlockInfo (int32_t& blockSize, int32_t& estimate) override
    {
        blockSize = hostBlockSize;
        estimate = bufferingEstimate;
    }
    int32_t GetPatchStepperValue() override { return patchStep; }
    // The counter is kept inside the transport, so SetBlockCounter also changes what GetTransport
    // reports.
    int32_t GetBlockCounter() override { return transport.blockCounter; }
    bool IsNonRealtime() override { return nonRealtime.load(); }
    int64_t GetStreamPosition() override { return streamPosition.load(); }
    void SetBlockCounter (int32_t counter) override { transport.blockCounter = counter; }
    // Returned by value: a caller keeps a snapshot that later changes to the member do not reach.
    TransportInfo GetTransport() override { return transport; }
    void PostTransportCommand (int32_t command) override { transportCommand = command; }
    void SetTempo (double bpm) override { tempo = bpm; }
    juce::Array<juce::PluginDescription> GetPluginTypes (int32_t category) override { return lists[(size_t) category]; }
    // The channel count is recorded before the maker is looked at, so a test can check the request
    // even when it gets a null queue back.
    OstinelQueue* CreateQueue (int32_t channels) override
    {
        queueChannels.push_back (channels);
        return makeQueue != nullptr ? makeQueue (channels) : nullptr;
    }
    WindowsResourceLocation* CreateResourceLocation (const std::string& name, ModuleAPI& api) override
    {
        return makeResourceLocation != nullptr ? makeResourceLocation (name, api) : nullptr;
    }

    // Appends to the list that GetPluginTypes returns for this category, which must be 0 to 6. The
    // category text is derived from the number, so category 3 gives "Cat3".
    void addPlugin (int category, const juce::String& format, const juce::String& name, const juce::String& identifier)
    {
        juce::PluginDescription d;
        d.pluginFormatName = format;
        d.name = name;
        d.fileOrIdentifier = identifier;
        d.manufacturerName = "Maker";
        d.category = "Cat" + juce::String (category);
        lists[(size_t) category].add (d);
    }

    int32_t sampleRate = 48000;
    bool prepared = true;
    int32_t hostBlockSize = 512, bufferingEstimate = 384;
    TransportInfo transport;
    int32_t transportCommand = 0;
    int32_t patchStep = 0; // the pending patch step
    double tempo = 0.0;
    std::atomic<bool> nonRealtime { false };
    std::atomic<int64_t> streamPosition { 0 };
    std::array<juce::Array<juce::PluginDescription>, 7> lists;
    std::vector<int32_t> queueChannels;
    // The engine's queue, for tests that link it; null queues otherwise.
    std::function<OstinelQueue*(int32_t)> makeQueue;
    // Resource locations, for tests whose modules read resource files; none otherwise.
    std::function<WindowsResourceLocation*(const std::string&, ModuleAPI&)> makeResourceLocation;
};

class FakeInterface : public ModuleHostServices
{
public:
    // Clearing withEngine makes both the engine and the player null, as seen by a module side that
    // has neither.
    ModuleEngineServices* GetEngineServices() override { return withEngine ? &engine : nullptr; }
    ModulePlayerServices* GetPlayerServices() override { return withEngine ? &player : nullptr; }
    // An unknown key reads as an empty string, and the lookup also adds it to the map, so a test
    // that counts preferences must allow for earlier reads.
    std::string GetPreference (const std::string& key) override { return preferences[key]; }
    void SetPreference (const std::string& key, const std::string& value) override { preferences[key] = value; }
    void GetFocus (int32_t& host, int32_t& parameter) override
    {
        host = focusHost;
        parameter = focusParameter;
    }
    void SetFocus (int32_t host, int32_t parameter) override
    {
        focusHost = host;
        focusParameter = parameter;
    }
    CanvasSize GetCanvasSize() override { return { 1000, 700 }; }
    float GetWindowPPI() override { return ppi; }
    int32_t GetWindowFPS() override { return fps; }
    CurrentPatchRecord& GetCurrentPatchRecord() override { return patch; }
    void QueueCommand (const ModuleCommandRequest& request) override { commands.push_back (request); }
    // Stored as one string, "url -> target"; the third argument is dropped.
    void QueueDownload (const std::string& url, const std::string& target, int32_t) override { downloads.push_back (url + " -> " + target); }
    void RefreshPluginLists() override { ++refreshes; }
    // The name is written in either case; a scan counts as running as long as the scanning member
    // is not empty.
    bool GetPluginScanProgress (std::string& name) override
    {
        name = scanning;
        return ! scanning.empty();
    }
    int32_t GetKnownPluginCount() override { return knownPlugins; }
    bool AbortPluginScan() override { return true; }
    void StartPluginScan() override { ++scansStarted; }

    bool withEngine = true;
    FakeEngine engine;
    FakePlayer player;
    std::map<std::string, std::string> preferences;
    int32_t focusHost = 0, focusParameter = 0;
    CurrentPatchRecord patch;
    std::vector<ModuleCommandRequest> commands;
    std::vector<std::string> downloads;
    int refreshes = 0;
    std::string scanning;
    float ppi = 200.0f;
    int32_t fps = 10;
    int32_t knownPlugins = 17;
    int scansStarted = 0;
};

// The module API's host side with a real player behind it, so modules reach their parameter rows and
// cables.
class PlayerServices : public FakeInterface
{
public:
    ModulePlayerServices* GetPlayerServices() override { return player; }
    // Hides the base's FakePlayer of the same name. It is not owned, must outlive its use here,
    // and stays null until the test sets it; withEngine then has no say over the player, only over
    // the engine.
    ModulePlayerServices* player = nullptr;
};

// Points the data folder at a temporary folder for the life of the object.
struct DataFolderScope
{
    DataFolderScope() { SetAppDataFolderRoot (folder.file()); }
    // Runs before the folder member is destroyed, so the root no longer points at the folder when
    // that goes away. It sets an empty root and does not bring back an earlier one, so scopes
    // should not be nested.
    ~DataFolderScope() { SetAppDataFolderRoot (juce::File()); }
    TempFolder folder;
};

// Takes the log ring's characters and splits them into lines.
inline std::vector<std::string> readLogLines (ModuleAPI& api)
{
    std::vector<std::string> lines;
    std::string line;
    char c = 0;
    // Reading takes the characters out, so a second call returns just what was logged in between.
    // Characters after the last newline are taken too but are not returned.
    while (api.ReadLog (&c))
    {
        if (c == '\n')
        {
            lines.push_back (line);
            line.clear();
        }
        else
            line += c;
    }
    return lines;
}

// A host side with fake interface, engine and player in its own data folder. wrapperType 6 is the
// standalone program.
struct TestHost
{
    explicit TestHost (int32_t wrapperType = 6, std::string productName = "Strumvex")
        : api (&services, std::move (productName), wrapperType)
    {
    }

    // Member order matters: the data folder is redirected before the API is built, and the API is
    // destroyed before the services it was given.
    DataFolderScope data;
    FakeInterface services;
    MotherModuleAPI api;
};
} // namespace strumvex::test
