// The built-in name table makes the MIDI modules once their makers are registered.
#include "modules/midi/MidiProcessors.h"
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIDeviceModule.h"
#include "modules/midi/MIDIOutputModule.h"
#include "modules/midi/MIDITroubleshootModule.h"

#include "engine/OstinelEngine.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/hosting/BuiltInProcessors.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

// The module a processor holds: 0 MIDI Output, 1 MIDI Troubleshooter, 2 MIDI Control, 3 MIDI Device.
int ModuleKindOf (QuillmarModule* module)
{
    // dynamic_cast tests the real class, whatever name the processor reports. A null module fails
    // all four casts and yields -1, which matches no expected kind.
    if (dynamic_cast<MIDIOutputModule*> (module) != nullptr)
        return 0;
    if (dynamic_cast<MIDITroubleshootModule*> (module) != nullptr)
        return 1;
    if (dynamic_cast<MIDIControlModule*> (module) != nullptr)
        return 2;
    return dynamic_cast<MIDIDeviceModule*> (module) != nullptr ? 3 : -1;
}

TEST (RegisterMidiProcessors, EveryMidiModuleIsMadeByName)
{
    // Declared first so that it is destroyed last: JUCE's message manager must outlive the engine
    // and the processors made below.
    juce::ScopedJuceInitialiser_GUI messageThread;
    RegisterMidiProcessors();
    test::TestHost host;
    // The engine is constructed with this logger, so the logger is declared ahead of it and
    // outlives it.
    QuietLogger logger;
    OstinelEngine engine (logger);
    struct Case
    {
        const char* identifier;
        const char* name;
        // Selects the table to search: true for the late rows, false for the ordinary ones.
        bool late;
        int kind;
    };
    // "MIDI Controller" is a second identifier for the control module: it must give the name "MIDI
    // Control" and kind 2, just as "MIDI Control" does.
    const Case cases[] = {
        { "MIDI Output", "MIDI Output", true, 0 },
        { "MIDI Troubleshooter", "MIDI Troubleshooter", true, 1 },
        { "MIDI Control", "MIDI Control", false, 2 },
        { "MIDI Controller", "MIDI Control", false, 2 },
        { "MIDI Device", "MIDI Device", true, 3 },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        const BuiltInRow* row = FindBuiltInRow (c.late ? GetLateBuiltInRows() : GetBuiltInRows(), c.identifier);
        // ASSERT rather than EXPECT, since the row is dereferenced next; a failure here ends the
        // test and leaves the remaining cases unrun.
        ASSERT_NE (row, nullptr) << c.identifier;
        auto processor = CreateFromBuiltInRow (*row, host.api, c.identifier, LoadData(), engine, 32, juce::PluginDescription(), error);
        ASSERT_NE (processor, nullptr) << c.identifier << ": " << error;
        EXPECT_EQ (processor->GetName(), c.name);
        auto* hosted = dynamic_cast<ModuleHostProcessor*> (processor.get());
        ASSERT_NE (hosted, nullptr) << c.identifier;
        EXPECT_EQ (ModuleKindOf (hosted->GetModule()), c.kind) << c.identifier;
    }
}
} // namespace
} // namespace strumvex
