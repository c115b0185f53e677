/*
 * Sets up the piano engine as a host processor and gives its parameter order for two or three
 * columns, leaving other widths to the base class.
 */
#include "modules/synths/PianoSynth.h"

namespace strumvex
{
PianoSynth::PianoSynth (std::string nameText, std::string descriptiveText, const LoadData* loadData)
    : EngineSynth (std::move (nameText), std::move (descriptiveText))
{
    Initialise (loadData);
}

void PianoSynth::GetParameterLayout (int columns, std::vector<int32_t>& layout)
{
    // Parameter 8 appears only in the three-column list; negative entries are not parameter
    // numbers.
    if (columns == 2)
        layout.insert (layout.end(), { 0, 1, -1, 2, 3, -1, 4, 5, -2, 6, -1, 7, -1, 9, 10, 11 });
    else if (columns == 3)
        layout.insert (layout.end(), { 0, 1, -1, 2, 3, -2, 4, 5, -1, 6, 7, -2, 8, -1, 9, 10, 11 });
    else
        Processor2::GetParameterLayout (columns, layout);
}
} // namespace strumvex
