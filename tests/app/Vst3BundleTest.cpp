// Loads the built VST3 bundle the way a host does and checks what the host sees.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <cstring>

#if defined(STRUMVEX_VST3_BUNDLE)
namespace strumvex
{
namespace
{
// The bundle is a folder on disk whose path the build passes in as a macro. The first test opens
// the shared library itself, through a macro of its own.
juce::File bundle() { return juce::File (STRUMVEX_VST3_BUNDLE); }

// Scans the bundle through JUCE's format class and gives back its one plug-in. No plug-in, or two
// and more, gives null, which the callers assert against before they use the result.
std::unique_ptr<juce::PluginDescription> describe (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.size() != 1)
        return nullptr;
    // The array deletes its descriptions when this function returns, so the caller gets a copy of
    // its own.
    return std::make_unique<juce::PluginDescription> (*found[0]);
}

} // namespace

// Talks to the module through the raw VST3 interfaces, without JUCE's hosting classes, so that
// class IDs, flags and bus records are read as the module reports them. The order is that of a
// host: module entry, factory, class list, component, then the releases and module exit.
TEST (Vst3Bundle, FactoryListsTheAudioModuleThenTheControllerWithTheirBuses)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (STRUMVEX_VST3_BINARY));
    using Entry = bool (*) (void*);
    // The three entry points are looked up by their exported names and cast to their signatures.
    // Entry and factory are asserted below; the exit function is called only when it was found.
    auto moduleEntry = (Entry) library.getFunction ("ModuleEntry");
    auto moduleExit = (bool (*)()) library.getFunction ("ModuleExit");
    auto getFactory = (Steinberg::IPluginFactory * (*) ()) library.getFunction ("GetPluginFactory");
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (getFactory, nullptr);
    // On Linux the module's entry function takes the handle of the loaded library, and it has to
    // succeed before the factory is asked for.
    ASSERT_TRUE (moduleEntry (library.getNativeHandle()));
    {
        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);
        Steinberg::PFactoryInfo info;
        ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
        EXPECT_STREQ (info.vendor, "Velmora");
        EXPECT_STREQ (info.email, "");
        EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

        Steinberg::IPluginFactory2* factory2 = nullptr;
        // A successful queryInterface adds a reference, so factory2 needs a release of its own
        // besides the one for factory.
        ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);
        ASSERT_EQ (factory2->countClasses(), 2);

        // Class IDs in this platform's byte order (the SDK's own macro), the last two words
        // being the maker code Vlmr and the plug-in code SV30.
        const struct
        {
            const char* category;
            Steinberg::TUID id;
        } expected[] = {
            { "Audio Module Class", INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x566C6D72, 0x53563330) },
            { "Component Controller Class", INLINE_UID (0xABCDEF01, 0x1234ABCD, 0x566C6D72, 0x53563330) },
        };
        // The index is part of what is checked: class 0 must be the audio module and class 1 the
        // controller. The component below is then created from the ID at index 0.
        for (int i = 0; i < 2; ++i)
        {
            Steinberg::PClassInfo2 c;
            ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
            EXPECT_STREQ (c.category, expected[i].category);
            // A TUID is 16 raw bytes with no terminator and may hold zeros, so it is compared as
            // memory and not as a string.
            EXPECT_EQ (std::memcmp (c.cid, expected[i].id, 16), 0) << "class " << i;
            EXPECT_STREQ (c.name, "Strumvex 3");
            EXPECT_STREQ (c.vendor, "Velmora");
            EXPECT_STREQ (c.version, "3.0.68");
            EXPECT_STREQ (c.subCategories, "Fx|Analyzer");
            EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
            EXPECT_EQ (c.classFlags, 0u);
        }
        // The component's buses: one MIDI bus each way with 16 channels, mono in, stereo out.
        Steinberg::Vst::IComponent* component = nullptr;
        ASSERT_EQ (factory->createInstance (expected[0].id, Steinberg::Vst::IComponent::iid, (void**) &component),
                   Steinberg::kResultOk);
        // The component gets no host context here. Initialisation comes before the bus queries and
        // is paired with terminate below.
        ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultOk);
        const struct
        {
            Steinberg::Vst::MediaType type;
            Steinberg::Vst::BusDirection direction;
            const char* name;
            int channels;
        } buses[] = {
            { Steinberg::Vst::kEvent, Steinberg::Vst::kInput, "MIDI Input", 16 },
            { Steinberg::Vst::kEvent, Steinberg::Vst::kOutput, "MIDI Output", 16 },
            { Steinberg::Vst::kAudio, Steinberg::Vst::kInput, "Input", 1 },
            { Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, "Output", 2 },
        };
        for (const auto& bus : buses)
        {
            // There must be exactly one bus for each pair of media type and direction, so index 0
            // in the next query is the whole list.
            ASSERT_EQ (component->getBusCount (bus.type, bus.direction), 1) << bus.name;
            Steinberg::Vst::BusInfo info {};
            ASSERT_EQ (component->getBusInfo (bus.type, bus.direction, 0, info), Steinberg::kResultOk);
            // VST3 names are UTF-16 arrays, so the pointer is cast to JUCE's UTF-16 character type
            // before the comparison with the plain literal.
            EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.name)), bus.name);
            EXPECT_EQ (info.channelCount, bus.channels) << bus.name;
            EXPECT_EQ (info.busType, Steinberg::Vst::kMain) << bus.name;
            // The flags are a bit mask, so only this bit is tested and others may be set.
            EXPECT_TRUE (info.flags & Steinberg::Vst::BusInfo::kDefaultActive) << bus.name;
        }
        // The wrapper's program list: one program, which bears a name.
        Steinberg::Vst::IUnitInfo* units = nullptr;
        // The unit interface is asked of the component itself, and the reference it adds is given
        // back before the component is terminated.
        ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);
        ASSERT_EQ (units->getProgramListCount(), 1);
        Steinberg::Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
        EXPECT_EQ (list.programCount, 1);
        Steinberg::Vst::String128 programName {};
        // Programs are addressed by the list's ID as reported in its info, not by the list's
        // index; the 0 is the program's index within that list.
        ASSERT_EQ (units->getProgramName (list.id, 0, programName), Steinberg::kResultOk);
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) programName)), "Strumvex 3");
        units->release();
        component->terminate();
        component->release();
        factory2->release();
        factory->release();
    }
    // Every interface was released above, while the module was still initialised and its code
    // loaded; the library object is destroyed only when the test returns.
    if (moduleExit != nullptr)
        moduleExit();
}

// Checks the same identity as JUCE's hosting code presents it, first from the scanned description
// and then from a live instance, where names, layouts and parameters can be read.
TEST (Vst3Bundle, HostSeesTheIdentityBusesAndMidi)
{
    // Declared first so that it is destroyed last, after the instance and the format that rely on
    // JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    auto description = describe (format);
    ASSERT_NE (description, nullptr) << bundle().getFullPathName();
    EXPECT_EQ (description->name, "Strumvex 3");
    EXPECT_EQ (description->manufacturerName, "Velmora");
    EXPECT_EQ (description->version, "3.0.68");
    // JUCE's category carries the class's subcategories, not the "Audio Module Class" text that
    // the factory gives as category.
    EXPECT_EQ (description->category, "Fx|Analyzer");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 1);
    EXPECT_EQ (description->numOutputChannels, 2);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "Strumvex 3");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::mono());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    // The nine automatable parameters, then the bypass parameter that the VST3 wrapper adds.
    const auto& parameters = instance->getParameters();
    // Nine and the bypass make ten. The size is asserted because the loop then indexes 0 to 8; the
    // bypass at index 9 is counted but its name is not checked.
    ASSERT_EQ (parameters.size(), 10);
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ (parameters[n - 1]->getName (100), "param " + juce::String (n));
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 0.0);
}

// The value written is 0 and eight inputs are still expected, so the entry takes effect by being
// there and not by a true value.
TEST (Vst3Bundle, ForcehexInThePreferencesGivesEightInputs)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The plug-in reads the data folder of the (test's private) home folder.
    const auto preferences = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                 .getChildFile ("Velmora/Preferences/strumvex 3.txt");
    preferences.getParentDirectory().createDirectory();
    // The file has to be in place before the instance is made, since the input count is checked
    // straight after creation.
    ASSERT_TRUE (preferences.replaceWithText ("strumvex 3 : Strumvex 3 {\nforcehex : 0\n}\n"));
    juce::VST3PluginFormat format;
    auto description = describe (format);
    ASSERT_NE (description, nullptr);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getTotalNumInputChannels(), 8);
    // Eight speakers a VST3 host can name, string channels in order.
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::create7point1SDDS());
    // The instance writes its preferences back when it ends, "forcehex" included.
    instance.reset();
    EXPECT_TRUE (preferences.loadFileAsString().contains ("forcehex : 0"));
    // Left behind, the entry would give eight inputs to later instances using the same home
    // folder, where the identity test expects one.
    preferences.deleteFile();
}

// Blocks of 200 samples go into an instance prepared for up to 256, eight of them making 1600
// samples, so the run extends well past one prepared block.
TEST (Vst3Bundle, ProcessesAudioBlocks)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    auto description = describe (format);
    ASSERT_NE (description, nullptr);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 256);

    // The engine has no player to make sound yet: every block, the buffered ones included, comes
    // back silent in place of the input, and no MIDI comes out.
    juce::MidiBuffer midi;
    for (int b = 0; b < 8; ++b)
    {
        // Two channels are needed although the input is mono, because processBlock works in place
        // and the output is stereo.
        juce::AudioBuffer<float> buffer (2, 200);
        // The ramp has no zero in it: it starts at 0.0001 and ends block 7 at 1600 * 0.0001 =
        // 0.16. Any input sample passed through would therefore fail the comparison with 0.
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 200; ++s)
                buffer.setSample (ch, s, (float) (b * 200 + s + 1) * 1e-4f);
        // A fresh note goes in with each block, so an empty buffer afterwards shows that the
        // plug-in took the event out and did not echo it.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 200; ++s)
                ASSERT_EQ (buffer.getSample (ch, s), 0.0f) << "block " << b << " channel " << ch << " sample " << s;
        EXPECT_TRUE (midi.isEmpty()) << "block " << b;
        // The check above does not stop the test, so clearing here keeps events left by one block
        // from being counted against the next.
        midi.clear();
    }
    instance->releaseResources();
}
} // namespace strumvex
#endif
