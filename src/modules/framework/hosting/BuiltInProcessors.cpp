/*
 * Makes built-in modules from identifiers in two steps: a fixed row table turns the identifier
 * into a processor class name, and a map filled at run time turns that class name into a maker
 * function. The two meet only through the class string, so a row can stand in a table before its
 * class has a maker. FindBuiltInRow picks the row, then CreateFromBuiltInRow looks up the maker
 * and either runs it or fills in the error text. The row tables are built on first use and stay
 * unchanged; the maker map is the only state here that changes, and its mutex covers just the map
 * access.
 */
#include "modules/framework/hosting/BuiltInProcessors.h"

#include "settings/TextConversion.h"

#include <map>
#include <mutex>

namespace strumvex
{
namespace
{
BuiltInRow exact (std::vector<std::string> ids, std::string cls, std::string name, std::string description)
{
    // The false is ignoreCase: such a row is compared byte for byte, so "chain" does not find
    // "Chain".
    return { std::move (ids), false, std::move (cls), std::move (name), std::move (description) };
}

BuiltInRow exact (std::vector<std::string> ids, std::string cls, std::string name)
{
    // The copy has to be made before the call below moves name away. This form serves rows whose
    // description equals their name; rows that pass "" keep an empty description.
    auto description = name;
    return exact (std::move (ids), std::move (cls), std::move (name), std::move (description));
}

BuiltInRow anyCase (std::vector<std::string> ids, std::string cls, std::string name, std::string description)
{
    // The true is ignoreCase: "BASS FILTER" finds the "Auto Bassist" row through its second
    // identifier.
    return { std::move (ids), true, std::move (cls), std::move (name), std::move (description) };
}

BuiltInRow anyCase (std::vector<std::string> ids, std::string cls, std::string name)
{
    auto description = name;
    return anyCase (std::move (ids), std::move (cls), std::move (name), std::move (description));
}

// Guards the map in makers(). It is not recursive, so no function may call another one that takes
// it while holding it.
std::mutex makersLock;
// The caller must hold makersLock for as long as it uses the returned reference.
std::map<std::string, BuiltInMaker>& makers()
{
    // Built on the first call, so a registration that runs during static initialisation still
    // finds a constructed map.
    static std::map<std::string, BuiltInMaker> table;
    return table;
}

// Returns a copy of the function pointer, so the caller runs the maker after the lock is released.
// A maker that itself looks up or registers a class would otherwise block on the mutex.
BuiltInMaker findMaker (const std::string& processorClass)
{
    const std::lock_guard<std::mutex> lock (makersLock);
    // find is used instead of operator[], which would insert an empty entry for each unknown class
    // asked about.
    const auto it = makers().find (processorClass);
    return it == makers().end() ? nullptr : it->second;
}
} // namespace

// Only the identifiers take part in a lookup, not the name or description: "WOOG Filter" is the
// description of the "VA Ladder" row, yet it finds the SynthFilterProcessor row. Where rows
// overlap, the upper one wins, so the place of a new row matters.
const std::vector<BuiltInRow>& GetBuiltInRows()
{
    // Built once and kept to the end of the program, so row pointers from FindBuiltInRow and the
    // row reference in a BuiltInRequest stay valid.
    static const std::vector<BuiltInRow> rows {
        exact ({ "Chain" }, "ChainProcessor", "Chain"),
        exact ({ "Dynamics" }, "DynamicsProcessor", "Dynamics"),
        exact ({ "Chromatic" }, "ChromaticProcessor", "Chromatic"),
        exact ({ "Vibrato" }, "VibratoProcessor", "Vibrato"),
        exact ({ "Sequencer" }, "SequencerProcessor", "Sequencer"),
        exact ({ "Arpeggiator" }, "ArpeggiatorProcessor", "Arpeggiator"),
        exact ({ "Shredder" }, "ShredderProcessor", "Shredder"),
        exact ({ "Looper" }, "LooperProcessor", "Looper", ""),
        exact ({ "Legato" }, "LegatoProcessor", "Legato"),
        exact ({ "Patch Settings" }, "PatchSettingsProcessor", "Patch Settings"),
        exact ({ "Keyboard" }, "KeyboardProcessor", "Keyboard"),
        exact ({ "MIDI Control", "MIDI Controller" }, "MIDIControlProcessor", "MIDI Control"),
        exact ({ "Modulators", "Modulation" }, "ModulatorsProcessor", "Modulators"),
        exact ({ "VA Ladder" }, "VALadderProcessor", "VA Ladder", "WOOG Filter"),
        exact ({ "WOOG Filter" }, "SynthFilterProcessor", "WOOG Filter"),
        exact ({ "mda Piano", "MDA Piano" }, "PianoSynth", "MDA Piano", "Piano"),
        exact ({ "mda ePiano", "MDA E-Piano" }, "EPianoSynth", "MDA E-Piano", "E-Piano/Rhodes"),
        exact ({ "mda JX10", "JX10 AM Synth" }, "JX10Processor", "JX10 AM Synth"),
        exact ({ "mda DX10", "DX10 FM Synth" }, "DX10Processor", "DX10 FM Synth"),
        anyCase ({ "String Filter" }, "StringFilterProcessor", "String Filter"),
        anyCase ({ "Mute Open Strings" }, "OpenStringsFilterProcessor", "Mute Open Strings"),
        anyCase ({ "Auto Bassist", "Bass Filter" }, "BassFilterProcessor", "Auto Bassist"),
        anyCase ({ "Auto Melody" }, "MelodyFilterProcessor", "Auto Melody"),
        anyCase ({ "Pitch Filter", "Note Filter" }, "PitchFilterProcessor", "Pitch Filter"),
        anyCase ({ "Scale Filter" }, "ScaleFilterProcessor", "Scale Filter"),
        anyCase ({ "Strike Filter" }, "StrikeFilterProcessor", "Strike Filter"),
        anyCase ({ "Sustain", "Sustainer" }, "SustainProcessor", "Sustainer"),
        anyCase ({ "Freeze" }, "FreezeProcessor", "Freeze"),
        anyCase ({ "Transpose", "Transposer" }, "TransposeProcessor", "Transposer"),
        anyCase ({ "String Retuning", "String Tuning" }, "StringRetuningProcessor", "String Retuning"),
        anyCase ({ "Chord Shifter" }, "ChordShifterProcessor", "Chord Shifter"),
        anyCase ({ "XY Pad" }, "XYPadProcessor", "XY Pad"),
        anyCase ({ "Temperament" }, "TemperamentProcessor", "Temperament"),
        anyCase ({ "Retuning", "Microtonal" }, "RetuningProcessor", "Retuning"),
        anyCase ({ "Code" }, "CodeProcessor", "Code"),
        anyCase ({ "Test Synth" }, "StringsProcessor", "Test Synth"),
        anyCase ({ "Poly Tuner" }, "PolyTunerProcessor", "Poly Tuner"),
        anyCase ({ "Strumvex 2", "Strumvex 3" }, "Strumvex3Processor", "Strumvex 3"),
        anyCase ({ "Strumvex 3.1" }, "Strumvex31Processor", "Strumvex 3.1"),
        anyCase ({ "Lowvane 3", "Lowvane 2" }, "Lowvane3Processor", "Lowvane 3", ""),
        anyCase ({ "Arcvane 3", "Arcvane" }, "Bowvane1Processor", "Arcvane 3", ""),
        anyCase ({ "Strumvex 3 HEX", "Strumvex HEX" }, "HexGuitarProcessor", "Strumvex 3 HEX", ""),
        // "MIDI Instrument" must match exactly, "External Tracker" in any case: two rows, one class.
        exact ({ "MIDI Instrument" }, "ExternalTrackerProcessor", "MIDI Instrument", ""),
        anyCase ({ "External Tracker" }, "ExternalTrackerProcessor", "MIDI Instrument", ""),
        anyCase ({ "Strumvex Network" }, "FarvaneProcessor", "Strumvex Network", ""),
        exact ({ "Gain" }, "GainProcessor", "Gain"),
        exact ({ "String Gain" }, "StringGainProcessor", "String Gain"),
        exact ({ "Audio Device" }, "AudioDeviceProcessor", "Audio Device"),
        exact ({ "Record Wav" }, "RecordWavProcessor", "Record Wav"),
        exact ({ "Overdrive" }, "OverdriveProcessor", "Overdrive"),
        exact ({ "Tube Amp", "Tube Amp (HQ)" }, "TubeAmpProcessor", "Tube Amp"),
        exact ({ "Neural Amp" }, "NAMProcessor", "Neural Amp"),
        exact ({ "Delay" }, "DelayProcessor", "Delay"),
        exact ({ "Flanger" }, "FlangerProcessor", "Flanger"),
        exact ({ "Chorus" }, "ChorusProcessor", "Chorus"),
        exact ({ "Pitch Shifter" }, "BungeeProcessor", "Pitch Shifter"),
        exact ({ "Swell" }, "DeepSwellProcessor", "Swell"),
        exact ({ "Harmonics" }, "DeepHarmonicsProcessor", "Harmonics"),
        exact ({ "Whammy" }, "DeepWhammyProcessor", "Whammy"),
        exact ({ "Unison" }, "DeepUnisonProcessor", "Unison"),
        exact ({ "Duru Varozadov" }, "DeepExpressorProcessor", "Duru Varozadov"),
        exact ({ "ZovozUriv" }, "ZovozUrivProcessor", "ZovozUriv"),
    };
    return rows;
}

// CreateBuiltInProcessor does not search these rows: "Reverb" gives null there. A caller finds the
// row with FindBuiltInRow on this table and hands it to CreateFromBuiltInRow.
const std::vector<BuiltInRow>& GetLateBuiltInRows()
{
    static const std::vector<BuiltInRow> rows {
        exact ({ "Soundstage" }, "SoundstageProcessor", "Soundstage"),
        exact ({ "Latency Measure" }, "LatencyMeasureProcessor", "Latency Measure", ""),
        exact ({ "Mixer" }, "MixerProcessor", "Mixer", ""),
        exact ({ "Reverb" }, "ReverbProcessor", "Reverb"),
        exact ({ "Keltpler" }, "KeltplerProcessor", "Keltpler"),
        exact ({ "Backing Track", "Media Player" }, "BackingTrackProcessor", "Backing Track", ""),
        exact ({ "Backing Loop" }, "BackingLoopProcessor", "Backing Loop", ""),
        exact ({ "MIDI Device" }, "MIDIDeviceProcessor", "MIDI Device"),
        exact ({ "MIDI Output" }, "MIDIOutputProcessor", "MIDI Output", ""),
        exact ({ "MIDI Troubleshooter" }, "MIDITroubleshootProcessor", "MIDI Troubleshooter", ""),
        exact ({ "Farvane" }, "NetworkProcessor", "Farvane", ""),
    };
    return rows;
}

void RegisterBuiltInProcessor (const std::string& processorClass, BuiltInMaker maker)
{
    const std::lock_guard<std::mutex> lock (makersLock);
    // The last registration of a class wins. Registering a null maker makes the class count as
    // unavailable, because findMaker gives null in both cases.
    makers()[processorClass] = maker;
}

// Takes the class name of a row, such as "ChainProcessor", not an identifier such as "Chain".
bool IsBuiltInProcessorAvailable (const std::string& processorClass)
{
    return findMaker (processorClass) != nullptr;
}

std::string NotAvailableText (const std::string& identifier)
{
    // Shows the identifier as it was asked for, so an alias like "Note Filter" appears in the text
    // instead of the row's name "Pitch Filter".
    return "The " + identifier + " module isn't available in this version.";
}

// The result points into rows, so it is valid only while that vector lives unchanged.
const BuiltInRow* FindBuiltInRow (const std::vector<BuiltInRow>& rows, const std::string& identifier)
{
    // Converted once ahead of the loops for the rows that ignore case; the exact rows compare the
    // original string.
    const juce::String id (ToJuceString (identifier));
    for (const auto& row : rows)
        for (const auto& candidate : row.identifiers)
            if (row.ignoreCase ? id.equalsIgnoreCase (ToJuceString (candidate)) : identifier == candidate)
                return &row;
    return nullptr;
}

// Does not check that identifier belongs to row: the row alone decides what is made, and
// identifier serves only the error text.
std::unique_ptr<VSTHostProcessor> CreateFromBuiltInRow (const BuiltInRow& row, ModuleAPI& api, const std::string& identifier,
                                                        const LoadData& loadData, OstinelEngine& engine, PluginHostID host,
                                                        const juce::PluginDescription& description, juce::String& error)
{
    // The request is a temporary full of references. It lives until the maker returns, so a maker
    // must not keep a reference to it.
    if (const auto maker = findMaker (row.processorClass))
        return maker (BuiltInRequest { api, engine, description, loadData, host, row });
    // A text that is already there is the earlier cause and is kept.
    if (error.isEmpty())
        error = ToJuceString (NotAvailableText (identifier));
    return nullptr;
}

std::unique_ptr<VSTHostProcessor> CreateBuiltInProcessor (ModuleAPI& api, const std::string& identifier,
                                                          const LoadData& loadData, OstinelEngine& engine,
                                                          PluginHostID host, const juce::PluginDescription& description,
                                                          juce::String& error)
{
    // A match ends the search even when its maker is absent; the result is then null with an error
    // text, and no further row is tried.
    if (const auto* row = FindBuiltInRow (GetBuiltInRows(), identifier))
        return CreateFromBuiltInRow (*row, api, identifier, loadData, engine, host, description, error);
    return nullptr;
}
} // namespace strumvex
