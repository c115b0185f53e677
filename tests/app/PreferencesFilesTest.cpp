/*
 * Checks what the interface reads from its preferences, style, directories and devices files, and
 * what it writes back. Each test prepares a private data folder, builds the interface and then
 * looks at its settings, its log or the files. Stored files have to be in place before the
 * interface is built, and the preferences are saved when it is destroyed, so round trips reset it
 * before reading the file. The JUCE initialiser and the data folder are declared first because
 * locals are destroyed in reverse order, which keeps both alive during that last write.
 */
#include "AppTestSupport.h"
#include "app/PreferencesFiles.h"
#include "app/StrumvexInterface.h"
#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ScopedDataFolder;

constexpr int standalone = juce::AudioProcessor::wrapperType_Standalone;

// The wrapper type is a parameter because dedicated audio input depends on it; the other tests run
// as the standalone.
std::unique_ptr<StrumvexInterface> makePreferencesInterface (int wrapper = standalone)
{
    return std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", wrapper, "", 0, "");
}

// A stored preferences file: every line ends in CR LF and carries the printer's indentation.
std::string storedPreferences (const std::vector<std::string>& items)
{
    std::string text = "strumvex 3 : Strumvex 3\r\n{   \r\n";
    for (const auto& item : items)
        text += "   " + item + "   \r\n";
    return text + "}\r\n";
}

// Builds the same block with bare LF, two spaces of indentation and no trailing spaces. The
// written text therefore cannot match by being an untouched copy of the input; it has to have been
// parsed and printed again.
std::string preferencesSource (const std::vector<std::string>& items)
{
    std::string text = "strumvex 3 : Strumvex 3\n{\n";
    for (const auto& item : items)
        text += "  " + item + "\n";
    return text + "}\n";
}
} // namespace

TEST (PreferencesFiles, DefaultsAreWrittenAtTeardown)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // The temporary interface is destroyed at once, and its teardown is what writes the file.
    makePreferencesInterface().reset();
    EXPECT_EQ (data.read ("Preferences/strumvex 3.txt"),
               "strumvex 3 : Strumvex 3\r\n"
               "{   \r\n"
               "   input gain : 0   \r\n"
               "   gate : 0.14   \r\n"
               "   dynamics : 0.33   \r\n"
               "   string channels : [7,6,5,4,3,2]   \r\n"
               "}\r\n");
}

TEST (PreferencesFiles, ItemsSurviveAReadAndAWrite)
{
    const std::vector<std::string> defaults = { "input gain : 0", "gate : 0.14", "dynamics : 0.33" };
    const std::string channels = "string channels : [7,6,5,4,3,2]";
    // Items equal to a default, such as the tuning [40,45,50,55,59,64], are left out of the
    // written file. Out-of-range notes are limited: 95 becomes 88 and 10 becomes 23. A tuning with
    // too few strings and an unknown instrument are dropped. The older name "size" is accepted and
    // written as "window", and any value, even 0, turns "deep amp" on.
    struct Case
    {
        std::vector<std::string> stored;
        std::vector<std::string> written; // after the defaults, before the string channels
        std::vector<std::string> tail;    // after the string channels
        std::vector<std::string> head {}; // before the defaults
    } cases[] = {
        // A switched-off network stays off; an enabled one stays on.
        { { "networking : disabled" }, { "networking : disabled" }, {} },
        { { "networking : yes" }, { "networking : enabled" }, {} },
        // The network modules' addresses stay, and only as IPv4 addresses.
        { { "networking : enabled", "networking peer : 192.168.1.6", "networking interface : 192.168.1.5" },
          { "networking : enabled", "networking interface : 192.168.1.5", "networking peer : 192.168.1.6" },
          {} },
        { { "networking interface : \"eth0 }\"", "networking peer : 1.2.3" }, {}, {} },
        { { "show midi effects : disabled" }, { "show midi effects : disabled" }, {} },
        { { "show midi effects : enabled" }, {}, {} },
        { { "show experimental : enabled", "show tessaline : disabled", "deep amp : 0", "sampler : x" },
          { "show experimental : enabled", "show tessaline : disabled", "deep amp : enabled", "sampler : enabled" },
          {} },
        { { "forcehex : 0", "threading : 2" }, { "threading : 2", "forcehex : 0" }, {} },
        { { "instrument : guitar hex" }, {}, {}, { "instrument : guitar hex" } },
        { { "instrument : cello" }, {}, {}, { "instrument : cello" } },
        { { "instrument : banjo" }, {}, {} },
        { { "string tuning : [40,45,50,55,59,64]" }, {}, {} },
        { { "string tuning : [38,45,50,55,59,64]" }, { "string tuning : [38,45,50,55,59,64]" }, {} },
        { { "string tuning : [95,45,50,55,59,10]" }, { "string tuning : [88,45,50,55,59,23]" }, {} },
        { { "string tuning : [38,45]" }, {}, {} },
        { { "window : [1000, 700]" }, {}, { "window : [1000, 700]" } },
        { { "size : [1000, 700]" }, {}, { "window : [1000, 700]" } },
        { { "window : [150, 120]" }, {}, {} },
        { { "window : [3000, 800]" }, {}, {} },
        { { "window : [200, 300]" }, {}, {} },
    };
    for (const auto& c : cases)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ScopedDataFolder data;
        data.write ("Preferences/strumvex 3.txt", preferencesSource (c.stored));
        makePreferencesInterface().reset();
        // The expected text follows the writer's fixed order, not the order of the input:
        // instrument, the three defaults, optional items, string channels and window last. This is
        // why "threading" comes before "forcehex" although it was stored after it.
        auto expected = c.head;
        expected.insert (expected.end(), defaults.begin(), defaults.end());
        expected.insert (expected.end(), c.written.begin(), c.written.end());
        expected.push_back (channels);
        expected.insert (expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ (data.read ("Preferences/strumvex 3.txt"), storedPreferences (expected)) << c.stored[0];
    }
}

TEST (PreferencesFiles, NumbersAndChannelsAreReadAndRounded)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // A value that is not a number reads as 0 and does not fall back to the default, so dynamics
    // becomes 0 and not 0.33.
    data.write ("Preferences/strumvex 3.txt",
                preferencesSource ({ "input gain : 3", "gate : 0.5", "dynamics : abc", "string channels : [9,-1,5,4,3,2]",
                                     "window : [200, 300]" }));
    auto iface = makePreferencesInterface();
    // Modules read the instrument settings through the module API.
    ModuleAPI& api = iface->GetModuleAPI();
    EXPECT_EQ (api.GetInputGain(), 3.0f);
    EXPECT_EQ (api.GetGate(), 0.5f);
    EXPECT_EQ (api.GetDynamics(), 0.0f);
    // Channels outside the eight inputs are brought back to the nearest one.
    std::array<int, 6> channels {};
    for (int i = 0; i < 6; ++i)
        channels[(size_t) i] = api.GetStringChannel (i);
    EXPECT_EQ (channels, (std::array<int, 6> { 7, 0, 5, 4, 3, 2 }));
    // A size of 200 by 300 is taken over as read, although the round trip above shows that it is
    // not written back.
    EXPECT_EQ (iface->windowWidth, 200);
    EXPECT_EQ (iface->windowHeight, 300);

    // Halves round upwards: 2.5 is written as 3 and -0.5 as 0. Rounding to even would give 2 for
    // the first, and rounding away from zero -1 for the second.
    for (const auto& [gain, written] : { std::pair { 2.5f, "input gain : 3" }, std::pair { -0.5f, "input gain : 0" } })
    {
        api.SetInputGain (gain);
        // PreferencesText returns the text without saving it, so both gains can be checked on one
        // living interface.
        EXPECT_NE (PreferencesFiles::PreferencesText (*iface).find (written), std::string::npos) << gain;
    }
}

TEST (PreferencesFiles, BrokenOrEmptyFilesLeaveTheDefaults)
{
    // The inputs range from a valid block without items through an empty file to text that does
    // not parse; none may change a setting or stop the interface from being built.
    for (const std::string text : { "strumvex 3 : Strumvex 3 { }", "", "{{{{", "@@@" })
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ScopedDataFolder data;
        data.write ("Preferences/strumvex 3.txt", text);
        auto iface = makePreferencesInterface();
        EXPECT_EQ (iface->GetModuleAPI().GetGate(), 0.14f);
        EXPECT_EQ (iface->GetModuleAPI().GetStringChannel (0), 7);
        // A width of 0 stands for no stored window size.
        EXPECT_EQ (iface->windowWidth, 0);
    }
}

TEST (PreferencesFiles, StyleFileSetsTheLook)
{
    // The limits work in two ways: a scale of 0.3 is rejected and stays 1, while a line height is
    // brought to the nearest bound, 5 to 2 and 0.1 to 0.7. The last depth wins, and an unknown one
    // leaves the look unchanged. With the flat look the module font stays "[Module]" even if the
    // file names another.
    struct Case
    {
        std::string items;
        float scale, lineHeight;
        bool flat, tooltips;
        std::string moduleFont;
    } cases[] = {
        { "scale : 0.3", 1.0f, 1.0f, false, true, "[Module]" },
        { "scale : 1.5\nlineheight : 5", 1.5f, 2.0f, false, true, "[Module]" },
        { "lineheight : 0.1\ntooltips : disabled", 1.0f, 0.7f, false, false, "[Module]" },
        { "font module : \"Serif\"\ndepth : flat", 1.0f, 1.0f, true, true, "[Module]" },
        { "depth : flat\nscale : 2", 2.0f, 1.0f, true, true, "[Module]" },
        { "depth : flat\ndepth : default", 1.0f, 1.0f, false, true, "[Module]" },
        { "depth : deep\nfont module : \"Serif\"", 1.0f, 1.0f, false, true, "Serif" },
    };
    for (const auto& c : cases)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ScopedDataFolder data;
        data.write ("Preferences/style.txt", "Style : Style {\n" + c.items + "\n}\n");
        auto iface = makePreferencesInterface();
        const auto& style = iface->GetModuleAPI().GetStyle();
        EXPECT_EQ (style.scale, c.scale) << c.items;
        EXPECT_EQ (style.lineHeight, c.lineHeight) << c.items;
        EXPECT_EQ (style.flat, c.flat) << c.items;
        EXPECT_EQ (style.tooltips, c.tooltips) << c.items;
        EXPECT_EQ (style.moduleFont, c.moduleFont) << c.items;
    }
}

TEST (PreferencesFiles, DirectoriesBecomePreferences)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // Names with spaces become preference keys as they stand. An entry without a value reads as an
    // empty string and does not spoil the block.
    data.write ("Preferences/directories.txt", "Directories : Directories {\nAmp Models : \"/music/amps\"\nTunings,\n}");
    data.write ("Preferences/style.txt", "Style : Other { scale : 2 }");
    auto iface = makePreferencesInterface();
    EXPECT_EQ (iface->GetPreference ("Amp Models"), "/music/amps");
    EXPECT_EQ (iface->GetPreference ("Tunings"), "");
    EXPECT_EQ (iface->GetModuleAPI().GetStyle().scale, 1.0f) << "a block of another type is not read";
}

TEST (PreferencesFiles, DevicesFileWithoutADedicatedDeviceHoldsAnEmptyBlock)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    auto iface = makePreferencesInterface();
    // The devices file is written by this explicit call, while the interface is still alive.
    iface->SaveDevicesFile();
    EXPECT_EQ (data.read ("Preferences/devices.txt"), "audio devices : Devices\r\n{   \r\n}\r\n");
}

TEST (PreferencesFiles, DedicatedInputNeedsTheStandaloneAndACompleteDevicesFile)
{
    // Each case lacks one condition: the standalone wrapper, a positive channel value (0 and -1
    // both fail), a device name, or the file itself.
    struct Case
    {
        int wrapper;
        std::string devices;
    } cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, "audio devices : Devices {\ndedicated input device : \"Box\"\ndedicated input channels : 3\n}" },
        { standalone, "audio devices : Devices {\ndedicated input device : \"Box\"\ndedicated input channels : 0\n}" },
        { standalone, "audio devices : Devices {\ndedicated input device : \"Box\"\ndedicated input channels : -1\n}" },
        { standalone, "audio devices : Devices {\ndedicated input channels : 3\n}" },
        { standalone, "" },
    };
    for (const auto& c : cases)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ScopedDataFolder data;
        // An empty text means that no devices file is created at all, not that an empty one is.
        if (! c.devices.empty())
            data.write ("Preferences/devices.txt", c.devices);
        auto iface = makePreferencesInterface (c.wrapper);
        EXPECT_FALSE (iface->SetupDedicatedInput()) << c.devices;
        const auto log = iface->GetLogFile().loadFileAsString();
        // The message must appear in the plug-in case and in no other, so an incomplete file in
        // the standalone is refused without it.
        EXPECT_EQ (log.contains ("Can not open dedicated audio interfaces in plugins."),
                   c.wrapper != standalone);
        EXPECT_FALSE (log.contains ("Mounting dedicated input")) << c.devices;
    }
}

TEST (PreferencesFiles, AFailedWriteIsLogged)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    // A folder where the file should be makes the write fail.
    data.file ("Preferences/strumvex 3.txt").createDirectory();
    auto iface = makePreferencesInterface();
    // The path is fetched now because the interface that knows it is gone after the reset, and it
    // is the reset that makes the failing write.
    const auto logFile = iface->GetLogFile();
    iface.reset();
    EXPECT_TRUE (logFile.loadFileAsString().contains ("Preferences not saved: "));
}
} // namespace strumvex
