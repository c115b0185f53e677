/*
 * Plays audio through an amp model read from a file, on a worker that the audio thread feeds
 * through a queue. Process sends the knob values and exchanges blocks with the queue, while
 * ProcessWorkerBlock runs gate, model and tone stack for one lane at a time. Lanes and tone stacks
 * live in a NAMPimpl set, built whole where a file is chosen, posted as pending and taken over by
 * the worker at lane 0. The tone stack choice is an atomic index, which the worker compares with
 * the one it applied last.
 */
#include "modules/effects/NAMModule.h"

#include "engine/ProcessorFactory.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/OstinelQueue.h"
#include "modules/framework/hosting/WorkerBurstWait.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "ui/SlotMachineSelectorView.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace strumvex
{
namespace
{
constexpr int kBlock = 128;

// One knob of the face: its parameter index, texts, starting value and the step count handed to
// the knob drawing.
struct KnobRow
{
    int index;
    const char* label;
    const char* caption;
    float initial;
    int steps;
};
// The order matters: workerKnobs and the values sent to the worker are indexed by row, and Draw
// takes the first three rows as its upper knobs and pairs them with the processor's parameters 1
// to 3. The 41 steps match the whole dB values from -20 to 20, the 101 steps those of a range of
// 100.
constexpr KnobRow kKnobs[] = {
    { NAMModule::kInput, "First drive stage -> overdrive/distortion", "INPUT", 0.5f, 41 },
    { NAMModule::kNoiseGate, "Noise gate", "NOISE GATE", 0.195f, 101 },
    { NAMModule::kOutput, "Second drive stage -> manage the gain", "OUTPUT", 0.5f, 41 },
    { NAMModule::kBass, "Bass EQ tone control", "BASS", 0.5f, 101 },
    { NAMModule::kMiddle, "Middle EQ tone control", "MIDDLE", 0.5f, 101 },
    { NAMModule::kTreble, "Treble EQ tone control", "TREBLE", 0.5f, 101 },
};

// Null for an index without a row, such as kEnable, so callers have to check.
const KnobRow* FindKnob (int index)
{
    for (const KnobRow& k : kKnobs)
        if (k.index == index)
            return &k;
    return nullptr;
}

// Selector choice -> row of ToneStackModels (choices 2..12).
constexpr int kCircuitRows[NAMModule::kNumToneStacks] = { -1, -1, 0, 1, 5, 7, 4, 2, 3, 6, 8, 9, 10 };

bool EndsWithIgnoringCase (const std::string& text, const std::string& end)
{
    return ToJuceString (text).endsWithIgnoreCase (ToJuceString (end));
}

// A bookmarked model: its bytes, copied into the data folder's "Temp" folder under the bookmark's name
// without its last extension plus ".nam". The copy's path, or empty when it cannot be made.
std::string CopyBookmark (const std::string& path)
{
    // LoadAppDataFile answers with an error text, so a result that is not empty means failure.
    ByteBuffer buffer;
    if (! LoadAppDataFile (path, buffer).empty())
        return {};
    const juce::File temp (ToJuceString (GetAppDataPath ("Temp")));
    const juce::File source (ToJuceString (path));
    // A free name is picked, so an existing file in the folder is not overwritten. A bookmark
    // "amp.nam.bookmark" gives "amp.nam.nam" if that is free.
    const juce::File target = temp.getNonexistentChildFile (source.getFileNameWithoutExtension(), ".nam", true);
    if (! target.replaceWithData (buffer.data, (size_t) buffer.size))
        return {};
    return target.getFullPathName().toStdString();
}

// ": why" when the set knows why its model did not load.
std::string ProblemText (const NAMPimpl& set)
{
    return set.problem.empty() ? std::string() : ": " + set.problem;
}
} // namespace

const char* const NAMModule::kToneStackLabels[kNumToneStacks] = { "EQ DISABLED", "DEFAULT", "TWEED", "PRINCE", "TWIN", "BLUES", "WARSHALL",
                                                                  "BOOGIE", "VAX", "HUGNER", "SOLIDANO", "PEACHEY", "AMPTEK" };

// Prepares each lane and loads the model into it; without a usable file the lanes are still
// prepared, but loaded is false. One failing lane is enough to make the whole set count as not
// loaded.
NAMPimpl::NAMPimpl (int channels, int rate, const std::string& path) : channelCount (std::clamp (channels, 0, kLanes))
{
    std::string file = path;
    bool canLoad = ! file.empty();
    std::string bookmarkCopy;
    if (canLoad && EndsWithIgnoringCase (file, ".bookmark"))
    {
        bookmarkCopy = CopyBookmark (file);
        file = bookmarkCopy;
        canLoad = ! file.empty();
    }
    loaded = canLoad;
    for (int i = 0; i < channelCount; ++i)
    {
        lanes[(size_t) i].prepareToPlay ((double) rate, kBlock);
        if (canLoad && ! lanes[(size_t) i].LoadModel (file))
        {
            // Only the first failure gets here, because loaded is cleared right after; later lanes
            // do not replace its text.
            if (loaded)
                problem = lanes[(size_t) i].GetLoadError();
            loaded = false;
        }
    }
    loadedPath = file;
    // The copy has served: every lane holds its own model now.
    if (! bookmarkCopy.empty())
        juce::File (ToJuceString (bookmarkCopy)).deleteFile();
}

NAMModule::NAMModule (ModuleAPI& moduleApi, const std::string& path, const LoadData& state)
    : FileBasedOstinelModule (moduleApi, kindAudioEffect, ToJuceString (path), "*.nam;*.nam.bookmark",
                              "Select a Neural Amp Model file (.nam)"),
      modelPath (path)
{
    // Comes first because the lane set built further down takes its channel count from this queue.
    inputQueue = api->CreateQueue (2);
    toneStackTexture = api->CreateTexture (1);
    const auto host = api->GetHost();
    for (size_t i = 0; i < std::size (kKnobs); ++i)
    {
        const KnobRow& k = kKnobs[i];
        // The worker's copy starts with the same values as the parameters, so it has sensible
        // knobs before the first values are sent.
        workerKnobs[i] = k.initial;
        if (modulations != nullptr)
            modulations[k.index].SetValue (k.initial);
        api->SetParameterType (0, k.index, 3);
        api->SetModuleLabel (host, k.index, k.label);
    }
    api->SetParameterType (0, kEnable, 4);
    api->SetModuleLabel (host, kEnable, "Enable/disable Neural Amp Model");

    // Runs after the defaults and before the model is opened, since a patch may replace both the
    // knob values and modelPath.
    if (state.settings == nullptr || ! Load (state))
        (void) state.state; // no byte state for this module

    int32_t rate = 0, block = 0;
    api->GetAudioSettings (rate, block);
    // Without an engine rate or a path no set is made, and the worker then turns its blocks down.
    // Unlike in SelectEntry, a set whose model failed is still published here, as there is no
    // earlier one to keep.
    if (rate > 0 && ! modelPath.empty())
    {
        sampleRate.store ((double) rate);
        auto set = std::make_shared<NAMPimpl> (inputQueue != nullptr ? inputQueue->GetNumChannels() : 2, rate, modelPath);
        if (! set->loaded)
            api->Log ("Neural Amp: could not load the model " + modelPath + ProblemText (*set) + "; the module plays without it.", true);
        std::atomic_store (&activeSet, std::move (set));
    }
    currentFile = juce::File (ToJuceString (modelPath));
    ListFolder ({}, FolderOf (currentFile));
}

NAMModule::~NAMModule()
{
    // The tone list view is opened with toneViewLink and the selector, which is a member; both
    // links are closed before the members go.
    viewLink->Close();
    toneViewLink->Close();
}

QuillmarModule::Apperance NAMModule::GetApperance()
{
    Apperance a;
    a.width = 3.0f;
    return a;
}

std::string NAMModule::ToneStackSelector::GetItemName (int i)
{
    return i >= 0 && i < kNumToneStacks ? kToneStackLabels[i] : "?";
}

// Null for choice 0, the disabled EQ, and for a choice out of range, so the caller has to test the
// result. The check for 2 and up also keeps the -1 rows of the table from being used.
std::unique_ptr<AbstractToneStack> NAMModule::MakeToneStack (int choice, double rate)
{
    if (choice == 1)
        return std::make_unique<BasicNamToneStack> (rate);
    if (choice >= 2 && choice < kNumToneStacks)
        return std::make_unique<ToneStack> (kCircuitRows[choice], rate);
    return nullptr;
}

std::string NAMModule::ValueText (int index, double v)
{
    // The longest text, "-100dB", takes seven characters with its end mark. The casts cut towards
    // zero: the gate's initial 0.195 means -80.5 and shows as "-80dB", and an input of 0.5 shows
    // as "0dB".
    char text[8] {};
    if (index == kInput || index == kOutput)
        std::snprintf (text, sizeof (text), "%ddB", (int) (v * 40.0 - 20.0));
    else if (index == kNoiseGate)
        std::snprintf (text, sizeof (text), "%ddB", (int) (v * 100.0 - 100.0));
    else
        std::snprintf (text, sizeof (text), "%d", (int) (v * 100.0));
    return text;
}

// Audio thread, called by Process once processing and the queue are known to exist. The values
// carry the count of blocks sent so far and go out before the block itself; the worker keeps its
// own count and asks for values by that number.
void NAMModule::sendKnobs()
{
    KnobChanges::Values values {};
    for (size_t i = 0; i < std::size (kKnobs); ++i)
        values[i] = (float) processing[kKnobs[i].index].Value();
    knobChanges.Send (inputQueue->GetSentBlocks(), values);
}

// Looks the value up in the worker's copy, not in the live parameters, so one block is worked with
// one state of the knobs. An index without a row gives 0.
float NAMModule::knob (int index) const
{
    for (size_t i = 0; i < std::size (kKnobs); ++i)
        if (kKnobs[i].index == index)
            return workerKnobs[i];
    return 0.0f;
}

// Lane sets ---------------------------------------------------------------------------------------

void NAMModule::postLaneSet (std::shared_ptr<NAMPimpl> set)
{
    // The older pending set, if the worker never took it, is released here on the drawing thread.
    auto older = std::atomic_exchange (&pendingSet, std::move (set));
    older.reset();
}

void NAMModule::SelectEntry (const std::string& path)
{
    // Before Prepare or the constructor has stored a rate there is nothing to prepare lanes with,
    // so the choice is ignored.
    const double rate = sampleRate.load();
    if (rate <= 0.0 || path.empty())
        return;
    // Opening and reading the model happens here, on the calling thread; the worker is handed a
    // finished set.
    auto set = std::make_shared<NAMPimpl> (inputQueue != nullptr ? inputQueue->GetNumChannels() : 2, (int) rate, path);
    // A file that cannot be read leaves the playing set and its file.
    if (! set->loaded)
    {
        api->Log ("Neural Amp: could not load the model " + path + ProblemText (*set), true);
        fileSelector.initialised.exchange (false);
        return;
    }
    postLaneSet (std::move (set));
    // The path changes only after a successful load, so Save goes on naming the model that plays.
    modelPath = path;
    currentFile = juce::File (ToJuceString (path));
    fileSelector.initialised.exchange (false);
}

// Worker ------------------------------------------------------------------------------------------

bool NAMModule::ProcessWorkerBlock (int k, MonoBlock& block)
{
    if (k > 1)
        return false;
    // Knobs and set are taken at lane 0 only, so lane 1 of the same block works with the same
    // ones. This relies on lane 0 being processed first.
    if (k == 0)
        knobChanges.Take (++workerBlocks, [this] (const KnobChanges::Values& values) { workerKnobs = values; });
    if (k == 0 && std::atomic_load (&pendingSet) != nullptr)
    {
        // The exchange empties the pending slot, so a set is taken once. It is published as active
        // too, which is where Draw finds the lanes for its direct knob changes.
        auto taken = std::atomic_exchange (&pendingSet, std::shared_ptr<NAMPimpl>());
        std::atomic_store (&activeSet, taken);
        workerSet = std::move (taken); // the previous set is freed here when this was its last holder
    }
    // The first block has no set of its own yet and picks up the one the constructor published, if
    // there is one.
    if (workerSet == nullptr)
        workerSet = std::atomic_load (&activeSet);
    NAMPimpl* set = workerSet.get();
    if (set == nullptr)
        return false;

    const int choice = toneStackChoice.load();
    // A changed choice rebuilds the stacks of both lanes at once, and recording it first keeps the
    // other lane from doing it again. The allocation happens on the worker, not on the audio
    // thread.
    if (appliedToneStack.load() != choice && choice >= 0 && choice < kNumToneStacks)
    {
        appliedToneStack.store (choice);
        for (int lane = 0; lane < 2; ++lane)
        {
            auto& stack = set->toneStacks[(size_t) lane];
            stack.reset();
            stack = MakeToneStack (choice, sampleRate.load());
            if (stack != nullptr)
            {
                stack->SetBass (knob (kBass));
                stack->SetMiddle (knob (kMiddle));
                stack->SetTreble (knob (kTreble));
            }
        }
    }

    const int active = inputQueue != nullptr ? inputQueue->GetActiveChannels() : 1;
    const int n = std::clamp ((int) block.count, 0, kMaxBlockSamples);
    // A lane without input of its own takes the other branch and gets a copy of the last processed
    // block: with one active channel, lane 1 repeats the output of lane 0.
    if (k < active && k < set->channelCount)
    {
        Processor& lane = set->lanes[(size_t) k];
        // The knob's 0 to 1 becomes -100 to 0 dB, so 0.195 sets -80.5 dB.
        lane.gateThresholdDb.store (knob (kNoiseGate) * 100.0f - 100.0f);
        lane.UpdateControls (knob (kInput), knob (kNoiseGate), knob (kOutput));
        float* channels[] = { block.samples };
        // The buffer refers to the block's own samples, so the lane's result is written in place
        // and the tone stack below continues from it.
        juce::AudioBuffer<float> view (channels, 1, n);
        juce::MidiBuffer midi;
        lane.processBlock (view, midi);
        // Empty when the EQ is disabled: the model's output then stays as it is.
        if (auto& stack = set->toneStacks[(size_t) k])
        {
            stack->SetParams (knob (kBass), knob (kMiddle), knob (kTreble));
            stack->Process (block.samples, n);
        }
        std::copy (std::begin (block.samples), std::end (block.samples), lastBlock);
    }
    else
        std::copy (std::begin (lastBlock), std::end (lastBlock), block.samples);
    return true;
}

// Audio -------------------------------------------------------------------------------------------

void NAMModule::Prepare (bool, int rate, int)
{
    // Just keeps the rate, which sets and tone stacks built later are made for.
    sampleRate.store ((double) rate);
}

OstinelFrame* NAMModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    // Switched off, or without values or a queue, the module passes the bus on as it came.
    if (processing == nullptr || processing[kEnable].Value() <= 0.5 || inputQueue == nullptr)
        return frame;
    if (bus.layout == AudioBus::kStrings && inputQueue->GetNumChannels() != 6)
    {
        // The two lanes cannot take six strings: the strings pass unchanged.
        if (! stringBusLogged)
            api->Log ("Neural Amp passes string audio through unchanged", true);
        // Keeps the message to one, as this branch is taken again for each further block of
        // strings.
        stringBusLogged = true;
        return frame;
    }
    sendKnobs();
    // A false result means no processed block came back in time. The bus is then silenced, so the
    // dry signal is not heard in place of the amp.
    if (inputQueue->ExchangeBus (bus, api->IsNonRealtime(), WorkerBurstWaitMs (*api, (int) bus.sampleCount)))
        return frame;
    api->Log ("Neural Amp underflow", true);
    bus.Silence();
    return frame;
}

// Face --------------------------------------------------------------------------------------------

void NAMModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index == kEnable)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    const KnobRow* knob = FindKnob (index);
    if (knob == nullptr || texture == nullptr || modulations == nullptr)
        return;
    const ModulationDesc& d = modulations[index];
    // A cabled knob is drawn without value text and steps.
    if (d.kind == ModulationDesc::SOURCED)
    {
        texture->DrawKnob ((float) d.Value(), focused, Style(), knob->caption, nullptr, 0);
        return;
    }
    const std::string value = ValueText (index, d.Value());
    texture->DrawKnob ((float) d.Value(), focused, Style(), knob->caption, value.c_str(), knob->steps);
}

void NAMModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    // The face lays out its own file selector: the base face only, not the file-based module's.
    OstinelModule::Draw (sprite, mouse, render); // NOLINT(bugprone-parent-virtual-call)
    DrawFileSelector (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    const auto drawKnob = [&] (int index, Bounds bounds) {
        const Sprite knob = api->MakeSprite (sprite, bounds, 1.0f);
        const bool changed = api->Knob (knob, index, modulations[index], mouse);
        api->DrawSprite (knob, GetParameterTexture (index), 1.0f, (float) modulations[index].Value());
        api->RegisterWidget (0, index, knob);
        return changed;
    };
    const int which[3] = { 1, 2, 3 };
    const Bounds places[3] = { { 0.0f, 0.22f, 0.33f, 0.22f }, { 0.33f, 0.22f, 0.33f, 0.22f }, { 0.67f, 0.22f, 0.33f, 0.22f } };
    // Besides the worker's route, a turned knob is set on the active lanes directly, in dB: 0.5
    // gives 0 for input and output, 0.8 gives -20 for the gate. The loaded pointer keeps the set
    // alive during the loop, even if the worker moves on to another.
    for (int i = 0; i < 3; ++i)
        if (drawKnob (kKnobs[i].index, places[i]))
            if (auto set = std::atomic_load (&activeSet))
            {
                const float v = (float) modulations[kKnobs[i].index].Value();
                const float value = which[i] == 2 ? v * 100.0f - 100.0f : v * 40.0f - 20.0f;
                for (int lane = 0; lane < set->channelCount; ++lane)
                    set->lanes[(size_t) lane].GetNAMProcessor().SetParameter (which[i], value);
            }
    // Tone changes reach the tone stacks through the worker's per-block update only.
    if (toneStackChoice.load() >= 1)
    {
        drawKnob (kBass, { 0.0f, 0.5f, 0.33f, 0.22f });
        drawKnob (kMiddle, { 0.33f, 0.5f, 0.33f, 0.22f });
        drawKnob (kTreble, { 0.67f, 0.5f, 0.33f, 0.22f });
    }
    DrawMainSwitch (sprite, mouse, false);
    const Sprite selector = api->MakeSprite (sprite, { 0.0f, 0.8f, 0.33f, 0.11f }, 0.0f);
    toneStackSelector.DrawSelector (*api, selector, toneStackTexture, mouse, Style(), -1);
    if (mouse.Over (selector))
        api->SetInfoText ("Select a tone stack for the Neural Amp model", false);
    if (toneListRequested)
    {
        // Cleared before the view is opened, so one request opens one list; without a render
        // interface the request is dropped.
        toneListRequested = false;
        if (render != nullptr)
            render->OpenView (new SlotMachineSelectorView (api, toneStackSelector, toneViewLink));
    }
}

// State -------------------------------------------------------------------------------------------

bool NAMModule::Save (ByteBuffer& text, FileTree*)
{
    // Load strips these quotes again and refuses a path without them. The keys written here have
    // to match its table, "mid" for kMiddle included.
    text.WriteKeyText ("model : ", "\"" + modelPath + "\"", true);
    SaveParameter (text, "enable", kEnable);
    SaveParameter (text, "input", kInput);
    SaveParameter (text, "noisegate", kNoiseGate);
    SaveParameter (text, "output", kOutput);
    const int choice = toneStackChoice.load();
    // Load finds no label "?" and would keep the choice it has.
    text.WriteKeyText ("tonestack : ", choice >= 0 && choice < kNumToneStacks ? kToneStackLabels[choice] : "?", true);
    SaveParameter (text, "bass", kBass);
    SaveParameter (text, "mid", kMiddle);
    SaveParameter (text, "treble", kTreble);
    return true;
}

bool NAMModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    struct Key
    {
        const char* key;
        int index;
    };
    // clang-format off
    static constexpr Key keys[] = { { "enable", kEnable }, { "input", kInput }, { "noisegate", kNoiseGate }, { "output", kOutput },
                                    { "bass", kBass },     { "mid", kMiddle },  { "treble", kTreble } };
    // clang-format on
    for (const auto& child : data.settings->children)
    {
        if (child->key == "model" || child->key == "file")
        {
            if (child->children.size() != 1)
                continue;
            // The size test stops a lone quote, which would pass as both first and last character.
            // An empty pair is accepted and clears the path, so no model is opened.
            const std::string raw = child->children[0]->GetText (false);
            if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
                continue;
            const std::string path = raw.substr (1, raw.size() - 2);
            // A refused path leaves modelPath as it was, and the remaining keys are still read.
            if (! path.empty() && ! IsAllowedResourcePath (*api, path, "neuralampmodels", ResourceOrigin::patchText))
            {
                api->Log ("Neural Amp: the model " + path + " lies outside the data folder and the neural amp models folder.", true);
                continue;
            }
            // A relative path names a file below the data folder.
            const juce::String text = ToJuceString (path);
            modelPath = path.empty() || juce::File::isAbsolutePath (text) ? path
                                                                          : GetAppDataFolderFile ({}).getChildFile (text).getFullPathName().toStdString();
        }
        else if (child->key == "tonestack")
        {
            // The choice is stored by label, so reordering the list keeps old patches valid but
            // renaming an entry does not; an unknown label changes nothing. The worker builds the
            // stack when it sees the new index.
            const std::string label = child->children.size() == 1 ? child->children[0]->GetText (true) : std::string();
            for (int i = 0; i < kNumToneStacks; ++i)
                if (label == kToneStackLabels[i])
                    toneStackChoice.store (i);
        }
        else
            for (const Key& k : keys)
                if (child->key == k.key)
                    LoadParameter (*child, k.index, ModulationDesc());
    }
    return true;
}
} // namespace strumvex
