/*
 * Answers calls from modules and views by checking the arguments and then either using state kept
 * in the object or forwarding to the services pointer it was built with. The engine and player are
 * looked up through that pointer on each use, and a null at any step gives a fallback value or no
 * action. Text state shared between threads sits behind textLock, alerts and messages behind
 * alertLock, and single numbers in atomics. Requests that change the patch become
 * ModuleCommandRequest objects handed to the services' queue instead of being carried out here.
 * Patch steps are first counted, then queued by a later QueueRequestedPatchSteps call.
 */
#include "modules/framework/api/MotherModuleAPI.h"

#include <utility>

#include "modules/framework/api/PluginDisplayName.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "settings/AppDataFolder.h"
#include "settings/MotherFileTree.h"
#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace strumvex
{
namespace
{
// What shader entry 0 points at; the renderer only needs a stable address.
int shaderZeroData = 0;

// The indices are signed, so both ends need a test: hosts 0 to 99 pass, -1 and 100 do not. The
// functions below rely on these checks before they index an array or call the player.
bool validHost (int32_t host) { return host >= 0 && host < MotherModuleAPI::numHosts; }
bool validParameter (int32_t parameter) { return parameter >= 0 && parameter < MotherModuleAPI::numParameters; }
bool validString (int32_t string) { return string >= 0 && string < MotherModuleAPI::numStrings; }

// Forces a note into 23 to 88: 20 becomes 23, 95 becomes 88, and 40 stays as it is. Tunings pass
// through here when written and again when read.
int32_t clampOpenString (int32_t note)
{
    return std::clamp (note, MotherModuleAPI::lowestOpenString, MotherModuleAPI::highestOpenString);
}

// Works byte by byte on its own copy. The lambda takes unsigned char because std::tolower is
// undefined for negative values, which a plain char can hold for non-ASCII bytes.
std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// Hosts whose slots hold the patch's modules; searches by instance id stop there.
constexpr int32_t searchedHosts = 36;
} // namespace

// The order matters: the readme is written before it is opened as a test of the data folder, and
// the import kinds are read only if that test succeeds. Setting lastLoadTime here makes the first
// GetCpuLoad call measure from construction.
MotherModuleAPI::MotherModuleAPI (ModuleHostServices* services, std::string productName, int32_t wrapperType)
    : hostServices (services)
{
    lastLoadTime = juce::Time::getHighResolutionTicks();
    hostInfo.productName = std::move (productName);
    hostInfo.version = version;
    hostInfo.pluginKind = PluginKindOfWrapperType (wrapperType);

    const juce::File root (ToJuceString (GetAppDataFolder()));
    const juce::File readme = root.getChildFile ("readme.txt");
    // The readme is added only to a folder that already exists; a missing folder is not created
    // here, and an existing readme is left as the user has it.
    if (root.isDirectory() && ! readme.existsAsFile())
    {
        const std::string text = "This folder contains user data for Velmora software. If you delete this folder, "
                                 "you will loose your Patches and settings.\r\n";
        readme.appendData (text.data(), text.size());
    }

    // This entry with an empty body occupies index 0, so the first RegisterShader call returns 1.
    shaders.push_back ({ std::string(), &shaderZeroData });
    for (int32_t m = 0; m < 32; ++m)
        tooltips[(size_t) m][0] = "Switch on/off the module";

    // Opening the readme doubles as the check that the folder can be read. If it fails,
    // readImportKinds is skipped and importKinds stays empty, so IsImportableFile then refuses
    // "sfz" files as well.
    juce::FileInputStream readmeStream (readme);
    if (root.isDirectory() && readmeStream.openedOk())
        readImportKinds();
    else
        Log ("Error: cannot access shared data folder!", true);
}

MotherModuleAPI::~MotherModuleAPI() = default;

// Builds the list that IsImportableFile searches. "sfz" goes in first, so it is present even when
// the script folder cannot be opened. The list has no lock: it is filled during construction and
// only read afterwards, and filling it later would need one.
void MotherModuleAPI::readImportKinds()
{
    importKinds.emplace_back ("sfz");
    MotherFileTree root;
    std::unique_ptr<FileTree> scripts (root.OpenFolder ("Lua", true));
    if (scripts == nullptr)
        return;
    std::vector<std::string> names;
    scripts->List (names, true, "*.lua");
    const juce::String prefix ("Import.");
    for (const auto& name : names)
    {
        const juce::String text = ToJuceString (name);
        if (! text.startsWithIgnoreCase (prefix))
            continue;
        // Import.Tabs.lua adds the kind "tabs".
        const juce::String kind = text.fromFirstOccurrenceOf (prefix, false, true).upToFirstOccurrenceOf (".lua", false, true);
        // Stored in lower case because IsImportableFile lowers the file's extension and then
        // compares exactly.
        importKinds.push_back (kind.toLowerCase().toStdString());
    }
}

// Null either without services or when the services have no engine to give, so callers test this
// one result. The pointer is fetched anew on each call and not cached in the object.
ModuleEngineServices* MotherModuleAPI::engine()
{
    return hostServices != nullptr ? hostServices->GetEngineServices() : nullptr;
}

ModulePlayerServices* MotherModuleAPI::player()
{
    return hostServices != nullptr ? hostServices->GetPlayerServices() : nullptr;
}

// The preference is handed over before the flag is raised, so whoever takes the flag with
// TakeResourceLocationsChanged can already ask for the new path.
bool MotherModuleAPI::SaveResourceLocation (const std::string& name, const juce::URL& location)
{
    const juce::String path = location.getLocalFile().getFullPathName();
    Log ("Resource location saved: " + name + " => " + path.toStdString(), false);
    SetPreference (name, path.toStdString());
    resourceLocationsChanged.store (true);
    return true;
}

std::string MotherModuleAPI::GetDefaultPatchName()
{
    return DefaultPatchName (GetInstrumentKind(), hostInfo.productName);
}

// The product name counts only for kind 0. Kind 0 with "Lowvane" gives "LOWVANE MINI", but kind 30
// with "Lowvane" gives "ARCVANE MINI", because the kind decides first. Unlisted kinds and product
// names end at "STRUMVEX MINI".
std::string MotherModuleAPI::DefaultPatchName (int32_t instrumentKind, const std::string& productName)
{
    switch (instrumentKind)
    {
        case 20: return "LOWVANE MINI";
        case 30: return "ARCVANE MINI";
        case 0:
            if (productName == "Arcvane")
                return "ARCVANE MINI";
            if (productName == "Lowvane")
                return "LOWVANE MINI";
            return "STRUMVEX MINI";
        default: return "STRUMVEX MINI";
    }
}

bool MotherModuleAPI::IsOpenableURL (const std::string& url)
{
    // A module or a preference must not be able to start programs or open local files through the
    // browser. On Linux JUCE hands the address to a shell in double quotes, so of the characters an
    // address uses only those no shell gives a meaning to there are taken: no $, `, ", \ or ', no
    // brackets, globs or blanks.
    const std::string lower = lowerCase (url);
    const bool web = lower.rfind ("http://", 0) == 0 || lower.rfind ("https://", 0) == 0;
    if (! web || lower.size() <= (lower[4] == 's' ? 8u : 7u))
        return false;
    return std::all_of (url.begin(), url.end(), [] (unsigned char c) {
        // The ranges are spelled out so that the result does not depend on the locale, as isalnum
        // would. The test for 0 is needed because strchr also finds the terminating null of its
        // list, which would let an embedded null byte through.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || (c != 0 && std::strchr ("-._~:/?#@&=+,%", c) != nullptr);
    });
}

// Does no checking of its own. OpenURL calls it only after IsOpenableURL has accepted the address,
// and a new caller must do the same. It is virtual, so a derived class can replace the browser
// launch.
void MotherModuleAPI::launchURL (const std::string& url)
{
    juce::URL (ToJuceString (url)).launchInDefaultBrowser();
}

// Entries are only appended, never removed or reordered, so a returned index stays valid for the
// life of this object.
int32_t MotherModuleAPI::RegisterShader (const ShaderEntry& entry)
{
    std::lock_guard<std::mutex> guard (textLock);
    shaders.push_back (entry);
    return (int32_t) shaders.size() - 1;
}

// A bad index returns an empty body and leaves data untouched. Entry 0 also has an empty body but
// does set data, so an empty result alone does not mean that the index was refused.
std::string MotherModuleAPI::GetShader (int32_t index, void*& data)
{
    std::lock_guard<std::mutex> guard (textLock);
    if (index < 0 || index >= (int32_t) shaders.size())
        return {};
    data = shaders[(size_t) index].data;
    return shaders[(size_t) index].body;
}

// Hands out a bare new object that is neither stored nor deleted here; the caller has to take care
// of it.
ModuleAPI* MotherModuleAPI::CreateModuleAPI()
{
    return new SecretModuleAPI (this, 0);
}

void MotherModuleAPI::SetPatchName (std::string name)
{
    Log (name, true);
    {
        // The inner block releases textLock before SetInfoText runs. SetInfoText locks the same
        // mutex, and std::mutex is not recursive, so calling it inside this block would deadlock.
        // The name is copied here because the last line moves it away.
        std::lock_guard<std::mutex> guard (textLock);
        pendingPatchName = name;
    }
    SetInfoText (std::move (name), true);
}

// Takes the name instead of just reading it: the swap leaves the pending name empty, so a second
// call returns an empty string until SetPatchName is called again.
std::string MotherModuleAPI::GetPatchName()
{
    std::lock_guard<std::mutex> guard (textLock);
    std::string name;
    name.swap (pendingPatchName);
    return name;
}

std::string MotherModuleAPI::GetPreference (std::string key)
{
    return hostServices != nullptr ? hostServices->GetPreference (key) : std::string();
}

void MotherModuleAPI::SetPreference (std::string key, std::string value)
{
    if (hostServices != nullptr)
        hostServices->SetPreference (key, value);
}

// Lines without force are dropped unless verbose is on. The std::string overload arrives here
// through c_str(), so such text ends at its first null character.
void MotherModuleAPI::Log (const char* text, bool force)
{
    if (text == nullptr || ! (force || verbose.load()))
        return;
    logRing.PushLine (text, std::strlen (text));
}

// Delivers one character per call, with false meaning nothing was read. The null test on out comes
// before Pop, so a call without a destination does not consume a character.
bool MotherModuleAPI::ReadLog (char* out)
{
    char c = 0;
    if (out == nullptr || ! logRing.Pop (c))
        return false;
    out[0] = c;
    return true;
}

float* MotherModuleAPI::GetCpuCounter (int32_t host)
{
    auto* p = player();
    return p != nullptr && validHost (host) ? p->GetCpuCounter (host) : nullptr;
}

// Each call covers the time since the previous one and resets the counters, so two regular callers
// would take time from each other. If the counters add up to 5 and 10 ms have passed, the result
// is 0.5. lastLoadTime is a plain field, so calls must not overlap.
float MotherModuleAPI::GetCpuLoad()
{
    const int64_t now = juce::Time::getHighResolutionTicks();
    float sum = 0.0f;
    if (auto* p = player())
        for (int32_t host = 0; host < searchedHosts; ++host)
            if (float* counter = p->GetCpuCounter (host))
                sum += std::atomic_ref<float> (*counter).exchange (0.0f);
    const int64_t previous = lastLoadTime;
    lastLoadTime = now;
    const double elapsedMs = (double) (now - previous) / (double) juce::Time::getHighResolutionTicksPerSecond() * 1000.0;
    // Two calls within the same clock tick give 0 elapsed, which would otherwise divide by zero.
    return elapsedMs > 0.0 ? (float) (sum / elapsedMs) : 0.0f;
}

// Returns a raw pointer that the caller must take over, as readImportKinds does by putting its
// OpenFolder result into a unique_ptr.
FileTree* MotherModuleAPI::GetPatchFolder()
{
    MotherFileTree root;
    return root.OpenFolder ("Patches/" + hostInfo.productName, true);
}

// Accepts a file name or a bare kind: "Song.SFZ" is reduced to "sfz" and matches, and "sfz"
// without a dot is compared whole. A name ending in a dot has no extension, so "song." is compared
// as it stands.
bool MotherModuleAPI::IsImportableFile (std::string name)
{
    const auto dot = name.find_last_of ('.');
    std::string ext = dot == std::string::npos ? name : name.substr (dot + 1);
    if (ext.empty())
        ext = name;
    ext = lowerCase (ext);
    return std::find (importKinds.begin(), importKinds.end(), ext) != importKinds.end();
}

std::string MotherModuleAPI::GetBookmarksFolder (std::string subPath)
{
    // The namespace qualifier is required. Without it the name would resolve to this member
    // function, which would call itself without end.
    return strumvex::GetBookmarksFolder (subPath);
}

WindowsResourceLocation* MotherModuleAPI::CreateResourceLocation (std::string name)
{
    auto* e = engine();
    return e != nullptr ? e->CreateResourceLocation (name, *this) : nullptr;
}

// Both outputs are written even when the result is false. The block size is the fixed 128, not the
// host's, which GetHostBlockInfo reports. True means that an engine exists and is prepared;
// without an engine the sample rate is 0.
bool MotherModuleAPI::GetAudioSettings (int32_t& sampleRate, int32_t& blockSize)
{
    auto* e = engine();
    sampleRate = e != nullptr ? e->GetSampleRate() : 0;
    blockSize = 128;
    return e != nullptr && e->IsPrepared();
}

void MotherModuleAPI::GetHostBlockInfo (int32_t& blockSize, int32_t& bufferingEstimate)
{
    blockSize = 0;
    bufferingEstimate = 0;
    if (auto* e = engine())
        e->GetHostBlockInfo (blockSize, bufferingEstimate);
}

int32_t MotherModuleAPI::IsPatchStepperEnabled()
{
    auto* e = engine();
    return e != nullptr ? e->GetPatchStepperValue() : 0;
}

// Points at the services' own record, not a copy. SetPatchState and SetRows write through the same
// accessor.
const CurrentPatchRecord* MotherModuleAPI::GetCurrentPatchRecord()
{
    return hostServices != nullptr ? &hostServices->GetCurrentPatchRecord() : nullptr;
}

void MotherModuleAPI::SetPatchState (int32_t state)
{
    if (hostServices != nullptr)
        hostServices->GetCurrentPatchRecord().state = state;
}

PluginSlotRecord* MotherModuleAPI::GetPluginSlot (int32_t host)
{
    auto* p = player();
    return p != nullptr && validHost (host) ? p->GetPluginSlot (host) : nullptr;
}

// Id 0 is refused up front because it stands for no module; searching for it would return the
// first slot whose id is 0. Only hosts 0 to 35 are searched, and the lowest matching host wins.
PluginSlotRecord* MotherModuleAPI::FindPluginSlot (int32_t instanceId)
{
    auto* p = player();
    if (p == nullptr || instanceId == 0)
        return nullptr;
    for (int32_t host = 0; host < searchedHosts; ++host)
        if (auto* record = p->GetPluginSlot (host); record != nullptr && record->instanceId.load() == instanceId)
            return record;
    return nullptr;
}

// Adds to the map without clearing it, so a caller who wants only the current slots must pass an
// empty one. If two slots held the same id, the higher host would overwrite the lower, while
// FindPluginSlot returns the lower.
void MotherModuleAPI::GetPluginSlotIds (std::map<int32_t, PluginSlotRecord*>& out)
{
    auto* p = player();
    if (p == nullptr)
        return;
    for (int32_t host = 0; host < searchedHosts; ++host)
        if (auto* record = p->GetPluginSlot (host))
            if (const int32_t id = record->instanceId.load(); id != 0)
                out[id] = record;
}

bool MotherModuleAPI::SaveHostSettings (int32_t host, ByteBuffer& text, FileTree* files)
{
    auto* p = player();
    return p != nullptr && validHost (host) && p->SaveHostSettings (host, text, files);
}

void MotherModuleAPI::RefreshPluginLists()
{
    if (hostServices != nullptr)
        hostServices->RefreshPluginLists();
}

// The name is cleared unless a scan is running, so an old one cannot be mistaken for progress. The
// count of known plug-ins is filled in whether or not a scan runs.
bool MotherModuleAPI::GetPluginScanProgress (std::string& name, int32_t& known)
{
    bool scanning = false;
    name.clear();
    known = 0;
    if (hostServices != nullptr)
    {
        scanning = hostServices->GetPluginScanProgress (name);
        if (! scanning)
            name.clear();
        known = hostServices->GetKnownPluginCount();
    }
    return scanning;
}

void MotherModuleAPI::SetShuttleSpeed (float speed, bool apply)
{
    if (apply)
        shuttleSpeed.store (speed);
}

void MotherModuleAPI::SetRows (int32_t rows)
{
    if (hostServices != nullptr)
        hostServices->GetCurrentPatchRecord().rows = rows;
}

// There is room for one alert: a second one posted before TakeAlert replaces the first.
void MotherModuleAPI::PostAlert (std::string text)
{
    const std::lock_guard<std::mutex> guard (alertLock);
    pendingAlert = std::move (text);
}

std::string MotherModuleAPI::TakeAlert()
{
    const std::lock_guard<std::mutex> guard (alertLock);
    return std::exchange (pendingAlert, std::string());
}

// The text goes to the log, the info line and the pending message. The first two steps come before
// alertLock is taken, so it is never held together with textLock and no locking order between them
// is needed. The move has to stay last, since the earlier steps still use the text.
void MotherModuleAPI::PostMessage (std::string text)
{
    Log (text, true);
    SetInfoText (text, true);
    const std::lock_guard<std::mutex> guard (alertLock);
    pendingMessage = std::move (text);
}

std::string MotherModuleAPI::TakePostedMessage()
{
    const std::lock_guard<std::mutex> guard (alertLock);
    return std::exchange (pendingMessage, std::string());
}

// Only raises an atomic counter, which suits the audio thread; building the command strings is
// left to QueueRequestedPatchSteps. Values other than -1 and 1 are ignored, so 2 does not count as
// two steps.
void MotherModuleAPI::RequestPatchStep (int32_t step)
{
    if (step == -1)
        stepsBack.fetch_add (1);
    else if (step == 1)
        stepsForward.fetch_add (1);
}

// Each counter is read and zeroed in one atomic step, so a request arriving during the loop is
// kept for the next call. Backward steps are queued first whatever the order of the requests:
// back, forward, back is queued as "-1", "-1", "+1".
void MotherModuleAPI::QueueRequestedPatchSteps()
{
    for (int32_t n = stepsBack.exchange (0); n > 0; --n)
        QueuePatchCommand (0, commandLoadPatch, "-1");
    for (int32_t n = stepsForward.exchange (0); n > 0; --n)
        QueuePatchCommand (0, commandLoadPatch, "+1");
}

// Starts nothing while a scan is already running. The scanned name is filled only because the
// progress query needs somewhere to put it.
void MotherModuleAPI::StartPluginScan()
{
    std::string scanned;
    if (hostServices != nullptr && ! hostServices->GetPluginScanProgress (scanned))
        hostServices->StartPluginScan();
}

bool MotherModuleAPI::AbortPluginScan()
{
    return hostServices != nullptr && hostServices->AbortPluginScan();
}

std::vector<PluginListEntry> MotherModuleAPI::GetPluginList (int32_t category)
{
    std::vector<PluginListEntry> entries;
    auto* e = engine();
    if (e == nullptr || category < 0 || category >= numPluginLists)
        return entries;
    for (const auto& description : e->GetPluginTypes (category))
        if (description.name.isNotEmpty())
            entries.push_back (MakePluginListEntry (description));
    return entries;
}

// Compares the display name, not the description's raw name, and the comparison is case-sensitive.
// On failure out keeps its old contents.
bool MotherModuleAPI::FindPlugin (std::string name, PluginListEntry& out)
{
    auto* e = engine();
    if (e == nullptr)
        return false;
    const juce::String wanted = ToJuceString (name);
    // The order settles which plug-in wins when two lists hold the same display name: list 3 comes
    // before list 1, and so on. Lists 5 and 6, which GetPluginList accepts, are not searched.
    for (const int32_t category : { 3, 1, 2, 0, 4 })
        for (const auto& description : e->GetPluginTypes (category))
            if (description.name.isNotEmpty() && GetPluginDisplayName (description) == wanted)
            {
                out = MakePluginListEntry (description);
                return true;
            }
    return false;
}

std::vector<WidgetRecord>& MotherModuleAPI::GetWidgetRecords()
{
    // The interface returns a reference, so there must be an object to refer to. This one is
    // shared by all instances, and AddWidgetRecord adds nothing to it on this side.
    static std::vector<WidgetRecord> none;
    return none;
}

std::vector<Sprite>& MotherModuleAPI::GetDrawRecords()
{
    static std::vector<Sprite> none = [] {
        std::vector<Sprite> records;
        records.reserve (16);
        return records;
    }();
    return none;
}

// The order of the tests decides. A product ending in " Hex" is refused before anything else, and
// "Tessaline" itself is accepted without a look at the preference or the plug-in lists. Other
// products need the preference not to be "disabled" and the plug-in to be found.
bool MotherModuleAPI::IsTessalineAvailable()
{
    const std::string& product = hostInfo.productName;
    const std::string hex = " Hex";
    // The length test must come first: the sizes are unsigned, so for a product name shorter than
    // the suffix the subtraction would wrap to a huge position and compare would throw.
    if (product.size() >= hex.size() && product.compare (product.size() - hex.size(), hex.size(), hex) == 0)
        return false;
    if (product == "Tessaline")
        return true;
    if (GetPreference ("show tessaline") == "disabled")
        return false;
    PluginListEntry scratch;
    return FindPlugin ("Tessaline", scratch);
}

bool MotherModuleAPI::IsPatchEdited()
{
    return hostServices == nullptr || hostServices->IsPatchEdited();
}

bool MotherModuleAPI::IsNonRealtime()
{
    auto* e = engine();
    return e != nullptr && e->IsNonRealtime();
}

int64_t MotherModuleAPI::GetStreamPosition()
{
    auto* e = engine();
    return e != nullptr ? e->GetStreamPosition() : 0;
}

int32_t MotherModuleAPI::GetBlockCounter()
{
    auto* e = engine();
    return e != nullptr ? e->GetBlockCounter() : 0;
}

void MotherModuleAPI::SetBlockCounter (int32_t counter)
{
    if (auto* e = engine())
        e->SetBlockCounter (counter);
    Log (std::to_string (counter), true);
}

TransportInfo MotherModuleAPI::GetTransport()
{
    auto* e = engine();
    return e != nullptr ? e->GetTransport() : TransportInfo();
}

void MotherModuleAPI::PostTransportCommand (int32_t command)
{
    if (auto* e = engine())
        e->PostTransportCommand (command);
}

void MotherModuleAPI::SetTempo (double bpm, bool apply)
{
    if (auto* e = engine(); e != nullptr && apply)
        e->SetTempo (bpm);
}

// Returns the lock itself without entering it, or null when there is no player, so callers must
// test the pointer before locking.
juce::CriticalSection* MotherModuleAPI::GetPlayerLock()
{
    auto* p = player();
    return p != nullptr ? p->GetPlayerLock() : nullptr;
}

// A refused address is not opened, and the forced log line is a fixed text that does not repeat
// the address.
void MotherModuleAPI::OpenURL (std::string url)
{
    if (IsOpenableURL (url))
        launchURL (url);
    else
        Log (kNotOpenedText, true);
}

void MotherModuleAPI::DownloadFile (std::string url, std::string target, int32_t flag)
{
    if (hostServices != nullptr)
        hostServices->QueueDownload (url, target, flag);
}

void MotherModuleAPI::QueuePatchCommand (int32_t host, int32_t type, std::string argument)
{
    switch (type)
    {
        // These two commands are refused unless the host is a valid slot index. The group below is
        // passed on with whatever host came in; QueueRequestedPatchSteps, for example, passes 0.
        case commandShowPluginWindow:
        case commandBrowseResource:
            if (! validHost (host))
                return;
            break;
        case commandCloseAllPluginWindows:
        case commandClearPatch:
        case commandLoadPatch:
        case commandSavePatch:
        case commandSharePatch:
        case commandSaveThenLoadPatch:
            break;
        default: // loading and moving plug-ins have operations of their own
            return;
    }
    if (hostServices == nullptr)
        return;
    ModuleCommandRequest request;
    request.type = type;
    request.host = host;
    request.argument = std::move (argument);
    hostServices->QueueCommand (request);
}

void MotherModuleAPI::LoadPluginResource (PatchGraphNode* node, int32_t type, std::string spec)
{
    // The command puts what it loads at the node, so it needs one.
    if (type != commandLoadPluginOrResource || node == nullptr || hostServices == nullptr)
        return;
    static const char* const bareKinds[] = { "Backing:", "Cabinet:", "Nam:", "Reverb:", "Tuning:", "Lua:" };
    ModuleCommandRequest request;
    request.type = type;
    request.node = node;
    // Only a bare prefix asks for a file: "Cabinet:" sets the flag, while "Cabinet:" followed by a
    // name does not, and the case must match. This has to run before the next line, which moves
    // spec away.
    request.askForFile = std::any_of (std::begin (bareKinds), std::end (bareKinds), [&] (const char* k) { return spec == k; });
    request.argument = std::move (spec);
    hostServices->QueueCommand (request);
}

void MotherModuleAPI::MovePlugin (int32_t targetHost, PatchGraphNode* node, int32_t type)
{
    // The first argument is the moved module's instance id (ids start far above the host numbers);
    // 0 names no module.
    if (type != commandMovePlugin || targetHost == 0 || hostServices == nullptr)
        return;
    ModuleCommandRequest request;
    request.type = type;
    // Despite its name the field carries an instance id here, so a validHost check would refuse
    // genuine values. The node is passed on unchecked, even when it is null.
    request.targetHost = targetHost;
    request.node = node;
    hostServices->QueueCommand (request);
}

void MotherModuleAPI::SetFocusParameter (PluginHostID host, int32_t parameter)
{
    // -1 is "no parameter"; (0, -1) clears the focus.
    if (! validHost (host) || parameter < -1 || parameter >= numParameters)
        return;
    // Clearing the focus also drops the info text, which would otherwise keep taking precedence
    // over the tooltips in GetModuleLabel. The block ends before SetFocus, so textLock is not held
    // while the services run.
    if (host == 0 && parameter == -1)
    {
        std::lock_guard<std::mutex> guard (textLock);
        infoText.clear();
        showInfoText = false;
    }
    if (hostServices != nullptr)
        hostServices->SetFocus (host, parameter);
}

// Without services the focus reads as host 0, parameter 0. The result is true in either case, so
// it cannot be used to detect a missing focus.
bool MotherModuleAPI::GetFocusParameter (int32_t& host, int32_t& parameter)
{
    host = 0;
    parameter = 0;
    if (hostServices != nullptr)
        hostServices->GetFocus (host, parameter);
    return true;
}

const std::string& MotherModuleAPI::GetModuleLabel()
{
    int32_t h = 0, p = 0;
    // Asked before textLock is taken, so the lock is not held during the call into the services.
    GetFocusParameter (h, p);
    // The caller keeps a reference while other threads may replace the texts: hand out a copy that
    // belongs to the calling thread and stays until its next call.
    thread_local std::string label;
    std::lock_guard<std::mutex> guard (textLock);
    // A shown, non-empty info text wins over the tooltip. It is also the fallback, possibly empty,
    // when tooltips are off or the focus lies outside the 36 by 20 table. The cast lets one
    // comparison catch both ends: host -1 becomes 4294967295, which is above 35.
    if ((! infoText.empty() && showInfoText) || (uint32_t) h > 35 || p < 0 || p > 19 || ! style.tooltips)
        label = infoText;
    else
        label = tooltips[(size_t) h][(size_t) p];
    return label;
}

void MotherModuleAPI::SetModuleLabel (int32_t module, int32_t parameter, const std::string& text)
{
    if ((uint32_t) module > 35 || (uint32_t) parameter > 9)
        return;
    std::lock_guard<std::mutex> guard (textLock);
    tooltips[(size_t) module][(size_t) parameter] = text;
}

// With show false the text is stored but does not displace a tooltip; GetModuleLabel then returns
// it only where no tooltip applies.
void MotherModuleAPI::SetInfoText (std::string text, bool show)
{
    std::lock_guard<std::mutex> guard (textLock);
    infoText = std::move (text);
    showInfoText = show;
}

// The fixed size gives GetWindowSprite something to work with when there is no interface.
CanvasSize MotherModuleAPI::GetCanvasSize()
{
    return hostServices != nullptr ? hostServices->GetCanvasSize() : CanvasSize { 1000, 700 };
}

float MotherModuleAPI::GetWindowPPI()
{
    return hostServices != nullptr ? hostServices->GetWindowPPI() : 200.0f;
}

int32_t MotherModuleAPI::GetWindowFPS()
{
    return hostServices != nullptr ? hostServices->GetWindowFPS() : 10;
}

Sprite MotherModuleAPI::GetWindowSprite()
{
    const CanvasSize size = GetCanvasSize();
    return Sprite (size.width, size.height);
}

// An aspect of 0 means no aspect fitting: the sprite then keeps the bounds it was given.
Sprite MotherModuleAPI::MakeSprite (const Sprite& parent, Bounds bounds, float aspect)
{
    const Sprite sprite = Sprite::Sub (parent, bounds);
    return aspect != 0.0f ? sprite.FitAspect (aspect) : sprite;
}

void MotherModuleAPI::SignalOutputStage (int64_t a, int64_t b, int64_t c)
{
    if (auto* p = player())
        p->SignalOutputStage (a, b, c);
}

void MotherModuleAPI::SetDraggedModule (int32_t instanceId, const Sprite& sprite)
{
    draggedModuleId = instanceId;
    draggedModuleSprite = sprite;
}

// The sprite's texture tells whether something is being dragged, so passing SetDraggedModule a
// sprite without a texture ends the drag. Both outputs are left alone on false. The stored id and
// sprite have no lock, so setting and reading must not overlap.
bool MotherModuleAPI::GetDraggedModule (int32_t& instanceId, Sprite& sprite)
{
    if (draggedModuleSprite.texture == nullptr)
        return false;
    instanceId = draggedModuleId;
    sprite = draggedModuleSprite;
    return true;
}

void MotherModuleAPI::SetSlotColor (int32_t host, int32_t colour)
{
    // The colour arrives as the four bytes of a CanvasColor.
    if (auto* record = GetPluginSlot (host))
    {
        uint8_t bytes[4];
        // Copies the bytes in memory order, so on a little-endian machine 0x04030201 becomes 1, 2,
        // 3, 4. Shifting the value instead would tie the order to the number and not to the memory
        // layout.
        std::memcpy (bytes, &colour, sizeof bytes);
        record->appearance.colour = CanvasColor::FromBytes (bytes[0], bytes[1], bytes[2], bytes[3]);
    }
}

OstinelQueue* MotherModuleAPI::CreateQueue (int32_t channels)
{
    auto* e = engine();
    // A count of 0 or less is raised to 1, so the engine is never asked for a queue without
    // channels.
    return e != nullptr ? e->CreateQueue (std::max (1, channels)) : nullptr;
}

PatchGraphNode* MotherModuleAPI::GetPatchGraph()
{
    auto* p = player();
    return p != nullptr ? p->GetPatchGraph() : nullptr;
}

ModulationDesc* MotherModuleAPI::GetRenderModulations (PluginHostID host)
{
    auto* p = player();
    return p != nullptr && validHost (host) ? p->GetRenderModulations (host) : nullptr;
}

ModulationDesc* MotherModuleAPI::GetProcessModulations (PluginHostID host)
{
    auto* p = player();
    return p != nullptr && validHost (host) ? p->GetProcessModulations (host) : nullptr;
}

int32_t MotherModuleAPI::GetParameterType (int32_t host, int32_t parameter)
{
    auto* p = player();
    return p != nullptr && validHost (host) && validParameter (parameter) ? p->GetParameterType (host, parameter) : 0;
}

void MotherModuleAPI::SetParameterType (int32_t host, int32_t parameter, int32_t type)
{
    if (auto* p = player(); p != nullptr && validHost (host) && validParameter (parameter))
        p->SetParameterType (host, parameter, type);
}

ModulationSourcePosition MotherModuleAPI::FindModulationSource (const ModulationDesc& desc)
{
    auto* p = player();
    return p != nullptr ? p->GetCables().FindModulationSource (desc) : ModulationSourcePosition();
}

bool MotherModuleAPI::IsModulationSource (const ModulationDesc* desc)
{
    auto* p = player();
    return p != nullptr && desc != nullptr && p->GetCables().IsModulationSource (desc);
}

void MotherModuleAPI::Disconnect (PluginHostID host, int32_t parameter, int32_t kind)
{
    // Host 0 is never a cable's target here; the per-module side turns 0 into its own host first.
    if (auto* p = player(); p != nullptr && host != 0 && validHost (host) && validParameter (parameter))
        p->GetCables().Disconnect (host, parameter, kind);
}

// The checks show the argument layout: a and c are hosts, b and d are parameters. One bad index
// refuses the whole connection before the cables are touched.
bool MotherModuleAPI::Connect (int32_t a, int32_t b, int32_t c, int32_t d)
{
    if (! (validHost (a) && validParameter (b) && validHost (c) && validParameter (d)))
        return false;
    auto* p = player();
    return p != nullptr && p->GetCables().Connect (a, b, c, d);
}

// Without a player there are no cables to form a loop, so the answer is true, where most queries
// here fall back to false or zero.
bool MotherModuleAPI::IsModulationAcyclic()
{
    auto* p = player();
    return p == nullptr || p->GetCables().IsModulationAcyclic();
}

void MotherModuleAPI::SetTrackingRange (int32_t lowest, int32_t highest)
{
    trackingLowest.store (lowest);
    trackingHighest.store (highest);
}

TrackingRange MotherModuleAPI::GetTrackingRange()
{
    return { trackingLowest.load(), trackingHighest.load() };
}

void MotherModuleAPI::SetStringChannel (int32_t string, int32_t channel)
{
    if (validString (string))
        stringChannels[(size_t) string].store (channel);
}

int32_t MotherModuleAPI::GetStringChannel (int32_t string)
{
    return validString (string) ? stringChannels[(size_t) string].load() : 0;
}

void MotherModuleAPI::SetStringTuning (int32_t string, int32_t note)
{
    if (auto* p = player(); p != nullptr && validString (string))
        p->SetOpenStringNote (string, clampOpenString (note));
}

// The note is clamped again on reading, so callers get 23 to 88 whatever the player holds. The 0
// for a missing player or a bad string lies outside that range and can be told apart from a real
// note.
int32_t MotherModuleAPI::GetStringTuning (int32_t string)
{
    auto* p = player();
    return p != nullptr && validString (string) ? clampOpenString (p->GetOpenStringNote (string)) : 0;
}

void MotherModuleAPI::SetInputChannel (int32_t channel)
{
    if (auto* p = player())
        p->SetInputChannel (channel);
}

// Without a player the block is filled with silence, so the caller does not read leftover samples.
void MotherModuleAPI::GetInputBlock (MonoBlock& out)
{
    if (auto* p = player())
        p->GetLastInputBlock (out.samples);
    else
        std::fill (std::begin (out.samples), std::end (out.samples), 0.0f);
}
} // namespace strumvex
