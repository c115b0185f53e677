/*
 * Keeps a flat table of modulation descriptors that may point at one another, and guards it
 * against loops. Connect, Disconnect and SetModulation hand a descriptor to StoreLocked, which
 * walks the table as if that descriptor were already in place and writes it only when no walk
 * meets a repeat. Fill and ClearHost write without that walk. The PublishTo methods copy the
 * result into a second table of equal size, moving links so that the copy points into itself. The
 * public methods that search, store or publish hold the mutex, which also protects the shared
 * visited list.
 */
#include "modules/framework/modulation/ModulationTables.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace strumvex
{
namespace
{
// The walk of ModulationDesc::IsAcyclic, reading candidate's fields wherever it reaches target: the
// check of a store is made before the store, instead of storing, checking and putting the old entry back.
bool Walk (const ModulationDesc* d, std::vector<const ModulationDesc*>& visited, const ModulationDesc* target,
           const ModulationDesc* candidate)
{
    if (d == nullptr)
        return true;
    // Nothing is taken out of visited on the way back, so a descriptor met twice in one walk ends
    // it, whether through a loop or through two branches that share it.
    if (std::find (visited.begin(), visited.end(), d) != visited.end())
        return false;
    visited.push_back (d);
    // With a null target this never matches, since d is not null here, so a null candidate is not
    // dereferenced.
    const ModulationDesc& fields = d == target ? *candidate : *d;
    for (const ModulationDesc* input : { fields.scaleInput, fields.lowInput, fields.highInput, fields.curveInput })
        if (input != nullptr && ! Walk (input, visited, target, candidate))
            return false;
    // source counts only for a cable; for other kinds the walk ignores whatever it holds.
    if (fields.kind == ModulationDesc::SOURCED)
        return Walk (fields.source, visited, target, candidate);
    return true;
}
} // namespace

ModulationTables::ModulationTables() : table (std::make_unique<ModulationDesc[]> (kNumEntries))
{
    std::fill_n (table.get(), kNumEntries, ModulationDesc::Generic (ModulationDesc::ZERO));
    // Clearing a vector keeps its capacity, so walks of up to 64 descriptors do not allocate
    // during a check.
    visited.reserve (64);
}

bool ModulationTables::InTable (int32_t host, int32_t parameter)
{
    return host >= 0 && host < kNumHosts && parameter >= 0 && parameter < kNumParameters;
}

ModulationDesc* ModulationTables::GetRow (PluginHostID host)
{
    return host >= 0 && host < kNumHosts ? &Entry (host, 0) : nullptr;
}

const ModulationDesc* ModulationTables::GetRow (PluginHostID host) const
{
    return host >= 0 && host < kNumHosts ? &Entry (host, 0) : nullptr;
}

bool ModulationTables::AcyclicWith (const ModulationDesc* target, const ModulationDesc* candidate) const
{
    // Each entry starts a walk of its own, and visited is emptied in between because separate
    // trees may share a source. The caller holds the mutex.
    for (int i = 0; i < kNumEntries; ++i)
    {
        visited.clear();
        if (! Walk (&table[(size_t) i], visited, target, candidate))
            return false;
    }
    return true;
}

bool ModulationTables::IsModulationAcyclicAll() const
{
    std::lock_guard lock (mutex);
    return AcyclicWith (nullptr, nullptr);
}

// Expects the mutex to be held and both numbers to be in range; Entry checks neither.
bool ModulationTables::StoreLocked (int32_t host, int32_t parameter, const ModulationDesc& desc)
{
    const ModulationDesc candidate = desc; // desc may be an entry of this very table
    ModulationDesc& entry = Entry (host, parameter);
    if (! AcyclicWith (&entry, &candidate))
        return false;
    entry = candidate;
    return true;
}

bool ModulationTables::SetModulation (int32_t host, int32_t parameter, const ModulationDesc& desc)
{
    if (! InTable (host, parameter))
        return false;
    std::lock_guard lock (mutex);
    return StoreLocked (host, parameter, desc);
}

bool ModulationTables::Connect (int32_t a, int32_t b, int32_t c, int32_t d)
{
    // Normally (c, d) follows (a, b). With c = 32 the roles swap: Connect (5, 3, 32, 7) makes
    // entry (5, 3) follow (32, 7).
    int32_t sourceHost = a, sourceParameter = b, targetHost = c, targetParameter = d;
    if (c == kMidiControlHost)
    {
        // (a, b) follows parameter d of the MIDI control slot.
        sourceHost = kMidiControlHost;
        sourceParameter = d;
        targetHost = a;
        targetParameter = b;
    }
    else if (a == kMixerHost && c == kMixerHost && d > 3)
    {
        return false; // a mixer parameter above 3 never follows another mixer parameter
    }
    if (! InTable (sourceHost, sourceParameter) || ! InTable (targetHost, targetParameter))
        return false;

    std::lock_guard lock (mutex);
    ModulationDesc cable = ModulationDesc::Generic (ModulationDesc::SOURCED);
    cable.source = &Entry (sourceHost, sourceParameter);
    cable.sourceHost = sourceHost;
    cable.sourceParameter = sourceParameter;
    // A cable onto itself is refused here: for (5, 3) to (5, 3) the walk from entry 503 follows
    // source back to 503, finds it in visited and returns false.
    return StoreLocked (targetHost, targetParameter, cable);
}

void ModulationTables::Disconnect (PluginHostID host, int32_t parameter, int32_t kind)
{
    if (host == 0 || ! InTable (host, parameter))
        return;
    std::lock_guard lock (mutex);
    const ModulationDesc& entry = Entry (host, parameter);
    if (entry.kind != ModulationDesc::SOURCED)
        return;

    // The plain descriptor keeps the level the parameter had.
    const float value = (float) entry.Value();
    // Clamps to 0..1: 1.7 becomes 1 and -0.2 becomes 0. A NaN fails the comparison and also
    // becomes 0.
    const float v = value >= 0.0f ? std::min (value, 1.0f) : 0.0f;
    // The kind decides which field carries the level: attackTime for 26, low for 27, scale and
    // high for the others. CONTROLLER takes none and keeps its generic defaults.
    ModulationDesc released = ModulationDesc::Generic (kind);
    if (kind == 26)
        released.attackTime = v;
    else if (kind == 27)
        released.low = v;
    else if (kind != ModulationDesc::CONTROLLER)
    {
        released.scale = v;
        released.high = v;
    }
    // The level had to be read before this, because the store overwrites the entry it was
    // evaluated from.
    StoreLocked (host, parameter, released);
}

// Compares addresses one by one because source may point outside this table, where subtracting
// pointers would be undefined. A source that matches nothing in the searched range gives a default
// position.
ModulationSourcePosition ModulationTables::FindModulationSource (const ModulationDesc& d) const
{
    if (d.kind != ModulationDesc::SOURCED)
        return {};
    std::lock_guard lock (mutex);
    for (int h = 1; h < kNumHosts; ++h)
        for (int p = 0; p < kSearchedParameters; ++p)
            if (&Entry (h, p) == d.source)
                return { h, p };
    return {};
}

// Here the search limits apply to the entries holding the cables, not to p: a cable stored in host
// 0 or in parameter 20 and up is not counted. p is only compared, not dereferenced.
bool ModulationTables::IsModulationSource (const ModulationDesc* p) const
{
    std::lock_guard lock (mutex);
    for (int h = 1; h < kNumHosts; ++h)
        for (int q = 0; q < kSearchedParameters; ++q)
        {
            const ModulationDesc& e = Entry (h, q);
            if (e.kind == ModulationDesc::SOURCED && e.source == p)
                return true;
        }
    return false;
}

void ModulationTables::CopyTable (const ModulationDesc* from, ModulationDesc* to)
{
    for (int i = 0; i < kNumEntries; ++i)
        to[i] = RepointedCopy (from[i], from, to);
}

void ModulationTables::CopyHost (const ModulationDesc* from, ModulationDesc* to, int32_t host)
{
    if (host < 0 || host >= kNumHosts)
        return;
    // from and to are the starts of whole tables, not of rows: host 5 covers entries 500 to 599,
    // and its links may lead into any other row.
    for (int i = host * kNumParameters; i < (host + 1) * kNumParameters; ++i)
        to[i] = RepointedCopy (from[i], from, to);
}

ModulationDesc ModulationTables::RepointedCopy (const ModulationDesc& d, const ModulationDesc* from, ModulationDesc* to)
{
    const ModulationDesc* end = from + kNumEntries;
    // std::less and std::greater_equal order even pointers to unrelated objects, which the plain
    // operators do not promise. A link to from + 503 becomes to + 503.
    auto repoint = [&] (ModulationDesc*& link) {
        if (link != nullptr && std::greater_equal<const ModulationDesc*>() (link, from)
            && std::less<const ModulationDesc*>() (link, end))
            link = to + (link - from);
    };
    ModulationDesc copy = d;
    repoint (copy.source);
    repoint (copy.scaleInput);
    repoint (copy.lowInput);
    repoint (copy.highInput);
    repoint (copy.curveInput);
    return copy;
}

void ModulationTables::PublishTo (ModulationDesc* processing) const
{
    std::lock_guard lock (mutex);
    CopyTable (table.get(), processing);
}

void ModulationTables::PublishTo (ModulationDesc* processing, bool* changedHosts) const
{
    std::lock_guard lock (mutex);
    for (int i = 0; i < kNumEntries; ++i)
    {
        // Links are moved before the comparison; a cable's unmoved source points into this table
        // and would differ from the published one every time.
        const ModulationDesc copy = RepointedCopy (table[(size_t) i], table.get(), processing);
        // Byte-wise: a difference in padding only costs the host a needless copy.
        if (std::memcmp (&copy, &processing[i], sizeof (ModulationDesc)) != 0) // NOLINT(bugprone-suspicious-memory-comparison)
        {
            processing[i] = copy;
            // Entry 503 belongs to host 503 / 100 = 5.
            changedHosts[i / kNumParameters] = true;
        }
    }
}

void ModulationTables::Fill (const ModulationDesc& d)
{
    std::lock_guard lock (mutex);
    std::fill_n (table.get(), kNumEntries, d);
}

void ModulationTables::ClearHost (int32_t host, const ModulationDesc& plain)
{
    if (host < 0 || host >= kNumHosts)
        return;
    std::lock_guard lock (mutex);
    const ModulationDesc* rowBegin = &Entry (host, 0);
    const ModulationDesc* rowEnd = rowBegin + kNumParameters;
    std::fill_n (&Entry (host, 0), kNumParameters, plain);
    // A plain descriptor in place of a cable can never close a cycle, so no check is needed.
    for (int i = 0; i < kNumEntries; ++i)
    {
        // The whole cable is replaced, not just its source, so no cable is left following the
        // emptied row.
        ModulationDesc& d = table[(size_t) i];
        if (d.kind == ModulationDesc::SOURCED && std::greater_equal<const ModulationDesc*>() (d.source, rowBegin)
            && std::less<const ModulationDesc*>() (d.source, rowEnd))
            d = plain;
    }
}
} // namespace strumvex
