/*
 * Insertion-sorts the input into at most six distinct rising notes, then recursively tries each
 * rising choice of strings and keeps the cheapest in out. The sort has to come first, because
 * place only ever moves to higher strings for later notes.
 */
#include "recognition/StringAssignment.h"

#include <algorithm>
#include <limits>

namespace strumvex
{
namespace
{
constexpr int openNotes[6] = { 40, 45, 50, 55, 59, 64 };

int costOn (int note, int string)
{
    // A note below the open one is charged six extra steps: 39 on string 0 gives 39 - 40 - 6 = -7,
    // so 49, as much as 47 costs there.
    const int o = openNotes[string];
    const int d = note >= o ? note - o : note - o - 6;
    return d * d;
}

struct Search
{
    int notes[6];
    int count;
    int strings[6];
    int32_t* out;
    float best = std::numeric_limits<float>::max();

    // Strings for note i and up, tried from the highest down; the first of equal costs stays.
    void place (int i, int lowestString, int cost)
    {
        if (i == count)
        {
            if ((float) cost < best)
            {
                best = (float) cost;
                // Clears strings used by an earlier, dearer placement.
                std::fill (out, out + 6, -1);
                for (int k = 0; k < count; ++k)
                    out[strings[k]] = notes[k];
            }
            return;
        }
        // Leaves a string above for each later note: with count 3 and i 0, s starts at 3.
        for (int s = 6 - (count - i); s >= lowestString; --s)
        {
            strings[i] = s;
            place (i + 1, s + 1, cost + costOn (notes[i], s));
        }
    }
};
} // namespace

float AssignNotesToStrings (const int* notes, int count, int32_t out[6])
{
    Search search;
    search.out = out;
    search.count = 0;
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        if (std::find (search.notes, search.notes + search.count, n) != search.notes + search.count)
            continue;
        if (search.count == 6 && n >= search.notes[5])
            continue;
        // Once six are kept, slot 5, the highest note, is overwritten.
        int k = search.count == 6 ? 5 : search.count++;
        while (k > 0 && search.notes[k - 1] > n)
        {
            search.notes[k] = search.notes[k - 1];
            --k;
        }
        search.notes[k] = n;
    }
    if (search.count == 0)
    {
        std::fill (out, out + 6, -1);
        return 0.0f;
    }
    search.place (0, 0, 0);
    return search.best;
}

} // namespace strumvex
