/*
 * Builds a processor's identifier from its own plug-in description and counts the pages its
 * parameters fill.
 */
#include "modules/framework/hosting/JUCEVSTHostProcessor.h"

#include "modules/framework/api/PluginDisplayName.h"

namespace strumvex
{
std::string JUCEVSTHostProcessor::GetIdentifier()
{
    juce::PluginDescription description;
    GetPluginDescription (description);
    return GetPluginDisplayName (description).toStdString();
}

int JUCEVSTHostProcessor::GetNumPages (int perPage)
{
    const int count = GetNumParameters();
    if (count == 0 || perPage <= 0)
        return perPage;
    // Rounds up: 17 parameters at 8 per page give (17 + 7) / 8 = 3.
    return (count + perPage - 1) / perPage;
}
} // namespace strumvex
