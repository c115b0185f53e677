#pragma once
// The host processor around one module: a built-in module (OstinelModule) or the module of a user code
// library. It forwards the slot operations to the module; drawing and the hand-over of processed frames
// for display are kept apart by the draw lock, which the audio thread only ever tries (a busy lock
// skips that block's display hand-over). VSTHostProcessor.h gives the threads of every operation.
//
// User code libraries load only from the data folder's "Modules" folder; a library elsewhere, or one
// that cannot be loaded or gives no module, leaves an empty module host that passes frames through,
// and GetCodeModuleMessage tells the user why.
#include "modules/framework/hosting/ScriptedProcessor.h"

#include <juce_core/juce_core.h>

#include <string>

namespace strumvex
{
class OstinelModule;

// The data folder's folder of user code libraries.
inline constexpr const char* kUserModulesFolder = "Modules";

class ModuleHostProcessor : public ScriptedProcessor
{
public:
    ModuleHostProcessor (ModuleAPI& hostApi, juce::String name, juce::String description, PluginHostID host);
    ModuleHostProcessor (ModuleAPI& hostApi, const juce::String& name, PluginHostID host);
    // A user code module from the library at libraryPath (absolute, or relative to the modules folder).
    // The processor is named after the library's file name.
    ModuleHostProcessor (ModuleAPI& hostApi, const std::string& libraryPath, const std::string& sameLibraryPath,
                         PluginHostID host, const LoadData* load);
    ~ModuleHostProcessor() override;

    // Built-in processors create their module with GetModuleAPI() and hand it over here (owned).
    void SetModule (OstinelModule* builtInModule);
    QuillmarModule* GetModule() const { return module; }

    std::string LoadResource (const void* resource) override;
    void Stop() override;
    bool SetState (const void* data, size_t size) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool NeedsStringAudio() override;
    bool AcceptsStringAudio() override;
    bool AcceptsDeepBuffer() override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    int Reserved37() override;
    void RefreshFace() override;
    void DrawModule (const Sprite& face, const Sprite& overlay, MouseState& mouse, KeyState& keys,
                     RenderComponentInterface* render) override;
    Apperance GetApperance (int unused, int perColumn) override;
    bool Prepare (int sampleRate, int blockSize) override;
    bool OpensModuleView (bool b) override;
    int GetModuleKind() override;

    // Why a user code library gave no module; empty when it did, and for built-in modules.
    const std::string& GetCodeModuleMessage() const { return codeModuleMessage; }
    // The title of the module face for a processor name.
    static std::string FaceTitle (const std::string& name);

protected:
    juce::CriticalSection drawLock;
    int32_t lastFocusParameter = -1;

private:
    void loadCodeModule (ModuleAPI& hostApi, const std::string& libraryPath, const LoadData* load);

    OstinelModule* builtIn = nullptr; // the module again when it is a built-in one (for its textures)
    std::string codeModuleMessage;
};

// A short name for a resource or module name: markers (".bookmark", "Cabinet:", "Reverb:", "Nam:",
// "Backing:") and folders dropped, cut before the first '.', long names shortened to "... " and the last
// 26 characters.
std::string ShortDisplayName (const std::string& text);

// The library file for a user code module path, when it lies inside the user modules folder; an
// invalid file otherwise.
juce::File ResolveUserModuleLibrary (const std::string& path);
} // namespace strumvex
