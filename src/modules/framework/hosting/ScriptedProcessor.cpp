/*
 * Answers layout, name, state and description queries for a module host. The number of parameter
 * names is the parameter count unless a class overrides it, and the layout and the saved state
 * both follow that count. Values come through the virtual GetParameter, so a derived class's
 * values reach both the text and the state.
 */
#include "modules/framework/hosting/ScriptedProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace strumvex
{
ScriptedProcessor::ScriptedProcessor (ModuleAPI& hostApi, juce::String processorName, juce::String processorDescription,
                                      PluginHostID host)
    : Effect (std::move (processorName), std::move (processorDescription)), moduleApi (&hostApi, host)
{
}

ScriptedProcessor::~ScriptedProcessor()
{
    // Closing may unload the library's code, so nothing may call into a module created from it
    // after this point.
    if (library != nullptr)
        library->close();
}

void ScriptedProcessor::GetParameterLayout (int columns, std::vector<int32_t>& layout)
{
    const int count = GetNumParameters();
    if (columns < 1)
        columns = 1;
    const int perColumn = count / columns;
    if (perColumn >= 8)
        columns = count / 7;
    // A remainder adds a row to the columns, and the last ones run short: ten parameters in three
    // columns give 0 1 2 3, then 4 5 6 7, then 8 9.
    const int height = std::min (perColumn, 7) + (count % columns != 0 ? 1 : 0);
    int next = 0;
    for (int c = 0; c < columns; ++c)
    {
        if (c > 0)
            layout.push_back (-2);
        for (int k = 0; k < height && next < count; ++k)
            layout.push_back (next++);
    }
}

std::string ScriptedProcessor::GetParameterName (int index)
{
    return index >= 0 && index < (int) parameterNames.size() ? parameterNames[(size_t) index] : std::string();
}

std::string ScriptedProcessor::GetParameterText (int index)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%f", GetParameter (index));
    return text;
}

void ScriptedProcessor::GetState (juce::MemoryBlock& block)
{
    // The values are gathered in a fixed buffer first: never more than it holds.
    uint8_t bytes[kMaxStateValues * 4];
    const int count = std::clamp (GetNumParameters(), 0, kMaxStateValues);
    for (int i = 0; i < count; ++i)
    {
        // Shifting the bit pattern fixes the byte order whatever the machine's own: 1.0 is stored
        // as 00 00 80 3F.
        const float value = (float) GetParameter (i);
        uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = (uint8_t) (bits >> (8 * b));
    }
    block.append (bytes, (size_t) count * 4);
    block.append (programName.c_str(), programName.size() + 1);
}

void ScriptedProcessor::GetPluginDescription (juce::PluginDescription& out)
{
    Effect::GetPluginDescription (out);
    out.pluginFormatName = "VOD";
    out.category = "VOD";
}
} // namespace strumvex
