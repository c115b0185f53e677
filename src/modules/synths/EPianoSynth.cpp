/*
 * Sets up the electric-piano engine as a host processor and gives the order of its parameters for
 * a panel of a given width.
 */
#include "modules/synths/EPianoSynth.h"

namespace strumvex
{
EPianoSynth::EPianoSynth (std::string nameText, std::string descriptiveText, const LoadData* loadData)
    : EngineSynth (std::move (nameText), std::move (descriptiveText))
{
    Initialise (loadData);
}

void EPianoSynth::GetParameterLayout (int columns, std::vector<int32_t>& layout)
{
    // Entries are appended, and negative ones are not parameter numbers. Parameter 8 is listed
    // only in the wider layout.
    if (columns == 2)
        layout.insert (layout.end(), { 0, 1, -1, 2, 3, -1, 4, -1, 5, -2, 6, -1, 7, -1, 9, 10, -1, 11 });
    else
        layout.insert (layout.end(), { 0, 1, -1, 6, 7, -2, 2, 3, -1, 4, 5, -2, 9, 10, -1, 11, -1, 8 });
}
} // namespace strumvex
