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
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

TEST (RegisterMidiProcessors, TheMidiOutputAndTheTroubleshooterAreMadeByName)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    RegisterMidiProcessors();
    test::TestHost host;
    SilentLogger logger;
    OstinelEngine engine (logger);
    struct Case
    {
        const char* identifier;
        bool isOutput;
    };
    for (const auto& c : { Case { "MIDI Output", true }, Case { "MIDI Troubleshooter", false } })
    {
        juce::String error;
        const BuiltInRow* row = FindBuiltInRow (GetLateBuiltInRows(), c.identifier);
        ASSERT_NE (row, nullptr) << c.identifier;
        auto processor = CreateFromBuiltInRow (*row, host.api, c.identifier, LoadData(), engine, 5, juce::PluginDescription(), error);
        ASSERT_NE (processor, nullptr) << c.identifier << ": " << error;
        EXPECT_EQ (processor->GetName(), c.identifier);
        auto* hosted = dynamic_cast<ModuleHostProcessor*> (processor.get());
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (dynamic_cast<MIDIOutputModule*> (hosted->GetModule()) != nullptr, c.isOutput) << c.identifier;
        EXPECT_EQ (dynamic_cast<MIDITroubleshootModule*> (hosted->GetModule()) != nullptr, ! c.isOutput) << c.identifier;
    }
}
TEST (RegisterMidiProcessors, TheMidiControlAndTheMidiDeviceAreMadeByName)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    RegisterMidiProcessors();
    test::TestHost host;
    SilentLogger logger;
    OstinelEngine engine (logger);
    struct Case
    {
        const char* identifier;
        const char* name;
        bool late;
        bool isControl;
    };
    for (const auto& c : { Case { "MIDI Control", "MIDI Control", false, true }, Case { "MIDI Controller", "MIDI Control", false, true },
                           Case { "MIDI Device", "MIDI Device", true, false } })
    {
        juce::String error;
        const BuiltInRow* row = FindBuiltInRow (c.late ? GetLateBuiltInRows() : GetBuiltInRows(), c.identifier);
        ASSERT_NE (row, nullptr) << c.identifier;
        auto processor = CreateFromBuiltInRow (*row, host.api, c.identifier, LoadData(), engine, 32, juce::PluginDescription(), error);
        ASSERT_NE (processor, nullptr) << c.identifier << ": " << error;
        EXPECT_EQ (processor->GetName(), c.name);
        auto* hosted = dynamic_cast<ModuleHostProcessor*> (processor.get());
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (dynamic_cast<MIDIControlModule*> (hosted->GetModule()) != nullptr, c.isControl) << c.identifier;
        EXPECT_EQ (dynamic_cast<MIDIDeviceModule*> (hosted->GetModule()) != nullptr, ! c.isControl) << c.identifier;
    }
}
} // namespace
} // namespace strumvex
