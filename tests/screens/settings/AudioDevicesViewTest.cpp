// The audio devices dialog over the real device system of fake sound cards: what the wheels show
// first, the channel sets and rates Apply gives the devices, the dedicated input, the plug-in builds'
// choices, and Apply's posted work with the reload after it.
#include "screens/settings/AudioDevicesView.h"

#include "screens/ScreenTestHost.h"
#include "screens/settings/SettingsFakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace strumvex
{
namespace
{
using test::fakeDevice;

struct DevicesFixture
{
    explicit DevicesFixture (int wrapperType = 6) : host (wrapperType)
    {
        host.AcceptTerms();
        host.driver.Frames (2);
    }

    AudioDevicesView* Open (bool dedicated = false)
    {
        auto* view = new AudioDevicesView (&host.api, &host.main, &settings, dedicated);
        host.main.OpenView (view);
        // Opened at the end of the first frame, drawn in the second.
        host.driver.Frames (2);
        return view;
    }
    bool IsOpen (const View* view) { return test::isOnStack (host.main, view); }
    std::vector<std::string> Reloads() const
    {
        std::vector<std::string> found;
        for (const auto& c : host.services.commands)
            if (c.type == commandLoadPatch)
                found.push_back (c.argument);
        return found;
    }

    test::ScreenHost host;
    test::FakeSettingsHost settings { host.services, host.engine };
};

TEST (AudioDevicesView, InputChannelItemsGiveTheChannelSetsTheDeviceOpens)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card") }, "Card");
    const struct
    {
        int item;
        juce::uint32 mask;
    } cases[] = { { 0, 1 }, { 1, 1 }, { 7, 64 }, { 17, 3 }, { 18, 63 }, { 19, 255 } };
    for (const auto& c : cases)
    {
        AudioDevicesView view (&f.host.api, &f.host.main, &f.settings, false);
        view.GetSelector (AudioDevicesView::inputChannels).DoAction (c.item);
        EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, view.CurrentChoices()), "") << "item " << c.item;
        EXPECT_EQ (f.settings.audio->GetActiveInputChannels().toInteger(), (int) c.mask) << "item " << c.item;
        // The next dialog starts from what is live now.
        AudioDevicesView again (&f.host.api, &f.host.main, &f.settings, false);
        EXPECT_EQ (again.GetSelector (AudioDevicesView::inputChannels).SelectedIndex(), c.item == 0 ? 1 : c.item) << "item " << c.item;
    }
}

// A device may open more input channels than were asked for (one whose fewest is four opens 1-4 for
// channel 1): a live input never reads "No Input!", only an empty set does.
TEST (AudioDevicesView, LiveInputChannelsShowTheItemOfTheirFirstChannel)
{
    const struct
    {
        int live;
        int item;
    } cases[] = {
        { 0, 0 },
        { 0b1, 1 },
        { 0b1111, 1 },
        { 0b110, 2 },
        { 0b11, 17 },
        { 0b111111, 18 },
        { 0xff, 19 },
        { 0x1ff, 1 },
    };
    for (const auto& c : cases)
    {
        juce::BigInteger live;
        live.setBitRangeAsInt (0, 32, (juce::uint32) c.live);
        EXPECT_EQ (AudioDevicesView::InputChannelIndex (live), c.item) << "live set " << c.live;
    }
    juce::BigInteger high;
    high.setBit (20);
    EXPECT_EQ (AudioDevicesView::InputChannelIndex (high), 0) << "a channel the wheel does not list";
}

TEST (AudioDevicesView, OutputItemsAndLiveOutputChannels)
{
    const struct
    {
        int item;
        juce::uint32 mask;
    } cases[] = { { 0, 0 }, { 1, 3 }, { 2, 12 }, { 3, 48 }, { 4, 192 } };
    for (const auto& c : cases)
        EXPECT_EQ (AudioDevicesView::OutputChannelMask (c.item), c.mask) << c.item;
    // An unusual live pair shows the default item.
    EXPECT_EQ (AudioDevicesView::OutputChannelIndex (6), 1);
    EXPECT_EQ (AudioDevicesView::OutputChannelIndex (0), 0);

    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card") }, "Card", 1, 48);
    AudioDevicesView view (&f.host.api, &f.host.main, &f.settings, false);
    EXPECT_EQ (view.GetSelector (AudioDevicesView::outputChannels).SelectedIndex(), 3);
    view.GetSelector (AudioDevicesView::outputChannels).DoAction (4);
    EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, view.CurrentChoices()), "");
    EXPECT_EQ (f.settings.audio->GetActiveOutputChannels().toInteger(), 192);
}

TEST (AudioDevicesView, FeedbackWarningForMixingDevices)
{
    const struct
    {
        const char* name;
        bool warns;
    } cases[] = {
        { "Boss GT", true },
        { "boss", true },
        { "BOSS Katana", true },
        { "GP-10", true },
        { "SY-1000", true },
        { "VG-99", true },
        { "GM-800", true },
        { "xGP", false },
        { "gp-1", false },
        { "Card", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AudioDevicesView::MayFeedBack (c.name), c.warns) << c.name;

    for (const bool withBoss : { false, true })
    {
        DevicesFixture f;
        std::vector<FakeDeviceSpec> devices { fakeDevice ("Card") };
        if (withBoss)
            devices.push_back (fakeDevice ("boss"));
        f.settings.UseDevices (devices, "Card");
        AudioDevicesView* view = f.Open();
        EXPECT_EQ (view->ShowsFeedbackWarning(), withBoss);
        EXPECT_EQ (f.host.driver.FindText ("Card") != nullptr, true);
        // The empty entry comes first.
        EXPECT_EQ (view->InputNames().front(), "");
    }
}

// The wheels show what Apply opens: a live rate or size they do not list (or no device) shows and
// applies 44.1 kHz and 128 until the user turns them.
TEST (AudioDevicesView, UnlistedOrMissingLiveValuesShowWhatApplyOpens)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card", { 44100.0, 48000.0, 96000.0 }) }, "Card", 1, 3, 96000, 512);
    AudioDevicesView view (&f.host.api, &f.host.main, &f.settings, false);
    EXPECT_EQ (view.GetSelector (AudioDevicesView::sampleRate).SelectedIndex(), 0);
    EXPECT_EQ (view.GetSelector (AudioDevicesView::bufferSize).SelectedIndex(), 1);
    EXPECT_EQ (view.CurrentChoices().rate, 44100);
    EXPECT_EQ (view.CurrentChoices().bufferSize, 128);
    EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, view.CurrentChoices()), "");
    EXPECT_EQ (f.settings.audio->GetSampleRate(), 44100);

    view.GetSelector (AudioDevicesView::sampleRate).DoAction (1);
    view.GetSelector (AudioDevicesView::bufferSize).DoAction (2);
    EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, view.CurrentChoices()), "");
    EXPECT_EQ (f.settings.audio->GetSampleRate(), 48000);
    EXPECT_EQ (f.settings.audio->GetBufferSize(), 256);

    DevicesFixture none;
    none.settings.UseDevices ({ fakeDevice ("Card") });
    AudioDevicesView closed (&none.host.api, &none.host.main, &none.settings, false);
    EXPECT_EQ (closed.GetSelector (AudioDevicesView::sampleRate).SelectedIndex(), 0) << "no device: 44.1 kHz, as applied";
    EXPECT_EQ (closed.GetSelector (AudioDevicesView::bufferSize).SelectedIndex(), 1);
}

// Choosing an input device while the channel reads "No Input!" shows the channel it opens with.
TEST (AudioDevicesView, AChosenInputDeviceShowsItsChannel)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card") });
    AudioDevicesView view (&f.host.api, &f.host.main, &f.settings, false);
    auto& channels = view.GetSelector (AudioDevicesView::inputChannels);
    EXPECT_EQ (channels.SelectedIndex(), 0);
    view.GetSelector (AudioDevicesView::inputDevice).DoAction (1);
    EXPECT_EQ (channels.SelectedIndex(), 1);
    EXPECT_EQ (channels.GetItemName (channels.SelectedIndex()), "Channel 1 (default)");
    channels.DoAction (17);
    view.GetSelector (AudioDevicesView::inputDevice).DoAction (1);
    EXPECT_EQ (channels.SelectedIndex(), 17) << "a chosen channel stays";
}

// Without any device the dialog says why its lists are empty, and reads them again while it is open,
// so a device connected meanwhile is listed.
TEST (AudioDevicesView, EmptyListsSayWhyAndADeviceAddedLaterIsListed)
{
    DevicesFixture f;
    f.settings.UseDevices ({});
    AudioDevicesView* view = f.Open();
    EXPECT_TRUE (view->ListsNoDevice());
    EXPECT_NE (f.host.driver.FindText (AudioDevicesView::noDevicesHint), nullptr);

    f.settings.UseDevices ({ fakeDevice ("Card") });
    std::this_thread::sleep_for (std::chrono::milliseconds (AudioDevicesView::deviceScanPeriodMs + 100));
    f.host.driver.Frame();
    EXPECT_GE (f.settings.RunPosted(), 1) << "the scan runs on the message thread";
    f.host.driver.Frames (2);
    EXPECT_EQ (view->InputNames(), (std::vector<std::string> { "", "Card" }));
    EXPECT_EQ (view->OutputNames(), (std::vector<std::string> { "", "Card" }));
    EXPECT_EQ (f.host.driver.FindText (AudioDevicesView::noDevicesHint), nullptr);
    EXPECT_NE (f.host.driver.FindText ("Card"), nullptr);
}

TEST (AudioDevicesView, DedicatedInputOrOneInterface)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card"), fakeDevice ("Box") }, "Card");
    {
        // Another input device than the output: the output alone is set up, the input mounted apart.
        AudioDevicesView view (&f.host.api, &f.host.main, &f.settings, true);
        EXPECT_EQ (view.CurrentChoices().input, "");
        view.GetSelector (AudioDevicesView::inputDevice).DoAction (2);
        view.GetSelector (AudioDevicesView::inputChannels).DoAction (17);
        ASSERT_EQ (view.CurrentChoices().input, "Box");
        EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, view.CurrentChoices()), "");
        EXPECT_EQ (f.host.engine.GetDedicatedInputDeviceName(), "Box");
        EXPECT_EQ (f.host.engine.GetDedicatedInputChannels().toInteger(), 3);
        EXPECT_EQ (f.settings.audio->GetCurrentDeviceName (false), "Card");
        EXPECT_EQ (f.settings.audio->GetActiveInputChannels().toInteger(), 0);
    }
    {
        // The next dialog knows the mounted device and its channels.
        AudioDevicesView view (&f.host.api, &f.host.main, &f.settings, true);
        EXPECT_EQ (view.CurrentChoices().input, "Box");
        EXPECT_EQ (view.GetSelector (AudioDevicesView::inputChannels).SelectedIndex(), 17);
        // The same interface for both: the dedicated input goes, one setup carries both sets.
        view.GetSelector (AudioDevicesView::inputDevice).DoAction (1);
        view.GetSelector (AudioDevicesView::inputChannels).DoAction (2);
        EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, view.CurrentChoices()), "");
        EXPECT_EQ (f.host.engine.GetDedicatedInputDeviceName(), "");
        EXPECT_EQ (f.settings.audio->GetCurrentDeviceName (true), "Card");
        EXPECT_EQ (f.settings.audio->GetActiveInputChannels().toInteger(), 2);
    }
    {
        // A device that is not there: the error names it.
        AudioDevicesView view (&f.host.api, &f.host.main, &f.settings, true);
        AudioDevicesView::Choices choices = view.CurrentChoices();
        choices.input = "Gone";
        EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, choices), "Could not open Gone for input");
    }
}

// In the same-interface dialog different input and output devices open as one device setup; only the
// dedicated dialog mounts a dedicated input.
TEST (AudioDevicesView, TheSameInterfaceDialogNeverMountsADedicatedInput)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card"), fakeDevice ("Box") }, "Card");
    AudioDevicesView view (&f.host.api, &f.host.main, &f.settings, false);
    view.GetSelector (AudioDevicesView::inputDevice).DoAction (2);
    ASSERT_EQ (view.CurrentChoices().input, "Box");
    ASSERT_EQ (view.CurrentChoices().output, "Card");
    EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, view.CurrentChoices()), "");
    EXPECT_EQ (f.host.engine.GetDedicatedInputDeviceName(), "");
    EXPECT_EQ (f.settings.audio->GetCurrentDeviceName (true), "Box");
    EXPECT_EQ (f.settings.audio->GetActiveInputChannels().toInteger(), 1);
}

TEST (AudioDevicesView, PluginOffersTheHostsAudioAndTheInputChannelCount)
{
    DevicesFixture f (2);
    f.settings.UseDevices ({ fakeDevice ("Box") });
    AudioDevicesView* view = f.Open();
    EXPECT_EQ (view->InputNames(), std::vector<std::string> { "Input from DAW" });
    EXPECT_EQ (view->OutputNames(), std::vector<std::string> { "Output to DAW" });
    EXPECT_NE (f.host.driver.FindText ("Ask DAW to give it 1 input channel (recommended). Will take effect upon reloading the plugin."), nullptr);
    EXPECT_EQ (f.host.driver.FindText ("Channel 1+2 (default)"), nullptr);
    EXPECT_EQ (f.host.driver.FindText ("Same audio interface for input and output"), nullptr);

    auto& forceHex = view->GetSelector (AudioDevicesView::forceHex);
    forceHex.DoAction (1);
    EXPECT_EQ (f.host.services.preferences["forcehex"], "enabled");
    EXPECT_EQ (forceHex.SelectedIndex(), 1);
    forceHex.DoAction (0);
    EXPECT_EQ (f.host.services.preferences["forcehex"], "");
    EXPECT_EQ (forceHex.SelectedIndex(), 0);

    // Input from the host: nothing to open, any dedicated device goes.
    EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, view->CurrentChoices()), "");
    EXPECT_EQ (f.settings.unmounts, 1);

    // A device left mounted by the standalone program cannot serve the plug-in.
    ASSERT_TRUE (f.host.engine.MountDedicatedInputDevice ("Box", 1));
    AudioDevicesView mounted (&f.host.api, &f.host.main, &f.settings, true);
    EXPECT_EQ (mounted.CurrentChoices().input, "Box");
    EXPECT_EQ (AudioDevicesView::ApplyAudioSettings (f.settings, mounted.CurrentChoices()), "Could not open Box as dedicated audio input");
}

TEST (AudioDevicesView, ApplyRunsOnTheMessageThreadThenReloadsAndCloses)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card") }, "Card");
    AudioDevicesView* view = f.Open();
    ASSERT_TRUE (f.host.driver.ClickText ("Apply"));
    // Posted, not run: the frames go on.
    EXPECT_TRUE (view->IsApplying());
    f.host.driver.Frames (3);
    EXPECT_TRUE (f.IsOpen (view));
    EXPECT_EQ (f.settings.RunPosted(), 1);
    EXPECT_EQ (f.settings.devicesFilesSaved, 1);
    f.host.driver.Frame();
    EXPECT_TRUE (f.IsOpen (view));
    EXPECT_TRUE (f.Reloads().empty());

    const auto until = juce::Time::getMillisecondCounter() + 3000;
    while (f.IsOpen (view) && juce::Time::getMillisecondCounter() < until)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        f.host.driver.Frame();
    }
    EXPECT_FALSE (f.IsOpen (view));
    EXPECT_EQ (f.Reloads(), std::vector<std::string> { "RELOAD" });
}

TEST (AudioDevicesView, FailedApplyShowsTheErrorAndCancelLeavesWithoutReload)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card"), fakeDevice ("Box") }, "Card");
    // The dedicated input finds no device of that name.
    f.host.engine.SetDedicatedInputDeviceTypes ([] { return DeviceTypeList {}; });
    AudioDevicesView* view = f.Open (true);
    view->GetSelector (AudioDevicesView::inputDevice).DoAction (2);
    ASSERT_TRUE (f.host.driver.ClickText ("Apply"));
    f.settings.RunPosted();
    f.host.driver.Frames (2);
    EXPECT_TRUE (f.IsOpen (view));
    EXPECT_EQ (test::textsOf (view->GetHintTexture()), std::vector<std::string> { "Could not open Box for input" });
    EXPECT_NE (f.host.driver.FindText ("Could not open Box for input"), nullptr);
    EXPECT_EQ (f.settings.devicesFilesSaved, 1);

    ASSERT_TRUE (f.host.driver.ClickText ("Cancel"));
    EXPECT_FALSE (f.IsOpen (view));
    f.host.driver.Frames (2);
    EXPECT_TRUE (f.Reloads().empty());
}

TEST (AudioDevicesView, SetupAndMountErrorsStandOnLinesOfTheirOwn)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card") }, "Card");
    f.host.engine.SetDedicatedInputDeviceTypes ([] { return DeviceTypeList {}; });
    AudioDevicesView::Choices choices;
    choices.dedicated = true;
    choices.input = "Box";
    choices.output = "Nowhere";
    const juce::String error = AudioDevicesView::ApplyAudioSettings (f.settings, choices);
    const juce::StringArray lines = juce::StringArray::fromLines (error);
    ASSERT_EQ (lines.size(), 2) << error;
    EXPECT_TRUE (lines[0].isNotEmpty());
    EXPECT_EQ (lines[1], "Could not open Box for input");
}

TEST (AudioDevicesView, TheModeWheelOpensTheOtherMode)
{
    DevicesFixture f;
    f.settings.UseDevices ({ fakeDevice ("Card") }, "Card");
    AudioDevicesView* view = f.Open();
    const size_t count = f.host.main.GetViewCount();
    // Settling on the mode shown opens nothing.
    view->GetSelector (AudioDevicesView::dedicatedSelector).DoAction (0);
    f.host.driver.Frame();
    EXPECT_TRUE (f.IsOpen (view));
    // The other mode: its dialog takes the top of the stack (which holds the root and one view).
    view->GetSelector (AudioDevicesView::dedicatedSelector).DoAction (1);
    f.host.driver.Frames (2);
    ASSERT_EQ (f.host.main.GetViewCount(), count);
    auto* top = dynamic_cast<AudioDevicesView*> (f.host.main.GetView ((int) count - 1));
    ASSERT_NE (top, nullptr);
    EXPECT_TRUE (top->IsDedicated());
    EXPECT_NE (f.host.driver.FindText ("Using a dedicated audio device as input is an experimental feature and you will only get audio "
                                       "output if the input and output devices can agree upon the same sampling rate."),
               nullptr);
}
} // namespace
} // namespace strumvex
