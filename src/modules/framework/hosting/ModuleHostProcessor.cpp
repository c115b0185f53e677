/*
 * Wraps one module, either a built-in object handed over through SetModule or one created by a
 * function in a user library, and passes the host's calls on to it. When the library constructor
 * cannot get a module, the pointer stays null, and the forwarding methods test for that and return
 * a neutral answer. Process runs the audio first and then offers the result for display, while
 * RefreshFace and DrawModule hold the draw lock throughout. DrawModule redraws a parameter texture
 * only when its value or focus changed, or when a full redraw is asked for. The free functions
 * turn resource names into titles and confine library paths to one folder.
 */
#include "modules/framework/hosting/ModuleHostProcessor.h"

#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace strumvex
{
namespace
{
bool startsWithIgnoringCase (const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower ((unsigned char) text[i]) != std::tolower ((unsigned char) prefix[i]))
            return false;
    return true;
}

bool endsWithIgnoringCase (const std::string& text, const std::string& suffix)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && startsWithIgnoringCase (text.substr (text.size() - suffix.size()), suffix);
}

// A drive letter and colon, a leading backslash, or a leading slash.
bool isAbsolutePath (const std::string& text)
{
    if (text.size() >= 2 && std::isalpha ((unsigned char) text[0]) && text[1] == ':')
        return true;
    return ! text.empty() && (text[0] == '\\' || text[0] == '/');
}

std::string fileNameOf (const std::string& path)
{
    const auto slash = path.find_last_of ("\\/");
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

std::string withoutExtension (const std::string& fileName)
{
    // Only the last dot counts, so "Amp.v2.dll" becomes "Amp.v2".
    const auto dot = fileName.find_last_of ('.');
    return dot == std::string::npos ? fileName : fileName.substr (0, dot);
}
} // namespace

// Peels one layer per pass until nothing matches, since removing one can expose another.
// "Cabinet:Rock/Amp.v2.bookmark" loses ".bookmark", then "Cabinet:", then "Rock/", and the cut at
// the first dot leaves "Amp". Each pass that continues has shortened the text, so the loop ends.
std::string ShortDisplayName (const std::string& input)
{
    static const char* const markers[] = { "Cabinet:", "Reverb:", "Nam:", "Backing:" };
    std::string text = input;
    for (;;)
    {
        if (endsWithIgnoringCase (text, ".bookmark"))
        {
            // 9 is the length of ".bookmark"; change both together.
            text.resize (text.size() - 9);
            continue;
        }
        bool dropped = false;
        for (const char* marker : markers)
        {
            if (startsWithIgnoringCase (text, marker))
            {
                text.erase (0, std::char_traits<char>::length (marker));
                dropped = true;
                break;
            }
        }
        if (dropped)
            continue;
        const auto slash = text.find ('/');
        if (slash != std::string::npos)
        {
            text.erase (0, slash + 1);
            continue;
        }
        break;
    }
    const auto dot = text.find ('.');
    if (dot != std::string::npos)
        text.resize (dot);
    // A 40-character name becomes the 4 characters "... " plus its last 26, so the result is never
    // longer than 30.
    if (text.size() > 30)
        text = "... " + text.substr (text.size() - 26);
    return text;
}

juce::File ResolveUserModuleLibrary (const std::string& path)
{
    namespace fs = std::filesystem;
    if (path.empty())
        return {};
    const juce::File folder = GetAppDataFolderFile (kUserModulesFolder);
    if (folder == juce::File())
        return {};
    const fs::path base (folder.getFullPathName().toStdString());
    fs::path candidate;
    // A relative path is taken from the modules folder and an absolute one as it stands; both
    // still have to pass the containment test below.
    if (IsContainedRelativePath (path))
        candidate = base / fs::path (path);
    else if (fs::path (path).is_absolute())
        candidate = fs::path (path);
    else
        return {};

    // Compare real locations, so that ".." segments and links cannot lead out of the folder.
    std::error_code error;
    const fs::path realBase = fs::weakly_canonical (base, error);
    if (error)
        return {};
    const fs::path realCandidate = fs::weakly_canonical (candidate, error);
    if (error)
        return {};
    // The relative path is empty when the two have no common root, "." when the candidate is the
    // folder itself, and starts with ".." when it lies outside: from /data/Modules to
    // /data/Other/x.dll it is ../Other/x.dll. The empty test must stay first, because begin() may
    // not be dereferenced on an empty path.
    const fs::path relative = realCandidate.lexically_relative (realBase);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return {};
    return juce::File (ToJuceString (realCandidate.string()));
}

std::string ModuleHostProcessor::FaceTitle (const std::string& name)
{
    // Absolute paths bypass ShortDisplayName, which would cut at the first dot:
    // "C:\Mods\Amp.v2.dll" gives "Amp.v2" here.
    if (isAbsolutePath (name))
        return withoutExtension (fileNameOf (name));
    const std::string shortName = ShortDisplayName (name);
    // Dropping a marker can uncover an absolute path, as in "Nam:C:\x\Amp.nam", so the test is
    // repeated on the short name and the title becomes "Amp".
    return isAbsolutePath (shortName) ? withoutExtension (fileNameOf (shortName)) : shortName;
}

ModuleHostProcessor::ModuleHostProcessor (ModuleAPI& hostApi, juce::String processorName, juce::String processorDescription,
                                          PluginHostID host)
    : ScriptedProcessor (hostApi, std::move (processorName), std::move (processorDescription), host)
{
    // The other constructors delegate to this one, so labels 0 to 9 are reset whichever way the
    // processor is made.
    for (int label = 0; label < 10; ++label)
        hostApi.SetModuleLabel (host, label, {});
}

ModuleHostProcessor::ModuleHostProcessor (ModuleAPI& hostApi, const juce::String& processorName, PluginHostID host)
    : ModuleHostProcessor (hostApi, processorName, processorName, host)
{
}

ModuleHostProcessor::ModuleHostProcessor (ModuleAPI& hostApi, const std::string& libraryPath, const std::string&,
                                          PluginHostID host, const LoadData* load)
    : ModuleHostProcessor (hostApi, ToJuceString (fileNameOf (libraryPath)), "description", host)
{
    loadCodeModule (hostApi, libraryPath, load);
}

void ModuleHostProcessor::loadCodeModule (ModuleAPI& hostApi, const std::string& libraryPath, const LoadData* load)
{
    const std::string fileName = fileNameOf (libraryPath);
    // Failures do not throw: the message is kept for GetCodeModuleMessage and logged, and the
    // processor stays usable without a module.
    const auto fail = [&] (std::string message) {
        codeModuleMessage = std::move (message);
        hostApi.Log (codeModuleMessage, true);
    };

    // A patch names the library, and loading a library runs its code: only the user's own modules
    // folder is trusted.
    const juce::File file = ResolveUserModuleLibrary (libraryPath);
    if (file == juce::File())
    {
        fail ("Code modules load only from the " + std::string (kUserModulesFolder) + " folder: " + fileName);
        return;
    }
    // The library object is kept as a member because the module's code lives in it and must stay
    // loaded as long as the module exists.
    library = std::make_unique<juce::DynamicLibrary>();
    if (! library->open (file.getFullPathName()))
    {
        fail ("Could not load code module: " + fileName);
        return;
    }
    // getFunction gives null for a name the library does not export, so a missing create function
    // ends in the same failure as one that returns no module.
    createEntry = reinterpret_cast<CreateQuillmarModuleFunction> (library->getFunction ("CreateQuillmarModule"));
    destroyEntry = reinterpret_cast<DestroyQuillmarModuleFunction> (library->getFunction ("DestroyQuillmarModule"));
    if (createEntry != nullptr)
        module = createEntry (&moduleApi, load);
    if (module == nullptr)
        fail ("Could not load code module: " + fileName);
}

ModuleHostProcessor::~ModuleHostProcessor()
{
    // A built-in module may run threads that call its analysis: they end before the module does.
    if (builtIn != nullptr)
        builtIn->Stop();
    // A library's module goes back through the library's own function, which knows how it was
    // allocated. A built-in module has no such function and is deleted here.
    if (destroyEntry != nullptr)
        destroyEntry (module);
    else
        delete module;
    module = nullptr;
    builtIn = nullptr;
}

void ModuleHostProcessor::SetModule (OstinelModule* builtInModule)
{
    // Both pointers name the same object. Ownership goes with module; builtIn is a second view of
    // it and must not be deleted separately.
    module = builtInModule;
    builtIn = builtInModule;
}

std::string ModuleHostProcessor::LoadResource (const void* resource)
{
    return module != nullptr ? module->LoadResource (resource) : std::string ("Invalid resource loaded");
}

void ModuleHostProcessor::Stop()
{
    if (module != nullptr)
        module->Stop();
}

bool ModuleHostProcessor::SetState (const void* data, size_t size)
{
    return module != nullptr && module->LoadBinary (data, size);
}

bool ModuleHostProcessor::Save (ByteBuffer& text, FileTree* patchFolder)
{
    return module != nullptr && module->Save (text, patchFolder);
}

bool ModuleHostProcessor::Load (const LoadData& data)
{
    return module != nullptr && module->Load (data);
}

bool ModuleHostProcessor::NeedsStringAudio() { return module != nullptr && module->NeedsStringAudio(); }
bool ModuleHostProcessor::AcceptsStringAudio() { return module != nullptr && module->AcceptsStringAudio(); }
bool ModuleHostProcessor::AcceptsDeepBuffer() { return module != nullptr && module->AcceptsDeepBuffer(); }

OstinelFrame* ModuleHostProcessor::ProcessFrame (OstinelFrame* in)
{
    // Without a module this gives null, unlike Process, which hands the incoming frame back.
    return module != nullptr ? module->ProcessFrame (in) : nullptr;
}

OstinelFrame* ModuleHostProcessor::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    if (module == nullptr)
        return frame;
    if (frame == nullptr)
        return nullptr;
    // The audio work runs outside the draw lock, so a slow drawing pass cannot hold it up.
    OstinelFrame* out = module->ProcessAudio (bus, frame, chainStatus);
    // Never wait for drawing here: when the face is being drawn this block is not shown.
    if (out != nullptr && drawLock.tryEnter())
    {
        module->ObserveFrame (out);
        drawLock.exit();
    }
    return out;
}

int ModuleHostProcessor::Reserved37()
{
    return module != nullptr ? module->Reserved25() : 0;
}

void ModuleHostProcessor::RefreshFace()
{
    const juce::ScopedLock lock (drawLock);
    if (module == nullptr)
        return;
    // Stale copies differ from the live values in the base class's redraw check, so the next
    // DrawModule repaints those parameter textures to match the new face.
    if (builtIn != nullptr)
        builtIn->MarkLocalCopiesStale();
    module->RenderFace (FaceTitle (name.toStdString()));
}

void ModuleHostProcessor::DrawModule (const Sprite& face, const Sprite& overlay, MouseState& mouse, KeyState& keys,
                                      RenderComponentInterface* render)
{
    const juce::ScopedLock lock (drawLock);
    // A true result from DrawCustom ends the pass here, leaving the draw records, textures and
    // remembered focus untouched.
    if (module == nullptr || module->DrawCustom (face, mouse, keys))
        return;
    moduleApi.ClearDrawRecords();
    module->DrawOverlay (overlay, mouse, render);
    module->DrawWithKeys (face, mouse, keys, render);

    int32_t focusHost = 0, focused = -1;
    moduleApi.GetFocusParameter (focusHost, focused);
    // Focus on another host's parameter counts as none; -1 matches no texture index.
    if (focusHost != moduleApi.GetHost())
        focused = -1;

    // Parameter textures belong to built-in modules; a user code module draws everything itself.
    if (builtIn != nullptr)
    {
        ModulationDesc* row = moduleApi.GetRenderModulations (moduleApi.GetHost());
        const int mode = render != nullptr ? render->GetRedrawMode() : 0;
        for (int i = 0; i < OstinelModule::kNumParameterTextures; ++i)
        {
            // True for the texture that lost the focus and the one that gained it: when it moves
            // from 3 to 5, just 3 and 5 are repainted for that reason.
            const bool focusMoved = (focused == i) != (lastFocusParameter == i);
            if (mode != 1 && ! builtIn->ParameterNeedsRedraw (i) && ! focusMoved)
                continue;
            Texture* texture = builtIn->GetParameterTexture (i);
            if (texture == nullptr)
                continue;
            texture->Clear();
            builtIn->RenderParameterTexture (i, texture, i == focused);
            // Remembering what was drawn keeps the texture from being repainted next frame. It has
            // to follow the redraw check, which compares against the old copy.
            if (row != nullptr)
                builtIn->LocalCopy (i) = row[i];
        }
    }
    // Updated only after the loop, which needs the previous focus to detect a move.
    lastFocusParameter = focused;
}

ModuleHostProcessor::Apperance ModuleHostProcessor::GetApperance (int, int)
{
    if (module != nullptr)
        return module->GetApperance();
    Apperance none;
    // An empty host takes up no width.
    none.width = 0.0f;
    return none;
}

bool ModuleHostProcessor::Prepare (int sampleRate, int blockSize)
{
    if (module != nullptr)
        module->Prepare (false, sampleRate, blockSize);
    // Marking happens without a module too, so an empty host also goes through preparation.
    return MarkPrepared();
}

bool ModuleHostProcessor::OpensModuleView (bool b)
{
    return module != nullptr ? module->OpensModuleView (b) : ! b;
}

int ModuleHostProcessor::GetModuleKind()
{
    // The built-in test comes first because only OstinelModule offers GetKind; an empty host
    // answers 1.
    if (builtIn != nullptr)
        return builtIn->GetKind();
    // A user code module's kind is not part of its interface: it is hosted like most modules.
    return module != nullptr ? (int) OstinelModule::kindOther : 1;
}
} // namespace strumvex
