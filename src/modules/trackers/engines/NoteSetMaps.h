#pragma once
// Note sets (a few fractional MIDI pitches) and the two small ordered maps the bowed-string stage keeps
// them in: candidate sets with their scores, and the path entries of one block (predecessor set and
// cumulative path value). Fixed storage: nothing here allocates, so the tracker worker can copy maps
// from block to block freely.
//
// Keys are ordered by the sum of their pitches, then by their pitches in ascending order, so only
// equal sets (the same pitches in any order) share a key; inserting an equal set keeps the stored key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace strumvex
{
struct NoteSet
{
    static constexpr int kCapacity = 6;

    int32_t count = 0;
    std::array<float, kCapacity> pitches {};

    NoteSet() = default;
    NoteSet (std::initializer_list<float> values);

    bool Empty() const { return count == 0; }
    float Sum() const;
    // Appends when there is room.
    void Add (float pitch);
};

// < by sum, then by the sorted pitches (a shorter prefix first).
bool KeyLess (const NoteSet& a, const NoteSet& b);
bool SameKey (const NoteSet& a, const NoteSet& b);

template <typename Value, int Capacity>
class NoteSetMap
{
public:
    struct Entry
    {
        NoteSet key;
        Value value;
    };

    int Size() const { return size; }
    bool Empty() const { return size == 0; }
    void Clear() { size = 0; }
    const Entry& operator[] (int i) const { return entries[(std::size_t) i]; }
    Entry& operator[] (int i) { return entries[(std::size_t) i]; }
    const Entry* begin() const { return entries.data(); }
    const Entry* end() const { return entries.data() + size; }

    // Inserts or, for a set equal to a stored key, replaces only the value. False when full.
    bool Insert (const NoteSet& key, const Value& value)
    {
        int at = 0;
        while (at < size && KeyLess (entries[(std::size_t) at].key, key))
            ++at;
        if (at < size && SameKey (entries[(std::size_t) at].key, key))
        {
            entries[(std::size_t) at].value = value;
            return true;
        }
        if (size >= Capacity)
            return false;
        for (int i = size; i > at; --i)
            entries[(std::size_t) i] = entries[(std::size_t) i - 1];
        entries[(std::size_t) at] = { key, value };
        ++size;
        return true;
    }
    void RemoveAt (int index)
    {
        for (int i = index; i + 1 < size; ++i)
            entries[(std::size_t) i] = entries[(std::size_t) i + 1];
        --size;
    }

private:
    std::array<Entry, Capacity> entries {};
    int size = 0;
};

struct PathStep
{
    NoteSet predecessor;
    float value = 0.0f;
};

// A block's candidate map holds at most 13 sets (the empty set, at most four more from the previous
// path, two singles and six pairs); the room is generous.
inline constexpr int kNoteSetMapCapacity = 32;
using NoteSetScoreMap = NoteSetMap<float, kNoteSetMapCapacity>;
using NoteSetPathMap = NoteSetMap<PathStep, kNoteSetMapCapacity>;
} // namespace strumvex
