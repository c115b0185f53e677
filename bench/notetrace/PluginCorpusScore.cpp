// Scores the corpus scripts/make-tracker-corpus renders through the built VST3 plug-in, as a DAW renders a
// track through it: each file goes into a new instance of the bundle, prepared, its tracker patch restored
// through the state chunk ("STRUMVEX MINI" for a guitar, "LOWVANE MINI" for a bass, "ARCVANE MINI" for a
// bowed string), then rendered non-real-time in host blocks of 512 (the first block waits for the patch),
// and the MIDI notes it sends, counted from the latency it reports, are scored as the corpus scorer scores
// the module path: per group (instrument, source, content, rate) and per instrument, development and
// held-out side by side.
//
//   strumvex_plugin_corpus_score <corpus folder> [--jobs n] [--half development|heldout]
//                                [--instrument i] [--source s] [--content c] [--files] [--notes]
//
// --notes prints, per file, the latency the plug-in reported, the tracker the restored patch holds
// (read back from the plug-in's saved state) and every note it sent beside the file's own notes.
//
// The plug-in runs with a private home folder (its data folder, logs and preferences in a temporary
// place). A MINI patch plays the tracker of the instrument its player chose at the first start, whichever
// MINI name the chunk holds, so before each instance is made the preferences choose the file's instrument
// (bass, cello for a bowed string, none for a guitar), as its player's would. The patches then play their
// trackers as restored, with the settings a new tracker starts with.
#include "modules/trackers/TrackerCorpus.h"

#include "app/HostTakeNotes.h"
#include "app/StateChunk.h"
#include "app/Vst3HostState.h"
#include "common/TestSupport.h"
#include "settings/ArchiveFileTree.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using namespace strumvex;
using test::CorpusEntry;
using test::CorpusFigures;

constexpr int kHostBlock = 512;
// Silence after the file: the tracker's last notes end, more than any latency.
constexpr double kTailSeconds = 0.5;

const char* patchFor (const std::string& instrument)
{
    // clang-format off
    return instrument == "bass" ? "LOWVANE MINI" : instrument == "bowed" ? "ARCVANE MINI" : "STRUMVEX MINI";
    // clang-format on
}

// The instrument a player of the corpus instrument chooses at the first start.
std::string choiceFor (const std::string& instrument)
{
    // clang-format off
    return instrument == "bass" ? "bass" : instrument == "bowed" ? "cello" : "";
    // clang-format on
}

// One file's take: the instance made and restored on the message thread, the audio rendered on a thread
// of its own.
struct Take
{
    const CorpusEntry* entry = nullptr;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<float> samples;
    std::vector<test::NoteEventAt> events;
    std::atomic<bool> finished { false };
    std::string error;

    void render()
    {
        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, kHostBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        const auto length = (int64_t) samples.size();
        const int64_t total = length + (int64_t) (kTailSeconds * entry->rate);
        for (int64_t at = 0; at < total; at += kHostBlock)
        {
            block.clear();
            for (int s = 0; s < kHostBlock; ++s)
                if (at + s < length)
                    block.setSample (0, s, samples[(size_t) (at + s)]);
            midi.clear();
            plugin->processBlock (block, midi);
            for (const auto metadata : midi)
                if (const auto m = metadata.getMessage(); m.isNoteOnOrOff())
                    events.push_back ({ at + metadata.samplePosition, m.isNoteOn() ? 1 : 0, m.getNoteNumber() });
        }
        finished.store (true);
    }
};

bool readMono (const juce::File& file, std::vector<float>& samples)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    return true;
}

// The tracker the plug-in's saved patch holds: the first tracker name its archive's text names.
std::string trackerOfState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    const auto chunk = test::ProcessorChunkOf (std::string (static_cast<const char*> (block.getData()), block.getSize()));
    const auto archive = OpenArchiveFromZstdMemory (reinterpret_cast<const uint8_t*> (chunk.data()), chunk.size());
    if (archive == nullptr)
        return "(no patch archive)";
    ByteBuffer image;
    if (! archive->WriteImage (image).empty())
        return "(unreadable archive)";
    const std::string text (reinterpret_cast<const char*> (image.data), (size_t) image.size);
    for (const char* name : { "Lowvane 3", "Arcvane 3", "Strumvex 3 HEX", "Strumvex 3.1", "Strumvex 3" })
        if (text.find (name) != std::string::npos)
            return name;
    return "(no tracker)";
}

// The notes of each file of the batch, rendered side by side; hosted gets each take's reported latency and,
// with readTracker, its patch's tracker.
std::vector<std::vector<test::NoteEvent>> playBatch (const std::vector<const CorpusEntry*>& batch, bool readTracker,
                                                     std::vector<std::pair<int, std::string>>& hosted)
{
    std::vector<std::unique_ptr<Take>> takes;
    juce::VST3PluginFormat format;
    for (const auto* entry : batch)
    {
        auto take = std::make_unique<Take>();
        take->entry = entry;
        juce::String error;
        if (! readMono (entry->wav, take->samples))
            take->error = "unreadable";
        else if (! test::ChooseInstrument (choiceFor (entry->instrument)))
            take->error = "the preferences could not be written";
        else if ((take->plugin = test::CreateBuiltVst3 (format, entry->rate, kHostBlock, error)) == nullptr)
            take->error = error.toStdString();
        else
        {
            take->plugin->setNonRealtime (true);
            take->plugin->prepareToPlay (entry->rate, kHostBlock);
            const std::string state = test::HostStateFor (std::string (StateChunkHeader) + patchFor (entry->instrument));
            take->plugin->setStateInformation (state.data(), (int) state.size());
        }
        takes.push_back (std::move (take));
    }
    std::vector<std::thread> threads;
    for (auto& take : takes)
    {
        if (take->plugin == nullptr)
            take->finished.store (true);
        else
            threads.emplace_back ([&t = *take] { t.render(); });
    }
    // The restored patches load on this thread.
    while (! std::all_of (takes.begin(), takes.end(), [] (const auto& t) { return t->finished.load(); }))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    for (auto& t : threads)
        t.join();
    std::vector<std::vector<test::NoteEvent>> notes;
    for (auto& take : takes)
    {
        if (! take->error.empty())
            std::cerr << take->entry->name << ": " << take->error << std::endl;
        if (take->plugin == nullptr)
        {
            hosted.emplace_back (0, std::string());
            notes.emplace_back();
            continue;
        }
        const int latency = take->plugin->getLatencySamples();
        hosted.emplace_back (latency, readTracker ? trackerOfState (*take->plugin) : std::string());
        for (auto& e : take->events)
            e[0] -= latency;
        const double duration = (double) take->samples.size() / take->entry->rate;
        notes.push_back (test::NotesOfEvents (take->events, take->entry->rate, duration));
        take->plugin->releaseResources();
    }
    return notes;
}

std::string optionValue (int argc, char** argv, const std::string& name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return argv[i + 1];
    return {};
}

bool hasFlag (int argc, char** argv, const std::string& name)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] == name)
            return true;
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: strumvex_plugin_corpus_score <corpus folder> [--jobs n] [--half development|heldout] "
                     "[--instrument i] [--source s] [--content c] [--files]\n";
        return 2;
    }
    // The plug-in's data folder, logs and preferences go to a private home, never the user's own.
    const test::TempFolder home;
    ::setenv ("HOME", home.path().c_str(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    juce::ScopedJuceInitialiser_GUI gui;
    const auto entries = test::readCorpusIndex (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (entries.empty())
    {
        std::cerr << "no readable index.tsv in " << argv[1] << "\n";
        return 1;
    }
    const int jobs = std::max (1, std::atoi (optionValue (argc, argv, "--jobs").empty() ? "1" : optionValue (argc, argv, "--jobs").c_str()));
    const std::string half = optionValue (argc, argv, "--half"), instrument = optionValue (argc, argv, "--instrument"),
                      source = optionValue (argc, argv, "--source"), content = optionValue (argc, argv, "--content");
    const bool files = hasFlag (argc, argv, "--files"), listNotes = hasFlag (argc, argv, "--notes");

    std::vector<const CorpusEntry*> chosen;
    for (const auto& e : entries)
        if ((half.empty() || e.half == half) && (instrument.empty() || e.instrument == instrument)
            && (source.empty() || e.source == source) && (content.empty() || e.content == content))
            chosen.push_back (&e);

    // (instrument, source, content, rate) -> half -> figures; instrument -> half -> figures.
    std::map<std::tuple<std::string, std::string, std::string, int>, std::map<std::string, CorpusFigures>> groups;
    std::map<std::string, std::map<std::string, CorpusFigures>> perInstrument;
    for (size_t from = 0; from < chosen.size(); from += (size_t) jobs)
    {
        const std::vector<const CorpusEntry*> batch (chosen.begin() + (long) from,
                                                     chosen.begin() + (long) std::min (chosen.size(), from + (size_t) jobs));
        std::vector<std::pair<int, std::string>> hosted;
        const auto notes = playBatch (batch, listNotes, hosted);
        for (size_t k = 0; k < batch.size(); ++k)
        {
            const auto& e = *batch[k];
            CorpusFigures one;
            one.add (test::corpusReference (e), notes[k]);
            if (files || listNotes)
                std::cout << e.name << " (" << e.half << "): " << one.toString() << std::endl;
            if (listNotes)
            {
                std::cout << "  latency " << hosted[k].first << " samples, tracker " << hosted[k].second << "\n";
                for (const auto& n : test::corpusReference (e))
                    std::printf ("  played %8.3f %3d\n", n.onset, n.note);
                for (const auto& n : notes[k])
                    std::printf ("  sent   %8.3f %3d  (to %.3f)\n", n.onset, n.note, n.offset);
            }
            groups[{ e.instrument, e.source, e.content, e.rate }][e.half].add (one);
            perInstrument[e.instrument][e.half].add (one);
        }
    }
    const auto row = [] (const std::string& name, const std::map<std::string, CorpusFigures>& halves) {
        std::printf ("%-40s", name.c_str());
        for (const char* h : { "development", "heldout" })
            if (const auto found = halves.find (h); found != halves.end())
                std::printf ("  %s: %s", h, found->second.toString().c_str());
        std::printf ("\n");
    };
    std::printf ("Through the plug-in, per group (instrument, source, content, rate):\n");
    for (const auto& [key, halves] : groups)
        row (std::get<0> (key) + " " + std::get<1> (key) + " " + std::get<2> (key) + " " + std::to_string (std::get<3> (key)), halves);
    std::printf ("Through the plug-in, per instrument:\n");
    for (const auto& [name, halves] : perInstrument)
        row (name, halves);
    return 0;
}
