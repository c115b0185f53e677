#pragma once
// The program-wide lists of the user's resource files (sample instruments, amp models, impulse
// responses, backing tracks, tunings, scripts) that the plug-in selector offers. The resource
// discovery thread fills them in the background, one pass at a time; the selector reads them on the
// drawing thread. Each list is replaced whole and read as a snapshot, so a reader never sees a list
// while it is being replaced.
#include "modules/framework/hosting/AtomicSharedPtr.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class ModuleAPI;

class DiscoveredResourceLists
{
public:
    enum List
    {
        LuaScriptFiles,
        SfzInstrumentFiles,
        OpenSamplerInstrumentFiles,
        NeuralAmpModelFiles,
        CabinetImpulseFiles,
        ReverbImpulseFiles,
        BackingTrackFiles,
        TuningFiles,
        listCount
    };
    using Files = std::vector<std::string>; // absolute paths

    // The folders a pass walks: the data folder's "Lua" and the resource locations by name.
    struct Folders
    {
        std::string lua, samplebanks, neuralampmodels, cabinets, reverbs, backingtracks, tunings;
    };

    DiscoveredResourceLists();

    /** The list as the last pass that reached it left it; never null. */
    std::shared_ptr<const Files> Get (List list) const;
    /** Replaces a list's content as a whole (the discovery thread). */
    void Replace (List list, Files files);
    bool IsRunning() const { return running.load(); }

    /** One discovery pass. After the "Lua" list, a list is skipped once stopRequested answers true or
        more than 2 seconds have passed on the clock (seconds) since the pass began; a skipped list keeps
        what it held. A stop request also ends a folder walk between two entries, and the list it was
        filling keeps what it held. A folder that does not exist gives an empty list. */
    void RunPass (const Folders& folders, const std::function<double()>& clock,
                  const std::function<bool()>& stopRequested);

    /** The folders the module API names: its resource locations and the data folder's "Lua". */
    static Folders FoldersOf (ModuleAPI& api);

    /** Every file below folder matching the patterns (";"-separated), recursively, following symbolic
        links without cycles, in the order of the walk. Empty when the folder does not exist. */
    static Files Walk (const std::string& folder, const std::string& patterns);
    /** The same walk appending to files, asking stopRequested before each entry: false when it
        answered true (files then holds only part of the folder). */
    static bool Walk (const std::string& folder, const std::string& patterns,
                      const std::function<bool()>& stopRequested, Files& files);

    /** The program's lists. */
    static DiscoveredResourceLists& Shared();

private:
    std::array<AtomicSharedPtr<const Files>, listCount> lists;
    std::atomic<bool> running { false };
};
} // namespace strumvex
