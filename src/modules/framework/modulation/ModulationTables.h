#pragma once
// The drawing table of modulation descriptors: 100 hosts x 100 parameters, in which cables point from
// one entry to another. Every change made through here goes through one checked store that refuses a
// change which would make a descriptor tree cyclic, so evaluation can never loop.
//
// Threads: cables are made, found and removed on the thread that draws the interface, on the message
// thread and on patch-loading command threads, never on the audio thread. One mutex keeps a store and its
// check apart from every other store, search and publication; the audio thread never takes it (it reads
// the processing copy that PublishTo writes). A store never leaves a cyclic tree in the table, not even
// for the duration of its check, so threads that read rows without the mutex (module drawing) cannot
// be caught in a loop.
#include "modules/framework/modulation/ModulationCables.h"

#include <memory>
#include <mutex>
#include <vector>

namespace strumvex
{
class ModulationTables : public ModulationCables
{
public:
    static constexpr int kNumHosts = 100;
    static constexpr int kNumParameters = 100;
    static constexpr int kNumEntries = kNumHosts * kNumParameters;
    static constexpr int kMixerHost = 26;
    static constexpr int kMidiControlHost = 32;
    // Cable sources are looked for in the first 20 parameters of hosts 1 to 99.
    static constexpr int kSearchedParameters = 20;

    // Every entry starts as a plain descriptor with the generic defaults.
    ModulationTables();

    // The host's row of 100 descriptors; null for a host outside 0..99. Writes into the row bypass the
    // cycle check: use them only for plain values and sources without inputs into the table.
    ModulationDesc* GetRow (PluginHostID host);
    const ModulationDesc* GetRow (PluginHostID host) const;

    // The checked store: false (the entry keeps what it held) when host or parameter lie outside 0..99
    // or when the store would make a tree cyclic.
    bool SetModulation (int32_t host, int32_t parameter, const ModulationDesc& desc);
    bool IsModulationAcyclicAll() const;

    // Copies the whole table into processing (kNumEntries descriptors), re-pointing every link into this
    // table onto the same entry there; links to descriptors owned elsewhere stay as they are.
    void PublishTo (ModulationDesc* processing) const;
    // The same publication into a table that holds an earlier one: writes only the entries that
    // differ and sets changedHosts[host] (kNumHosts flags, never cleared here) for each host row written.
    void PublishTo (ModulationDesc* processing, bool* changedHosts) const;
    // The same copy between two plain tables of kNumEntries descriptors. Allocates nothing and takes no
    // lock: the caller keeps both tables from being written meanwhile.
    static void CopyTable (const ModulationDesc* from, ModulationDesc* to);
    // The same for one host's row (nothing for a host outside 0..99).
    static void CopyHost (const ModulationDesc* from, ModulationDesc* to, int32_t host);

    // Every entry becomes a copy of d (which must hold no links).
    void Fill (const ModulationDesc& d);
    // Empties a host's row: every entry of the row, and every cable anywhere in the table whose source
    // lies in the row, becomes a copy of plain (which must hold no links). One store under the mutex, so
    // no publication sees half of it.
    void ClearHost (int32_t host, const ModulationDesc& plain);

    ModulationSourcePosition FindModulationSource (const ModulationDesc& d) const override;
    bool IsModulationSource (const ModulationDesc* p) const override;
    void Disconnect (PluginHostID host, int32_t parameter, int32_t kind) override;
    bool Connect (int32_t a, int32_t b, int32_t c, int32_t d) override;
    bool IsModulationAcyclic() const override { return IsModulationAcyclicAll(); }

private:
    static bool InTable (int32_t host, int32_t parameter);
    // d as an entry of table to, where it was an entry of table from: a link into from is moved onto
    // the same entry of to.
    static ModulationDesc RepointedCopy (const ModulationDesc& d, const ModulationDesc* from, ModulationDesc* to);
    ModulationDesc& Entry (int32_t host, int32_t parameter) { return table[(size_t) (host * kNumParameters + parameter)]; }
    const ModulationDesc& Entry (int32_t host, int32_t parameter) const
    {
        return table[(size_t) (host * kNumParameters + parameter)];
    }
    bool StoreLocked (int32_t host, int32_t parameter, const ModulationDesc& desc);
    // The whole-table check as it would come out with candidate stored at target (null: as it is).
    bool AcyclicWith (const ModulationDesc* target, const ModulationDesc* candidate) const;

    std::unique_ptr<ModulationDesc[]> table;
    mutable std::mutex mutex;
    mutable std::vector<const ModulationDesc*> visited; // reused by every check, under the mutex
};
} // namespace strumvex
