#pragma once
// Reading ".opensampler" instruments, the program's own settings-text form: a "sample path" and
// blocks typed "Group" holding blocks typed "Region" or "Sample". Any thread.
#include "modules/synths/sampler/readers/SampleInstrument.h"

#include <string>
#include <string_view>
#include <vector>

namespace strumvex
{
/** Appends the instrument's groups. False for a text of fewer than 101 characters (missing files
    included), and false with the message "samples dont exist" when the sample folder is missing. A text
    that holds no node gives true and nothing. */
bool ImportOpenSamplerInstrument (const std::string& path, SampleGroupList& groups, std::vector<std::string>& messages);
/** As ImportOpenSamplerInstrument, over the text of a file. */
bool ReadOpenSamplerInstrument (std::string_view text, SampleGroupList& groups, std::vector<std::string>& messages);
} // namespace strumvex
