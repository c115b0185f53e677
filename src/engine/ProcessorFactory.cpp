/*
 * Turns a plug-in description into a processor by trying sources in a fixed order, where the first
 * that claims the description decides the result. Built-in names come first, then late table rows,
 * user modules, instrument and effect files, loops, cabinets and skins, and external plug-ins
 * last. The file branches check the path against its origin, then build a one-off BuiltInRow and
 * go through CreateFromBuiltInRow like the table rows. External instances are made on the message
 * thread while the caller waits, with one retry on the calling thread. Failure is a null result,
 * usually with text in error, and text left by an earlier step stops the search.
 */
#include "engine/ProcessorFactory.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/ExternalVSTProcessor.h"
#include "modules/framework/hosting/MessageThreadCall.h"
#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeParser.h"

#include <cstring>

namespace strumvex
{
namespace
{
// Used for creation, the buffer details and prepareToPlay alike, so an external instance hears of
// one block length throughout.
constexpr int kExternalBlockSize = 128;

// A path as a patch from another machine may write it: a leading backslash or slash, or a drive
// letter and colon.
bool isAbsoluteSpec (const juce::String& id)
{
    // Judges the text alone, so "D:\kits\a.sfz" counts as absolute on any platform, where JUCE's
    // own test follows the running one. The length check keeps id[1] within the text.
    return id.startsWithChar ('\\') || id.startsWithChar ('/') || (id.length() >= 2 && id[1] == ':');
}

bool hasExtension (const juce::String& id, const char* extension)
{
    return id.endsWithIgnoreCase (extension);
}

bool hasDotDotSegment (const std::string& path)
{
    size_t start = 0;
    // Splits at both kinds of slash: "a/../b" gives the segment ".." and is reported, "a/..b"
    // gives "..b" and is not. After a trailing slash start equals the size, which is still a valid
    // position and yields an empty last segment.
    while (start <= path.size())
    {
        const size_t end = path.find_first_of ("/\\", start);
        const size_t stop = end == std::string::npos ? path.size() : end;
        if (path.compare (start, stop - start, "..") == 0 && stop - start == 2)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// An absolute path as it is, a relative one below the data folder; an invalid file for an empty path
// or a relative one that climbs out.
juce::File resolveResource (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    // This is the running platform's rule: away from Windows a drive-letter path counts as
    // relative and has to pass the containment test below.
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);
    if (! IsContainedRelativePath (path.toStdString()))
        return {};
    return GetAppDataFolderFile ({}).getChildFile (path);
}

bool isGeneratedResourceNumber (const juce::String& id)
{
    // Also true for the empty text; CreateVST then reads kind 0 and ends at notAvailable.
    return id.containsOnly ("0123456789_");
}

std::unique_ptr<VSTHostProcessor> notAvailable (const juce::String& identifier, juce::String& error)
{
    // Text that is already there is kept; the null result lets a caller return this call directly.
    if (error.isEmpty())
        error = ToJuceString (NotAvailableText (identifier.toStdString()));
    return nullptr;
}

// A sample instrument file (".sfz", ".exs", ".opensampler", or a ".caf" that no reader takes): the
// sampler, named after the file; the synth layer registers its maker.
std::unique_ptr<VSTHostProcessor> sampleBank (ModuleAPI& api, OstinelEngine& engine, const juce::PluginDescription& description,
                                              const LoadData& loadData, PluginHostID host, ResourceOrigin origin,
                                              juce::String& error)
{
    const juce::String path = description.fileOrIdentifier;
    if (! IsAllowedResourcePath (api, path.toStdString(), "samplebanks", origin))
    {
        error = "The resource " + path + " lies outside the data folder and its resource folders.";
        return nullptr;
    }
    const std::string id = path.toStdString();
    // Cuts at the last slash, then at the last backslash; a cut that finds nothing keeps the whole
    // text. "C:\kits\piano.sfz" passes the first unchanged and leaves the second as "piano.sfz".
    const std::string fileName = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false).toStdString();
    const BuiltInRow row { { id }, false, "SampleBankProcessor", fileName, fileName };
    return CreateFromBuiltInRow (row, api, id, loadData, engine, host, description, error);
}

std::unique_ptr<VSTHostProcessor> fromLateRow (const char* name, ModuleAPI& api, OstinelEngine& engine,
                                               const juce::PluginDescription& description, const LoadData& loadData,
                                               PluginHostID host, juce::String& error)
{
    // The row is used without a test, so name must stand in the late table.
    const auto* row = FindBuiltInRow (GetLateBuiltInRows(), name);
    return CreateFromBuiltInRow (*row, api, name, loadData, engine, host, description, error);
}

// The "Cabinet" module, from its name, a file path or a seed text ("1_<seed>"): the effect layer registers
// the makers of the three processor classes.
std::unique_ptr<VSTHostProcessor> cabinet (const char* processorClass, const std::string& descriptionText, ModuleAPI& api,
                                           OstinelEngine& engine, const juce::PluginDescription& description,
                                           const LoadData& loadData, PluginHostID host, juce::String& error)
{
    // The identifier goes on whole: a seed text such as "1_25" reaches its maker unsplit, although
    // CreateVST has already taken it apart to choose the class.
    const std::string id = description.fileOrIdentifier.toStdString();
    const BuiltInRow row { { id }, false, processorClass, "Cabinet", descriptionText };
    return CreateFromBuiltInRow (row, api, id, loadData, engine, host, description, error);
}

// The name of the plug-in a skin file hosts: the third token when the second is ":" (one pair of
// quotes removed). False for any other shape.
bool readSkinPluginName (const ByteBuffer& text, juce::String& name)
{
    TextTreeParser parser (text.data, text.size);
    if (parser.NextToken() == nullptr)
        return false;
    const char* colon = parser.NextToken();
    if (colon == nullptr || std::strcmp (colon, ":") != 0)
        return false;
    const char* value = parser.NextToken();
    if (value == nullptr)
        return false;
    name = ToJuceString (value, (size_t) parser.tokenLength());
    // The length check keeps a lone quote, which both starts and ends the text, from being cut.
    // "\"Amp\"" has five characters, and substring (1, 4) leaves Amp.
    if (name.length() >= 2 && name.startsWithChar ('"') && name.endsWithChar ('"'))
        name = name.substring (1, name.length() - 1);
    return true;
}

// A null processor alone could mean either a failure to report or a file of another kind, so
// createSkin returns this beside it.
enum class SkinResult
{
    done,    // a processor, or a failure with its text
    notASkin // the file does not name a plug-in: treat the description as an external plug-in
};

// instanceDescription picks the plug-in to create, slotDescription is what the processor is given
// as its own; they differ only for a skin. A non-empty noInstanceText replaces the error of a
// failed creation. Plain external plug-ins pass it empty, because step 13 of CreateVST has to read
// the original error.
std::unique_ptr<VSTHostProcessor> createExternalOnMessageThread (ModuleAPI& api, OstinelEngine& engine,
                                                                 const juce::PluginDescription& instanceDescription,
                                                                 const juce::PluginDescription& slotDescription,
                                                                 const juce::String& name, const LoadData& loadData,
                                                                 PluginHostID host, juce::String& error,
                                                                 const juce::String& noInstanceText)
{
    // The call record: copies of what the message thread reads, so nothing of the caller's is touched
    // by it once this returns.
    struct CallRecord
    {
        std::unique_ptr<VSTHostProcessor> result;
        OstinelEngine& engine;
        ModuleAPI& api;
        juce::PluginDescription instanceDescription, slotDescription;
        juce::String name;
        PluginHostID host;
        LoadData loadData;
        // Not a copy: the message thread writes straight into the caller's text, which is read
        // only after the wait has ended.
        juce::String& error;
    } record { nullptr, engine, api, instanceDescription, slotDescription, name, host, loadData, error };

    // Capturing locals by reference relies on this call not returning before the lambda has run.
    waitForExecutionOnMainThread ([&record, &noInstanceText] {
        auto instance = CreateExternalInstance (record.engine, record.instanceDescription, record.error);
        if (instance != nullptr)
            record.result = std::make_unique<ExternalVSTProcessor> (record.api, record.engine, record.host,
                                                                    record.slotDescription, std::move (instance),
                                                                    record.name, record.loadData);
        else if (noInstanceText.isNotEmpty())
            record.error = noInstanceText;
    });
    // The move is needed because a member of a local is not moved implicitly on return, and a
    // unique_ptr cannot be copied.
    return std::move (record.result);
}

std::unique_ptr<VSTHostProcessor> createSkin (ModuleAPI& api, OstinelEngine& engine, const juce::PluginDescription& description,
                                              const LoadData& loadData, PluginHostID host, juce::String& error,
                                              SkinResult& outcome)
{
    outcome = SkinResult::done;
    const std::string path = description.fileOrIdentifier.toStdString();
    auto tree = OpenFileTree (nullptr, false, false);
    if (tree == nullptr)
    {
        // error is left empty on both notASkin exits, so CreateVST can go on to the external step
        // with no leftover text.
        outcome = SkinResult::notASkin;
        return nullptr;
    }
    // Skins live in the data folder: a path from patch text may not leave it.
    ByteBuffer text;
    // The containment test stands first, so a path that climbs out is never read. ReadFile returns
    // a message, empty on success.
    if (! IsContainedRelativePath (path) || ! tree->ReadFile (path, text).empty())
    {
        error = "Error loading skin file";
        return nullptr;
    }
    juce::String pluginName;
    if (! readSkinPluginName (text, pluginName))
    {
        outcome = SkinResult::notASkin;
        return nullptr;
    }
    juce::PluginDescription found;
    // The second lookup runs only when the first finds nothing, so a match under 2 is preferred to
    // one under 1.
    if (! engine.FindPlugin (2, pluginName, found) && ! engine.FindPlugin (1, pluginName, found))
    {
        error = "This patch could not be loaded, since " + pluginName.toUpperCase() + " has not been installed.";
        return nullptr;
    }
    juce::String instanceError;
    // The hosted plug-in is created from found, while the slot keeps the skin's own description
    // and name. On failure outcome is still done, so CreateVST returns without trying its external
    // steps.
    auto processor = createExternalOnMessageThread (api, engine, found, description, description.name, loadData, host,
                                                    instanceError, "Could not find skinned plugin: " + found.fileOrIdentifier);
    if (processor == nullptr)
        error = instanceError.isNotEmpty() ? instanceError : "Could not find skinned plugin: " + found.fileOrIdentifier;
    return processor;
}
} // namespace

bool IsAllowedResourcePath (ModuleAPI& api, const std::string& path, const std::string& resourceFolderPreference,
                            ResourceOrigin origin)
{
    // A user's own choice may lie anywhere; the rest applies to names that come from patch text.
    if (origin == ResourceOrigin::userChoice)
        return true;
    // A ".." segment is refused even where the path would end up inside again, because the folder
    // comparison below works on path text.
    if (path.empty() || hasDotDotSegment (path))
        return false;
    const juce::File dataFolder = GetAppDataFolderFile ({});
    const juce::File file = resolveResource (ToJuceString (path));
    if (file == juce::File())
        return false;
    const auto inside = [&file] (const juce::File& root) {
        // Compares whole folder levels: with the root /data, /data/a is inside and /database is
        // not. The root itself counts as inside.
        return root != juce::File() && (file == root || file.isAChildOf (root));
    };
    if (inside (dataFolder))
        return true;
    // Without a preference name only the data folder is open to patch text.
    if (resourceFolderPreference.empty())
        return false;
    const juce::String chosen = ToJuceString (api.GetPreference (resourceFolderPreference));
    // An empty or relative preference is turned down before it becomes a juce::File, which expects
    // an absolute path.
    return chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen) && inside (juce::File (chosen));
}

std::unique_ptr<juce::AudioPluginInstance> CreateExternalInstance (OstinelEngine& engine,
                                                                   const juce::PluginDescription& description,
                                                                   juce::String& error)
{
    const int engineRate = engine.GetSampleRate();
    // The engine reports 0 while it has no rate yet; 48000 then stands in, since the plug-in needs
    // a real rate to prepare.
    const double rate = engineRate != 0 ? (double) engineRate : 48000.0;
    auto instance = engine.GetPluginFormatManager().createPluginInstance (description, rate, kExternalBlockSize, error);
    // JUCE's text for a description that no registered format takes does not say which plug-in was
    // meant, so it is replaced by one with the identifier.
    if (error.startsWith ("No compatible "))
        error = "Could not load plugin: " + description.fileOrIdentifier;
    if (instance != nullptr)
    {
        // Buses, rate and block size are settled before prepareToPlay, so that the plug-in
        // allocates for its final layout.
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails (rate, kExternalBlockSize);
        instance->prepareToPlay (rate, kExternalBlockSize);
    }
    return instance;
}

// The order of the steps decides between overlapping claims: an identifier that is a built-in name
// is answered by step 1 even when its format says "SFZ" or "Skin". A new source must be placed
// with that in mind.
std::unique_ptr<VSTHostProcessor> CreateVST (ModuleAPI& api, OstinelEngine& engine, const juce::PluginDescription& description,
                                             const LoadData& loadData, PluginHostID host, juce::String& error,
                                             ResourceOrigin origin)
{
    const juce::String id = description.fileOrIdentifier;
    const juce::String format = description.pluginFormatName;
    const std::string idText = id.toStdString();

    // 1. Built-in names, whatever the format and even after an earlier failure.
    if (auto processor = CreateBuiltInProcessor (api, idText, loadData, engine, host, description, error))
        return processor;
    // 2.
    if (error.isNotEmpty())
        return nullptr;
    // 3. Names the table leaves to this step.
    if (const auto* row = FindBuiltInRow (GetLateBuiltInRows(), idText))
        return CreateFromBuiltInRow (*row, api, idText, loadData, engine, host, description, error);
    // 4. User code modules (the processor itself only loads libraries of the user's modules folder).
    if (format == "Quillmar")
    {
        // Null without text; PluginManager::LoadPlugin supplies the sentence for the user.
        if (id.isEmpty())
            return nullptr;
        return std::make_unique<ModuleHostProcessor> (api, idText, idText, host, &loadData);
    }
    // 5. File-based instruments and effects.
    if (format != "VOD" && format != "EQX")
    {
        // An absolute path may have ".caf/" in the middle, as when the instrument is a folder:
        // "/kits/Piano.caf/x" is taken here. A relative one has to end in ".caf".
        if ((isAbsoluteSpec (id) && id.containsIgnoreCase (".caf/")) || hasExtension (id, ".caf"))
            return sampleBank (api, engine, description, loadData, host, origin, error);
        if (id.startsWith ("Nam:"))
        {
            // Drops the four characters of "Nam:", so "Nam:amps/a.nam" becomes "amps/a.nam". The
            // prefix is case-sensitive, the extensions are not.
            const juce::String path = id.substring (4);
            const bool modelFile = hasExtension (path, ".nam") || hasExtension (path, ".nam.bookmark");
            if (! modelFile || ! resolveResource (path).existsAsFile())
                return nullptr;
            if (! IsAllowedResourcePath (api, path.toStdString(), "neuralampmodels", origin))
            {
                error = "The resource " + path + " lies outside the data folder and its resource folders.";
                return nullptr;
            }
            // The row and its maker get the identifier with its prefix; the bare path served only
            // the checks and the displayed file name.
            const std::string idText2 = id.toStdString();
            const BuiltInRow row { { idText2 }, false, "NAMFileProcessor", "Neural Amp", resolveResource (path).getFileName().toStdString() };
            return CreateFromBuiltInRow (row, api, idText2, loadData, engine, host, description, error);
        }
        // The format "SFZ" takes any identifier. Under another format only an absolute path
        // counts, so a relative "kits/a.sfz" goes on to the later steps.
        if (format == "SFZ" || (isAbsoluteSpec (id) && (id.containsIgnoreCase (".sfz/") || hasExtension (id, ".sfz"))))
            return sampleBank (api, engine, description, loadData, host, origin, error);
    }
    // 6.
    if (format == "LOOP")
    {
        if (! IsAllowedResourcePath (api, idText, "backingtracks", origin))
        {
            error = "The resource " + id + " lies outside the data folder and its resource folders.";
            return nullptr;
        }
        // The resolved file only gives the displayed name; the identifier is passed on as it was
        // written.
        const BuiltInRow row { { idText }, false, "BackingLoopFileProcessor", "Backing Loop", resolveResource (id).getFileName().toStdString() };
        return CreateFromBuiltInRow (row, api, idText, loadData, engine, host, description, error);
    }
    // 7.
    if (format == "Reverb")
        return fromLateRow ("Reverb", api, engine, description, loadData, host, error);
    // 8. Cabinets and generated resources.
    if (format == "Built-in")
    {
        // Each way through this block returns, so a "Built-in" description never reaches the skin
        // or external steps.
        if (id == "Cabinet")
            return cabinet ("CabinetProcessor", "Cabinet", api, engine, description, loadData, host, error);
        // The absolute test comes first because juce::File expects such a path. A relative file
        // name ends at notAvailable below.
        if (juce::File::isAbsolutePath (id) && juce::File (id).existsAsFile())
        {
            if (! IsAllowedResourcePath (api, idText, "cabinets", origin))
            {
                error = "The resource " + id + " lies outside the data folder and its resource folders.";
                return nullptr;
            }
            return cabinet ("CabinetFileProcessor", juce::File (id).getFileName().toStdString(), api, engine, description,
                            loadData, host, error);
        }
        if (isGeneratedResourceNumber (id))
        {
            const int underscore = id.indexOfChar ('_');
            const juce::String kindText = underscore < 0 ? id : id.substring (0, underscore);
            const juce::String seedText = underscore < 0 ? juce::String() : id.substring (underscore + 1);
            const juce::int64 kind = kindText.getLargeIntValue();
            const auto seed = (juce::uint64) seedText.getLargeIntValue();
            // "1_25" gives kind 1 and seed 25, a seeded cabinet; "100_7" gives the reverb. "1" has
            // no underscore and thus seed 0, and "5_7" has a kind that nothing here takes; both
            // fall through to notAvailable.
            if (kind != 0 && seed != 0)
            {
                if (kind == 1)
                    return cabinet ("CabinetSeedProcessor", "Cabinet", api, engine, description, loadData, host, error);
                if (kind == 100)
                    return fromLateRow ("Reverb", api, engine, description, loadData, host, error);
            }
        }
        // 9.
        return notAvailable (id, error);
    }
    // 10.
    if (error.isNotEmpty())
        return nullptr;
    // 11.
    if (format == "Skin")
    {
        // Has no value here; createSkin sets it before anything else.
        SkinResult outcome;
        auto processor = createSkin (api, engine, description, loadData, host, error, outcome);
        // A finished skin returns even when its processor is null, its text being in error; only
        // notASkin goes on to step 12 with the same description.
        if (outcome == SkinResult::done)
            return processor;
    }
    // 12. External plug-ins, created on the message thread.
    auto processor = createExternalOnMessageThread (api, engine, description, description, {}, loadData, host, error, {});
    // 13. Formats that refuse creation while the message thread waits are created here.
    if (processor == nullptr && error.contains ("synchronous"))
    {
        // The refusal has to be cleared before the second try: LoadPlugin takes any text in error
        // as a failure, even beside a working processor.
        error.clear();
        if (auto instance = CreateExternalInstance (engine, description, error))
            processor = std::make_unique<ExternalVSTProcessor> (api, engine, host, description, std::move (instance),
                                                                juce::String(), loadData);
    }
    // 14.
    if (processor == nullptr && error.isEmpty())
        error = "Could not load \"" + (description.name.isNotEmpty() ? description.name : id) + "\"";
    // From step 12 on, a null result comes with a message.
    return processor;
}
} // namespace strumvex
