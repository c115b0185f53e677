/*
 * Loads, replaces, compares and saves the running patch through PatchHost. LoadPatch and
 * LoadDAWPatch raise the loading flag, take the patch lock, clear the slots through NewPatch and
 * fill them from a parsed tree, a start patch table or an older XML document. The graph is set
 * after the slots, since its nodes carry the instance ids of the loaded hosts, and publishPatch
 * then hands the modulations over. Saves fill an archive tree under the same lock in writeLocked
 * and pack it once the lock is free. A load or a file save also stores the patch's serialized
 * bytes, which IsPatchEdited compares with the present ones.
 */
#include "settings/PatchLoader.h"

#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

namespace strumvex
{
namespace
{
// The loading flag goes up before the lock is taken and comes down on every way out.
class LoadingScope
{
public:
    explicit LoadingScope (PatchHost& h) : host (h)
    {
        host.SetLoadingFlag (true);
        // Gives the audio side time to fade out before slots change under it.
        juce::Thread::sleep (50);
        host.GetPatchLock().enter();
    }
    ~LoadingScope()
    {
        host.SetLoadingFlag (false);
        host.GetPatchLock().exit();
    }

private:
    PatchHost& host;
};

bool isAllDigits (const std::string& text)
{
    // The empty text has to be ruled out first: find_first_not_of finds nothing in it either, so
    // it would otherwise pass as a number.
    return ! text.empty() && text.find_first_not_of ("0123456789") == std::string::npos;
}

// "+n", "-n": the file n places after or before the current one.
bool isSteppingName (const std::string& name)
{
    return name.size() >= 2 && (name[0] == '+' || name[0] == '-') && isAllDigits (name.substr (1));
}

// Names that choose among the files of the patches folder rather than naming one.
bool isChoosingName (const std::string& name)
{
    // For these names ChoosePatchFile returns an entry of the folder listing or nothing, which is
    // why loadPatchLocked leaves them out of its path check.
    return name == "Recent" || isSteppingName (name) || isAllDigits (name);
}

bool hasFileExtension (const juce::File& file, const char* extension)
{
    return file.getFileExtension().equalsIgnoreCase (extension);
}
std::atomic<int32_t> nextPatchSerial { 1 };
} // namespace

int32_t NextPatchSerialNumber()
{
    // fetch_add returns the value before the addition, so threads that ask at the same moment
    // still get different numbers.
    return nextPatchSerial.fetch_add (1);
}

juce::String GetLegacyText (const juce::XmlElement& document, const juce::String& key, const juce::String& fallback)
{
    // The fallback serves two cases: no child element of that name, and a child without a "value"
    // attribute.
    if (const auto* child = document.getChildByName (key))
        return child->getStringAttribute ("value", fallback);
    return fallback;
}

juce::String GetLegacyText64 (const juce::XmlElement& document, const juce::String& key, const juce::String& fallback)
{
    // The suffix goes behind the whole key, also behind "-state": the state of "amp" is read from
    // "amp-state-64", not "amp-64-state".
    return GetLegacyText (document, key + "-64", fallback);
}

int GetLegacyInt (const juce::XmlElement& document, const juce::String& key, int fallback)
{
    if (const auto* child = document.getChildByName (key))
        return child->getIntAttribute ("value", fallback);
    return fallback;
}

void PatchLoader::publishPatch()
{
    // The table is handed over first, then the wait runs until the processing counter is at least
    // two past the drawing counter: with a drawing count of 40 it ends at 42. The ten steps of 1
    // ms bound the wait, so a load still finishes when the audio side is not running and the
    // counter stands still.
    host.PublishModulations();
    juce::Thread::sleep (10);
    const auto drawn = host.GetDrawingBlockCounter();
    for (int i = 0; i < 10 && host.GetProcessingBlockCounter() <= drawn + 1; ++i)
        juce::Thread::sleep (1);
}

void PatchLoader::loadPlain (int slot, const std::string& name)
{
    // The empty PatchHostData carries no saved state; LoadLegacyHost is the counterpart that
    // passes state along.
    host.LoadIntoHost (slot, name, PatchHostData(), false, LoadOrigin::user);
}

juce::Array<juce::File> PatchLoader::ListPatchEntries (const juce::File& patchesFolder)
{
    // Linked folders are followed, but never round a loop of links back into a folder already walked.
    auto entries = patchesFolder.findChildFiles (juce::File::findFilesAndDirectories, true, "*.patch",
                                                 juce::File::FollowSymlinks::noCycles);
    // This order defines the positions that plain digits and "+n" or "-n" count by. Folders called
    // "*.patch" take a position too, because the search above returns files and directories.
    std::stable_sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    return entries;
}

juce::File PatchLoader::ChoosePatchFile (const std::string& name, const juce::File& patchesFolder, const std::string& currentPath,
                                         PatchNameSource source)
{
    if (name == "Recent")
    {
        // Only files compete here, not folders, and a later one must be strictly newer, so equal
        // times keep the first file found. loadPatchFile sets the access time after a successful
        // load, which makes "Recent" follow the patches loaded here even where the file system
        // does not record reads.
        juce::File latest;
        juce::Time latestTime;
        for (const auto& file : patchesFolder.findChildFiles (juce::File::findFiles, true, "*.patch",
                                                              juce::File::FollowSymlinks::noCycles))
            if (latest == juce::File() || file.getLastAccessTime() > latestTime)
            {
                latest = file;
                latestTime = file.getLastAccessTime();
            }
        return latest;
    }

    const bool stepping = isSteppingName (name);
    if (stepping || isAllDigits (name))
    {
        const auto entries = ListPatchEntries (patchesFolder);
        const int64_t count = entries.size();
        int64_t number = 0;
        const auto digits = stepping ? name.substr (1) : name;
        // A number too long for 64 bits makes from_chars report an error and so chooses nothing.
        // The count is tested here because the remainders below divide by it.
        if (count == 0 || std::from_chars (digits.data(), digits.data() + digits.size(), number).ec != std::errc())
            return {};
        if (! stepping)
            return number < count ? entries[(int) number] : juce::File();
        // Stays -1 when the current patch is not in the listing, so "+1" then chooses entry 0.
        int64_t current = -1;
        const auto currentText = ToJuceString (currentPath);
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].getFullPathName().equalsIgnoreCase (currentText))
            {
                current = i;
                break;
            }
        // The number is reduced before it is added, so a huge step cannot overflow. The second
        // remainder brings negative results back into range: with 5 entries, "+2" from entry 4
        // gives 6 % 5 = 1, and "-1" from entry 0 gives (-1 + 5) % 5 = 4.
        const int64_t step = (name[0] == '-' ? -1 : 1) * (number % count);
        return entries[(int) (((current + step) % count + count) % count)];
    }

    const auto text = ToJuceString (name);
    // getChildFile returns an absolute path unchanged, which is how a file picked by the user may
    // lie outside patchesFolder.
    const auto child = source == PatchNameSource::pickedByUser ? patchesFolder.getChildFile (text)
                                                               : ResolveInsideFolder (text, patchesFolder);
    return child.exists() ? child : juce::File();
}

bool PatchLoader::LoadPatch (const std::string& name, juce::String& error, PatchNameSource source)
{
    host.LogMessage ("Loading Patch: " + name, false);
    // Whatever came of the load, the patch now running is the unedited one.
    const juce::ScopeGuard loaded { [this] { rememberUnedited(); } };
    // Declared after the guard and therefore destroyed before it: the flag is down and the lock
    // released by the time rememberUnedited writes the patch out.
    LoadingScope scope (host);
    return loadPatchLocked (name, error, source);
}

bool PatchLoader::loadPatchLocked (const std::string& name, juce::String& error, PatchNameSource source)
{
    if (name.empty())
        NewPatch ({});
    else if (name == "INTRODUCTION")
        LoadIntroductionPatch();
    else if (name == "STRUMVEX MINI" || name == "LOWVANE MINI" || name == "ARCVANE MINI")
        LoadMiniPatch();
    else if (name == "STRING SEPARATION")
        LoadStringSeparationPatch();
    else if (name == "RELOAD")
    {
        const auto current = host.GetCurrentPatchName();
        if (current == "RELOAD")
        {
            // Reloading must not turn into reloading itself for ever.
            NewPatch ({});
            publishPatch();
            return false;
        }
        // The current patch was let in when it was loaded or saved, picked by the user or not.
        return LoadPatch (current, error, PatchNameSource::pickedByUser);
    }
    else
    {
        const juce::File folder (ToJuceString (GetPatchesFolder()));
        const auto text = ToJuceString (name);
        // Tested ahead of ChoosePatchFile, which would only return an empty file for such a name
        // and leave no message to tell the reason.
        if (source == PatchNameSource::named && ! isChoosingName (name) && ResolveInsideFolder (text, folder) == juce::File())
        {
            error = "Patch not loaded: " + text + " lies outside the patches folder";
            NewPatch ({});
            publishPatch();
            return false;
        }
        const auto file = ChoosePatchFile (name, folder, host.GetCurrentPatchName(), source);
        if (file != juce::File() && hasFileExtension (file, ".opatch"))
        {
            juce::String result;
            ImportOPatchFile (result, file);
            // result collects one message for each host that failed to load; only when there is
            // none does the general note take its place.
            error = result.isNotEmpty() ? result : juce::String (importNote);
            publishPatch();
            return true;
        }
        // When loadPatchFile fails it may already have filled some slots. Control then falls
        // through to NewPatch below, which clears them and builds the default patch.
        if (file != juce::File() && hasFileExtension (file, ".patch") && loadPatchFile (file, error))
        {
            publishPatch();
            return true;
        }
        NewPatch ({});
        publishPatch();
        return false;
    }
    publishPatch();
    return true;
}

bool PatchLoader::loadPatchFile (const juce::File& file, juce::String& error)
{
    // The full path becomes the current patch name. "RELOAD" loads by it later, and
    // ChoosePatchFile looks it up in the listing to step from there.
    NewPatch (file.getFullPathName().toStdString());
    PatchGraphNode graph;

    bool trackerLoaded = false;
    // A "default.patch" beside the file is read first, for its tracker only. If that works, the
    // second parse is told to keep this tracker; both parses work on the same graph.
    const auto defaultFile = file.getSiblingFile ("default.patch");
    if (defaultFile.existsAsFile())
        if (auto defaultTree = OpenArchiveFile (defaultFile))
            trackerLoaded = ParsePatch (*defaultTree, "default.patch", true, false, graph, error);

    std::unique_ptr<FileTree> tree = OpenArchiveFile (file);
    // A file that does not open as an archive may be plain patch text, so its parent folder is
    // opened as the tree and the file name tells the parser which entry to read.
    if (tree == nullptr)
        tree = OpenFileTree (file.getParentDirectory().getFullPathName().toRawUTF8(), false, true);
    if (tree == nullptr)
    {
        error = "Error loading patch. Patch file is corrupted or has an unknown format.";
        return false;
    }
    if (! ParsePatch (*tree, file.getFileName().toStdString(), false, trackerLoaded, graph, error))
        return false;
    // The host gets the graph only after a successful parse; until then it keeps the empty one
    // that NewPatch set.
    host.SetPatchGraph (graph);
    file.setLastAccessTime (juce::Time::getCurrentTime());
    return true;
}

bool PatchLoader::LoadDAWPatch (const ByteBuffer& chunk, juce::String& error)
{
    host.LogMessage ("Loading Patch in DAW", false);
    const juce::ScopeGuard loaded { [this] { rememberUnedited(); } };
    LoadingScope scope (host);

    // A negative size is raised to 0 before the cast, which would otherwise turn it into an
    // enormous length.
    auto tree = OpenArchiveFromZstdMemory (chunk.data, (size_t) std::max (0, chunk.size));
    if (tree == nullptr)
    {
        NewPatch ("Default");
        error = "Unknown format";
    }
    else
    {
        std::string name = "Default";
        std::vector<std::string> entries;
        tree->List (entries, false, ".patch");
        // With exactly one entry the patch takes its name up to the first dot, so "Lead.patch"
        // gives "Lead". With none or several the name stays "Default".
        if (entries.size() == 1)
            name = entries.front().substr (0, entries.front().find ('.'));
        NewPatch (name);
        PatchGraphNode graph;
        if (ParsePatch (*tree, {}, false, false, graph, error))
        {
            host.SetPatchGraph (graph);
            publishPatch();
            return true;
        }
    }
    NewPatch ({});
    publishPatch();
    return false;
}

void PatchLoader::NewPatch (const std::string& name)
{
    // Loads come here with the lock already held by their thread. It is recursive, so entering
    // again does not block.
    const juce::ScopedLock lock (host.GetPatchLock());
    // The graph is emptied before the slots, so that the host's graph does not name instances that
    // have just been cleared.
    host.SetPatchGraph (PatchGraphNode());
    for (int slot = 0; slot < PatchSlot::count; ++slot)
        if (slot != PatchSlot::midiControl)
            host.ClearSlot (slot, true);
    host.ResetCurrentPatch (name);
    // runStartPatch does not call NewPatch again for the newPatch kind, so this pair does not
    // recurse.
    if (name.empty())
        runStartPatch (StartPatchKind::newPatch, {});
}

bool PatchLoader::ParsePatch (FileTree& tree, const std::string& fileName, bool trackerOnly, bool keepTracker,
                              PatchGraphNode& graph, juce::String& error)
{
    std::string message;
    const bool ok = ParsePatchText (tree, fileName, trackerOnly, keepTracker, graph, message, host);
    // An empty message leaves error as it was, so a message from an earlier step survives a parse
    // that has nothing to say.
    if (! message.empty())
        error = ToJuceString (message);
    return ok;
}

// Three outcomes: an absolute path gives its file name without extension, "Lead 2" is kept as it
// is, and "Lead-2" gives "Default" because of the hyphen. The empty text gives "Default" too.
std::string PatchLoader::BufferPatchName (const std::string& text)
{
    const auto path = ToJuceString (text);
    if (juce::File::isAbsolutePath (path))
    {
        const auto name = juce::File (path).getFileNameWithoutExtension();
        if (name.isNotEmpty())
            return name.toStdString();
    }
    else if (! text.empty()
             && text.find_first_not_of ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ") == std::string::npos)
    {
        return text;
    }
    return "Default";
}

std::string PatchLoader::writeLocked (FileTree& tree, const std::string& name)
{
    // A load must not swap processors while they write their state. Saves come from the message
    // thread too, which a load may be waiting for (external plug-ins are made there): so the wait
    // for the lock is bounded, and a save that meets a long load fails instead of hanging both.
    auto& lock = host.GetPatchLock();
    // The limit is measured on the clock: counted sleeps stretch on a busy machine.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + saveLockWaitMilliseconds;
    bool locked = lock.tryEnter();
    while (! locked && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        juce::Thread::sleep (1);
        locked = lock.tryEnter();
    }
    if (! locked)
        return "A patch is loading, so the patch was not saved";
    // Only this step needs the slots. The callers compress or store the finished tree after the
    // lock is free, so slow disk work does not hold up a load.
    const bool written = WritePatchText (tree, name, host, host.GetPatchGraph());
    lock.exit();
    return written ? std::string() : std::string ("The patch is too large to be stored");
}

bool PatchLoader::SavePatchToFile (const juce::File& file, std::string* error)
{
    // Both the name inside the archive and the path below drop the last extension: "Lead.opatch"
    // is stored as "Lead" in "Lead.patch".
    const auto name = file.getFileNameWithoutExtension().toStdString();
    ArchiveFileTree tree;
    std::string message = writeLocked (tree, name);
    if (message.empty())
        message = tree.SaveToFile (file.withFileExtension (".patch").getFullPathName().toStdString());
    if (message.empty())
    {
        // Only a completed file save moves the reference for IsPatchEdited. SavePatchToBuffer
        // leaves it alone, so a host that collects its state does not make an edited patch count
        // as unedited.
        rememberUnedited();
        return true;
    }
    host.LogMessage ("Could not save patch " + file.getFullPathName().toStdString() + ": " + message, true);
    if (error != nullptr)
        *error = message;
    return false;
}

bool PatchLoader::SavePatchToBuffer (const std::string& nameOrPath, ByteBuffer& out, std::string* error)
{
    const auto name = BufferPatchName (nameOrPath);
    ArchiveFileTree tree;
    std::string message = writeLocked (tree, name);
    if (message.empty())
        message = tree.SaveToBuffer (out);
    if (message.empty())
        return true;
    if (error != nullptr)
        *error = message;
    return false;
}

bool PatchLoader::writeSignature (std::vector<uint8_t>& out)
{
    // One name for every signature: only what the patch holds counts, not what it is called.
    ArchiveFileTree tree;
    if (! writeLocked (tree, "patch").empty())
        return false;
    ByteBuffer bytes;
    if (! tree.WriteImage (bytes).empty())
        return false;
    out.assign (bytes.data, bytes.data + std::max (0, bytes.size));
    return true;
}

void PatchLoader::rememberUnedited()
{
    std::vector<uint8_t> now;
    // Written before uneditedLock is taken, because writeLocked may wait up to two seconds for the
    // patch lock and nobody should be held up on uneditedLock meanwhile. If writing fails,
    // uneditedKnown turns false and IsPatchEdited answers true until a later call succeeds.
    const bool known = writeSignature (now);
    const std::lock_guard<std::mutex> guard (uneditedLock);
    unedited = std::move (now);
    uneditedKnown = known;
}

bool PatchLoader::IsPatchEdited()
{
    std::vector<uint8_t> now;
    if (! writeSignature (now))
        return true;
    const std::lock_guard<std::mutex> guard (uneditedLock);
    return ! uneditedKnown || now != unedited;
}

void PatchLoader::LoadSettingsAndMidiControl()
{
    host.LogMessage ("Loading Patch Settings and MIDI Control", false);
    const juce::ScopedLock lock (host.GetPatchLock());
    loadPlain (PatchSlot::midiControl, "MIDI Control");
    loadPlain (PatchSlot::patchSettings, "Patch Settings");
}

void PatchLoader::LoadDefaultTracker()
{
    loadPlain (PatchSlot::tracker, DefaultTrackerName (host.GetInstrumentKind()));
}

void PatchLoader::runStartPatch (StartPatchKind kind, const std::string& recordName)
{
    const auto& patch = GetStartPatch (kind);
    // The other kinds clear the slots here. For newPatch this is skipped, because NewPatch is the
    // caller and has done it already.
    if (kind != StartPatchKind::newPatch)
    {
        host.LogMessage (patch.logLine, false);
        NewPatch (recordName);
        host.SetCurrentPatchKind (patch.state, patch.builtIn);
    }
    for (const auto& h : patch.hosts)
    {
        // An empty name in the table stands for the tracker that matches the host's instrument
        // kind.
        if (h.name.empty())
            LoadDefaultTracker();
        else
            loadPlain (h.slot, h.name);
    }
    PatchGraphNode graph;
    // The root's first child has to be the tracker; the groups follow in table order. Ids are read
    // only now, after the loop above has loaded the hosts.
    graph.AppendChild()->hostId = host.GetInstanceId (PatchSlot::tracker);
    for (const auto& group : patch.groups)
    {
        auto* node = graph.AppendChild();
        // A negative slot adds an empty place with id 0, so the hosts behind it keep their
        // positions in the group.
        for (const int slot : group)
            node->AppendChild()->hostId = slot >= 0 ? host.GetInstanceId (slot) : 0;
    }
    host.SetPatchGraph (graph);
}

void PatchLoader::LoadIntroductionPatch()
{
    runStartPatch (StartPatchKind::introduction, "INTRODUCTION");
}

void PatchLoader::LoadMiniPatch()
{
    runStartPatch (StartPatchKind::mini, host.GetDefaultPatchName());
}

void PatchLoader::LoadStringSeparationPatch()
{
    runStartPatch (StartPatchKind::stringSeparation, "STRING SEPARATION");
    // Must follow runStartPatch: the NewPatch inside it resets the slot's parameter row and would
    // wipe a value set earlier.
    host.SetModulationValue (PatchSlot::mixer, 0, 0.7f);
}

void PatchLoader::ImportOPatchFile (juce::String& result, const juce::File& file)
{
    host.LogMessage ("Load Patch: " + file.getFullPathName().toStdString(), true);
    // Both early returns below happen before NewPatch, so a missing or unreadable file leaves the
    // running patch's slots untouched.
    if (! file.existsAsFile())
    {
        result = ".opatch file not found";
        return;
    }
    const auto document = juce::XmlDocument::parse (file);
    if (document == nullptr)
    {
        result = ".opatch file couldnt be read";
        return;
    }
    ImportOPatchXml (result, file.getFullPathName(), document.get());
}

bool PatchLoader::LoadLegacyHost (int slot, const juce::String& name, const juce::String& state, juce::String& messages)
{
    if (name.isEmpty() || name == "Keyboard")
        return false;
    juce::MemoryBlock bytes;
    PatchHostData data;
    // data only points into bytes, so bytes has to live until LoadIntoHost returns. Text of two
    // characters or fewer, or text that does not decode, loads the host without saved state.
    if (state.length() > 2 && bytes.fromBase64Encoding (state))
    {
        data.stateBegin = static_cast<const uint8_t*> (bytes.getData());
        data.stateEnd = data.stateBegin + bytes.getSize();
    }
    const auto message = host.LoadIntoHost (slot, name.toStdString(), data, true, LoadOrigin::patch);
    if (message.empty())
        return true;
    // Messages are appended, so one import gathers the failures of all its hosts. An empty name or
    // "Keyboard" returns false above without adding any.
    messages += ToJuceString (message) + ". ";
    host.LogVerbose ((name + ": " + messages).toStdString());
    return false;
}

void PatchLoader::ImportOPatchXml (juce::String& result, const juce::String& path, const juce::XmlElement* document)
{
    // Runs before the document is tested, so a null document still replaces the running patch.
    NewPatch (path.toStdString());
    if (document == nullptr)
    {
        result = "Could not parse .opatch file";
        return;
    }
    const auto gain = [document] (const char* key) {
        if (const auto* child = document->getChildByName (key))
            return child->getDoubleAttribute ("value", 0.5);
        return 0.5;
    };
    const double instrumentGain = gain ("instrument-gain");
    const double ampGain = gain ("amp-gain");
    const double masterMix = gain ("master-mix");

    // clang-format off
    for (const auto& [slot, name] : { std::pair<int, const char*> { 34, "Patch Settings" }, { 33, "Keyboard" }, { 1, "Strumvex 3" },
                                      { 5, "Chain" }, { 12, "Chain" }, { 19, "Chain" }, { 26, "Mixer" }, { 27, "Chain" } })
        // clang-format on
        loadPlain (slot, name);

    PatchGraphNode graph;
    graph.AppendChild()->hostId = host.GetInstanceId (1);
    // Makes root children 1 to 4, each with its first host. Slot 27 then joins slot 26 in the last
    // of them.
    for (const int first : { 5, 12, 19, 26 })
        graph.AppendChild()->AppendChild()->hostId = host.GetInstanceId (first);
    graph.children[4].AppendChild()->hostId = host.GetInstanceId (27);
    // The groups, named after their first hosts; taken by index since the root no longer grows.
    auto& g5 = graph.children[1];
    auto& g12 = graph.children[2];
    auto& g26 = graph.children[4];

    // With both gains at the default 0.5 the product is 0.25, its root 0.5 and the result 0.35.
    // The inner max keeps a negative product away from the square root, and the clamp limits large
    // gains to 1.
    const auto mixerGain = [] (double a, double b) {
        const float product = (float) (a * b);
        return std::clamp (0.7f * std::sqrt (std::max (0.0f, product)), 0.0f, 1.0f);
    };
    host.SetModulationValue (PatchSlot::mixer, 0, mixerGain (instrumentGain, masterMix));
    host.SetModulationValue (PatchSlot::mixer, 1, mixerGain (ampGain, 1.0 - masterMix));

    loadPlain (6, "Dynamics");
    g5.SetChild (1, host.GetInstanceId (6));

    // j is the next free slot of the first group, which spans slots 5 to 11; slot j is always
    // child j - 5. It advances only when a host has loaded, so entries that are absent or fail
    // leave no gap.
    int j = 7;
    const int pitchShift = GetLegacyInt (*document, "pitch-shift", 0);
    if (pitchShift != 0 && LoadLegacyHost (7, "Transposer", {}, result))
    {
        // Division and remainder both round toward zero, so the two parts share a sign: -14 splits
        // into -1 and -2, giving 0.25 here and about 0.417 for parameter 1. The middle value 0.5
        // means no shift.
        host.SetParameter (7, 0, (pitchShift / 12) * 0.25 + 0.5);
        host.SetParameter (7, 1, (pitchShift % 12) / 24.0 + 0.5);
        g5.SetChild (2, host.GetInstanceId (7));
        j = 8;
    }
    const int sustain = GetLegacyInt (*document, "sustain", 0);
    if (sustain > 0 && LoadLegacyHost (j, "Sustain", {}, result))
    {
        host.SetParameter (j, 0, sustain / 100.0);
        g5.SetChild (j - 5, host.GetInstanceId (j));
        ++j;
    }

    bool skipInstruments = false;
    for (const char* key : { "midimachine1", "midimachine2", "midimachine3" })
    {
        const juce::String k (key);
        if (LoadLegacyHost (j, GetLegacyText (*document, k, {}), GetLegacyText (*document, k + "-state", {}), result))
        {
            g5.SetChild (j - 5, host.GetInstanceId (j));
            // Slot 11 is the group's last, since 12 starts the next chain. Once the third machine
            // sits there, no room is left for the instrument and its effect.
            if (k == "midimachine3" && j >= 11)
                skipInstruments = true;
            ++j;
        }
    }
    if (! skipInstruments)
    {
        const int instrumentSlot = j;
        bool skipEffect = false;
        if (LoadLegacyHost (j, GetLegacyText64 (*document, "instrument", {}), GetLegacyText64 (*document, "instrument-state", {}), result))
        {
            g5.SetChild (j - 5, host.GetInstanceId (j));
            // An instrument tried in slot 11 leaves the effect out, whether it loaded or not.
            // Below that, a failed instrument does not advance j, so the effect takes the slot it
            // would have had.
            if (instrumentSlot > 10)
                skipEffect = true;
            else
                ++j;
        }
        else if (instrumentSlot > 10)
        {
            skipEffect = true;
        }
        if (! skipEffect
            && LoadLegacyHost (j, GetLegacyText64 (*document, "instrument-effect", {}),
                               GetLegacyText64 (*document, "instrument-effect-state", {}), result))
            g5.SetChild (j - 5, host.GetInstanceId (j));
    }

    // Unlike the first group, these hosts have fixed slots and fixed places. form64 tells whether
    // name and state are read from the keys ending in "-64".
    struct Fixed
    {
        const char* key;
        bool form64;
        int slot;
        PatchGraphNode* group;
        int child;
    };
    for (const auto& f : { Fixed { "stomp-effect", true, 13, &g12, 1 }, Fixed { "amp", true, 14, &g12, 2 },
                           Fixed { "amp-effect", true, 15, &g12, 3 }, Fixed { "amp-cabinet", false, 16, &g12, 4 },
                           Fixed { "master-effect", true, 28, &g26, 2 }, Fixed { "reverb-cabinet", false, 29, &g26, 3 },
                           Fixed { "reverb", false, 31, &g26, 5 } })
    {
        const juce::String key (f.key);
        const auto name = f.form64 ? GetLegacyText64 (*document, key, {}) : GetLegacyText (*document, key, {});
        const auto state = f.form64 ? GetLegacyText64 (*document, key + "-state", {}) : GetLegacyText (*document, key + "-state", {});
        // SetChild fills skipped places with empty nodes: if "reverb" loads into child 5, child 4
        // stays empty, and so does the place of an effect before it that failed.
        if (LoadLegacyHost (f.slot, name, state, result))
            f.group->SetChild (f.child, host.GetInstanceId (f.slot));
    }

    host.SetPatchGraph (graph);
}
} // namespace strumvex
