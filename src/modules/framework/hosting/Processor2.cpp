/*
 * Supplies the fallback answers of a processor: fixed values for what a class leaves out, and
 * lists built by asking the class's own overrides one index at a time. The list methods append, so
 * a caller that wants a fresh list must clear its vector first.
 */
#include "modules/framework/hosting/Processor2.h"

#include <cstdio>

namespace strumvex
{
std::string Processor2::GetDescription() { return {}; }

std::string Processor2::GetCurrentProgramName() { return "Default"; }

void Processor2::GetProgramNames (std::vector<std::string>& names)
{
    const int count = GetNumPrograms();
    for (int i = 0; i < count; ++i)
        names.push_back (GetProgramName (i));
}

std::string Processor2::LoadResource (const void*) { return "Invalid resource loaded"; }

void Processor2::GetParameterLayout (int columns, std::vector<int32_t>& layout)
{
    // A column count of zero would divide by zero below, so it is raised to one.
    if (columns < 1)
        columns = 1;
    const int count = GetNumParameters();
    // Rounds up, so five parameters in two columns give 0 -1 1 -1 2 -2 3 -1 4. With no parameters
    // this is zero, but the loop that takes the remainder then does not run.
    const int perColumn = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            layout.push_back (i % perColumn == 0 ? -2 : -1);
        layout.push_back (i);
    }
    for (int i = count; i < columns; ++i)
        layout.push_back (-1);
}

void Processor2::Reserved14() {}

void Processor2::GetParameterNames (std::vector<std::string>& names)
{
    const int count = GetNumParameters();
    for (int i = 0; i < count; ++i)
    {
        auto name = GetParameterName (i);
        names.push_back (name.empty() ? std::string ("Unnamed") : std::move (name));
    }
}

double Processor2::GetParameterSum()
{
    double sum = 1.0;
    const int count = GetNumParameters();
    for (int i = 0; i < count; ++i)
        sum += GetParameter (i);
    return sum;
}

int Processor2::Reserved17() { return 0; }

void Processor2::GetParameterRange (int, double& min, double& max, double& step, bool& stepped)
{
    min = 0.0;
    max = 1.0;
    step = 0.01;
    stepped = false;
}

std::string Processor2::GetParameterText (int index)
{
    char text[64];
    // The format writes six decimals, and snprintf cuts a text longer than the buffer instead of
    // writing past it.
    std::snprintf (text, sizeof (text), "%f", GetParameter (index));
    return text;
}

std::string Processor2::Reserved20() { return {}; }

int Processor2::Reserved21() { return 0; }

void Processor2::PrepareProcessing (int) {}

void Processor2::SuspendProcessing() {}

int Processor2::ProcessBlock (const AudioBus&, StereoBlock&, int, const ControllerChanges&, juce::AudioPlayHead*, int,
                              int, int64_t, int64_t, int)
{
    return -1;
}
} // namespace strumvex
