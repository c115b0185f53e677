#pragma once
// Records that cross the module interface (ModuleAPI.h). User code modules are compiled separately
// against these definitions, so the field order and types are part of the interface: add nothing
// in the middle, remove nothing.
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/drawing/drawlist/CanvasColor.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace strumvex
{
// The build kind of the deliverable; standalone means 1.
enum PluginKind : int32_t
{
    pluginKindNone = 0,
    pluginKindStandalone = 1,
    pluginKindVST = 2,
    pluginKindVST3 = 3,
    pluginKindAudioUnit = 4,
    pluginKindAUv3 = 5
};

// The build kind of a plug-in wrapper type (0 undefined, 1 VST, 2 VST3, 3 AudioUnit, 4 AudioUnit v3,
// 5 AAX, 6 standalone, 7 Unity, 8 LV2); wrappers we do not ship as, and unknown values, give none.
inline int32_t PluginKindOfWrapperType (int32_t wrapperType)
{
    constexpr int32_t kinds[] = { pluginKindVST, pluginKindVST3, pluginKindAudioUnit, pluginKindAUv3, pluginKindNone, pluginKindStandalone };
    return wrapperType >= 1 && wrapperType <= 6 ? kinds[wrapperType - 1] : pluginKindNone;
}

struct HostInfo
{
    std::string productName; // without its version
    std::string version;
    int32_t pluginKind = pluginKindNone;
};

// One plug-in of the engine's lists as modules see it.
struct PluginListEntry
{
    std::string displayName;
    std::string fileOrIdentifier;
    std::string manufacturer;
    std::string category;
};

// Where a parameter's control is on screen in the current frame.
struct WidgetRecord
{
    int32_t host = 0;
    int32_t parameter = 0;
    int32_t parameterType = 0;
    Sprite sprite;
};

// The statements of a fragment shader's main function and a pointer the renderer hands to it.
struct ShaderEntry
{
    std::string body;
    void* data = nullptr;
};

struct CanvasSize
{
    int32_t width = 0;
    int32_t height = 0;
};

// MIDI notes.
struct TrackingRange
{
    int32_t lowest = 0;
    int32_t highest = 0;
};

// The interface's record of the current patch.
struct CurrentPatchRecord
{
    enum State : int32_t
    {
        builtInStartPatch = 1,
        newOrFilePatch = 2,
        stringSeparationPatch = 3
    };

    std::string name; // a patch name or the path of the patch file
    int32_t serialNumber = 0;
    int32_t state = newOrFilePatch;
    bool builtIn = false;
    // After the fields above, which user code modules read: the rows choice of the modules screen
    // (0 "Zoom", else the number of rows of faces; larger values from a patch file are kept as they
    // are) and the flag that hides the patch header's "Share" button.
    int32_t rows = 3;
    bool noShare = false;
};

// How a slot's module shows in the rack: the module's own appearance record, copied when it is
// installed (width in module-width units, 0 for a module drawn only as an overlay).
struct SlotAppearance
{
    float width = 0.0f;
    int32_t value = 0;
    CanvasColor colour = [] { CanvasColor c; c.a = 255; return c; }(); // opaque black, header-only
    int32_t mode = 0;
};

// The player's record of one of its 100 host slots. hostNumber, instanceId and loading are read
// by other threads while a load writes them.
struct PluginSlotRecord
{
    enum Kind : int32_t
    {
        instrument = 1,
        audioEffect = 2,
        other = 3,
        addOnModule = 4
    };

    std::atomic<int32_t> hostNumber { 0 };
    std::atomic<int32_t> instanceId { 0 }; // 0: empty; a new number for every processor loaded
    std::string loadedName;
    std::atomic<uint8_t> loading { 0 };
    uint8_t audio = 0;
    uint8_t external = 0;
    int32_t kind = other;
    SlotAppearance appearance;

    void Reset()
    {
        hostNumber.exchange (0);
        instanceId.exchange (0);
        loadedName.clear();
        loading.store (0);
        audio = 0;
        external = 0;
        kind = other;
        appearance = SlotAppearance();
    }
};

// Commands that modules queue through the module interface, by type.
enum ModuleCommandType : int32_t
{
    commandShowPluginWindow = 0,
    commandCloseAllPluginWindows = 1,
    commandClearPatch = 2,
    commandLoadPatch = 3,
    commandSavePatch = 4,
    commandSharePatch = 5,
    commandLoadPluginOrResource = 6,
    commandMovePlugin = 7,
    commandBrowseResource = 8,
    // Saves the patch (asking for a file) and, once it was written, loads the patch named by the
    // argument (a name, a path or a step "+1", "-1"); a save that is cancelled or fails loads nothing.
    commandSaveThenLoadPatch = 9
};
} // namespace strumvex
