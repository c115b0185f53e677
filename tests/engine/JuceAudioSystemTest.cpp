// The audio device system over a real AudioDeviceManager whose only device type needs no sound card.
#include "engine/EngineTestSupport.h"
#include "engine/JuceAudioSystem.h"
#include "engine/platform/FakeAudioDeviceType.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Describes a fake card with two inputs and four outputs unless told otherwise. With refusedRate
// left alone, it serves the tests that need a willing driver.
FakeDeviceSpec device (const juce::String& name, juce::Array<double> rates = { 44100.0, 48000.0 }, int inputs = 2,
                       int outputs = 4)
{
    FakeDeviceSpec spec;
    spec.name = name;
    spec.rates = rates;
    spec.inputs = inputs;
    spec.outputs = outputs;
    return spec;
}

// Holds a device manager that knows only the fake device type, and the system under test on top of
// it. The fake type has to be added and made current before the system is created. A device is
// already open once construction is done.
struct SystemFixture
{
    explicit SystemFixture (std::vector<FakeDeviceSpec> specs, bool separate = true)
    {
        manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (std::move (specs), registry, separate));
        manager.setCurrentAudioDeviceType ("Fake", true);
        system = std::make_unique<JuceAudioSystem> (manager, &logger);
    }
    ~SystemFixture()
    {
        // The system goes first, while the manager it works on still has its device.
        system.reset();
        manager.closeAudioDevice();
    }

    // Declared first so that JUCE's message handling exists before the device manager and is shut
    // down after it.
    juce::ScopedJuceInitialiser_GUI messageThread;
    std::shared_ptr<FakeDeviceRegistry> registry = std::make_shared<FakeDeviceRegistry>();
    juce::AudioDeviceManager manager;
    // Must outlive system, which still logs a line while it is being destroyed.
    test::KeepingLogger logger;
    std::unique_ptr<JuceAudioSystem> system;
};
} // namespace

TEST (JuceAudioSystem, AnswersForTheOpenDevice)
{
    SystemFixture f ({ device ("Card") });
    // Channels are bit masks: 0b11 is the first two inputs, 0b1100 the third and fourth outputs.
    ASSERT_EQ (f.system->SetupDevice ("Card", 0b11, "Card", 0b1100, 44100, 256), "");
    EXPECT_EQ (f.system->GetDeviceTypeName(), "Fake");
    EXPECT_EQ (f.system->GetSampleRate(), 44100);
    EXPECT_EQ (f.system->GetBufferSize(), 256);
    EXPECT_EQ (f.system->GetCurrentDeviceName (true), "Card");
    EXPECT_EQ (f.system->GetCurrentDeviceName (false), "Card");
    EXPECT_EQ (f.system->GetActiveInputChannels().toInteger(), 0b11);
    EXPECT_EQ (f.system->GetActiveOutputChannels().toInteger(), 0b1100);
    EXPECT_EQ (f.system->GetInputChannelNames(), juce::StringArray ({ "In 1", "In 2" }));
    EXPECT_EQ (f.system->GetOutputChannelNames().size(), 4);
    // The old entry shows that GetDeviceNames replaces the content of the array and does not
    // append to it.
    juce::StringArray names { "stale" };
    f.system->GetDeviceNames (false, names);
    EXPECT_EQ (names, juce::StringArray ({ "Card" }));
    EXPECT_FALSE (f.system->HasControlPanel());
    EXPECT_EQ (f.system->Reserved17(), 0);
}

TEST (JuceAudioSystem, WithoutADeviceQueriesAnswerNothing)
{
    SystemFixture f ({ device ("Card") });
    // The fixture leaves a device open, so it is closed behind the system's back. Queries then
    // have to give zeros and empty values.
    f.manager.closeAudioDevice();
    EXPECT_EQ (f.system->GetSampleRate(), 0);
    EXPECT_EQ (f.system->GetBufferSize(), 0);
    EXPECT_EQ (f.system->GetCurrentDeviceName (true), "");
    EXPECT_TRUE (f.system->GetActiveInputChannels().isZero());
    EXPECT_TRUE (f.system->GetOutputChannelNames().isEmpty());
    EXPECT_FALSE (f.system->HasControlPanel());
    EXPECT_EQ (f.system->ShowControlPanel(), "Control panel not avaiable for your audio driver");

    f.system->Restart(); // the last device comes back
    EXPECT_GT (f.system->GetSampleRate(), 0);
}

TEST (JuceAudioSystem, SetupDeviceAsksFor48000BelowItAndRetriesThereOnce)
{
    struct Case
    {
        int askedRate;
        double refusedRate;
        // A refusedRate of 0.0 refuses nothing. 44100 is kept where the driver accepts it,
        // although it is below 48000; only 32000 is raised before the first try.
        int openedRate;
    } cases[] = {
        { 32000, 0.0, 48000 },     // low rates ask for 48000
        { 44100, 44100.0, 48000 }, // refused by the driver: once more at 48000
        { 44100, 0.0, 44100 },
    };
    for (const auto& c : cases)
    {
        auto spec = device ("Card");
        spec.refusedRate = c.refusedRate;
        SystemFixture f ({ spec });
        EXPECT_EQ (f.system->SetupDevice ("Card", 1, "Card", 3, c.askedRate, 128), "") << c.askedRate;
        EXPECT_EQ (f.system->GetSampleRate(), c.openedRate) << c.askedRate;
    }

    // When the retry fails too, its text is the answer.
    auto spec = device ("Card", { 48000.0 });
    spec.refusedRate = 48000.0;
    SystemFixture f ({ spec });
    EXPECT_EQ (f.system->SetupDevice ("Card", 1, "Card", 3, 44100, 128), "Sample rate 48000 not supported by Card");
}

TEST (JuceAudioSystem, SetDevicesTakesTheOtherNameOnlyWhereADeviceOfThatNameExists)
{
    struct Case
    {
        std::vector<FakeDeviceSpec> devices;
        juce::String expectedInput;
    } cases[] = {
        { { device ("Speakers", { 44100.0, 48000.0 }, 2, 2), device ("Mic", { 44100.0, 48000.0 }, 2, 0) }, "Speakers" },
        { { device ("Speakers", { 44100.0, 48000.0 }, 0, 2), device ("Mic", { 44100.0, 48000.0 }, 2, 0) }, "unchanged" },
    };
    for (auto& c : cases)
    {
        SystemFixture f (c.devices);
        // Starts from 48000 and 512, so that the 44100 and 256 expected at the end can only come
        // from SetDevices.
        f.manager.setAudioDeviceSetup ([&] {
            auto setup = f.manager.getAudioDeviceSetup();
            setup.inputDeviceName = "Mic";
            setup.sampleRate = 48000;
            setup.bufferSize = 512;
            return setup;
            // clang-format off
        }(), true);
        // clang-format on
        const auto before = f.manager.getAudioDeviceSetup().inputDeviceName;
        f.system->SetDevices ("", "Speakers");
        const auto setup = f.manager.getAudioDeviceSetup();
        EXPECT_EQ (setup.outputDeviceName, "Speakers");
        EXPECT_EQ (setup.inputDeviceName, c.expectedInput == "unchanged" ? before : c.expectedInput);
        EXPECT_EQ (setup.sampleRate, 44100.0);
        EXPECT_EQ (setup.bufferSize, 256);
    }
}

TEST (JuceAudioSystem, ChannelAndBlockSettersChangeOnlyWhatTheyName)
{
    SystemFixture f ({ device ("Card") });
    ASSERT_EQ (f.system->SetupDevice ("Card", 1, "Card", 3, 44100, 512), "");

    // The argument is the first channel of the pair, counted from 0: 2 selects channels 2 and 3,
    // hence 0b1100.
    EXPECT_EQ (f.system->UseOutputPair (2), "");
    EXPECT_EQ (f.system->GetActiveOutputChannels().toInteger(), 0b1100);
    // Channel 1 alone is bit 1, which replaces the earlier mask and is not added to it.
    EXPECT_EQ (f.system->UseInputChannel (1), "");
    EXPECT_EQ (f.system->GetActiveInputChannels().toInteger(), 0b10);

    // A block size of 0 keeps the current one, here the 512 from the setup.
    EXPECT_EQ (f.system->SetRateAndBlockSize (48000, 0), "");
    EXPECT_EQ (f.system->GetSampleRate(), 48000);
    EXPECT_EQ (f.system->GetBufferSize(), 512);
    EXPECT_EQ (f.system->SetBlockSize (128), "");
    EXPECT_EQ (f.system->GetBufferSize(), 128);
    EXPECT_EQ (f.system->SetRateAndBlockSize (44100, 256), "");
    EXPECT_EQ (f.system->GetBufferSize(), 256);
}

TEST (JuceAudioSystem, RoundsTheDeviceRateAndLogsItsEnd)
{
    // 44099.6 must be rounded to 44100; cutting off the fraction would give 44099.
    auto f = std::make_unique<SystemFixture> (std::vector<FakeDeviceSpec> { device ("Card", { 44099.6 }) });
    EXPECT_EQ (f->system->GetSampleRate(), 44100);
    auto& lines = f->logger.lines;
    // Only the system is destroyed here. The logger stays alive in the fixture, so lines can still
    // be read.
    f->system.reset();
    EXPECT_TRUE (lines.contains ("Destroy Audio System"));
}
} // namespace strumvex
