#pragma once
// A module side of the module API that records every info text with its flag and counts the face
// re-renders asked for, before passing each on.
#include "modules/framework/api/SecretModuleAPI.h"

#include <string>
#include <utility>
#include <vector>

namespace strumvex::test
{
class RecordingModuleAPI : public SecretModuleAPI
{
public:
    using SecretModuleAPI::SecretModuleAPI;
    void SetInfoText (std::string text, bool show) override
    {
        infoTexts.emplace_back (text, show);
        SecretModuleAPI::SetInfoText (std::move (text), show);
    }
    void InvalidateTextures() override
    {
        ++invalidations;
        SecretModuleAPI::InvalidateTextures();
    }

    std::vector<std::pair<std::string, bool>> infoTexts;
    int invalidations = 0;
};
} // namespace strumvex::test
