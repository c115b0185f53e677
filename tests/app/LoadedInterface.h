#pragma once
// The standalone program's interface over a private data folder whose terms were accepted earlier,
// with a patch loaded and player 0 prepared, and the blocks that feed the player silence.
#include "AppTestSupport.h"
#include "app/PatchService.h"
#include "app/StrumvexInterface.h"
#include "engine/OstinelPlayer.h"
#include "screens/EULAView.h"
#include "screens/MainComponent.h"
#include "settings/TextConversion.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
struct LoadedInterface
{
    static constexpr int blockSize = 128;
    static constexpr double sampleRate = 48000.0;

    // Loads the patch by name ("" for a new patch); a failure is a test failure.
    explicit LoadedInterface (const std::string& patch)
    {
        juce::String error;
        EXPECT_TRUE (iface.GetPatchService().LoadPatch (patch, error)) << error;
        iface.PrepareToPlay (sampleRate, blockSize);
        input.sampleCount = blockSize;
        input.MakeMono();
        output.count = blockSize;
    }

    // One block of silence through player 0; true when the player ran it.
    bool Block() { return player.ProcessBlock (input, output, -1, {}, nullptr, 0, (int) sampleRate, -1, -1, -1) == 1; }

    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    const bool termsAccepted = EULAView::GetMarkerFile (juce::File (ToJuceString (GetAppDataPath (MainComponent::termsFolder))))
                                   .replaceWithText ("EULA accepted earlier");
    StrumvexInterface iface { "Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "" };
    MotherModuleAPI& api = iface.GetModuleAPI();
    OstinelPlayer& player = *iface.GetPlayer();
    AudioBus input;
    StereoBlock output;
};
} // namespace strumvex::test
