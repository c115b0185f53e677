/*
 * Links each processor name to a function that builds the processor for one slot request. The two
 * sample keyboards are processors themselves, while the others are a host processor with a module
 * inside it. RegisterSynthProcessors fills the name table, and the makers run later, when a
 * request names their entry.
 */
#include "modules/synths/SynthProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/EPianoSynth.h"
#include "modules/synths/JX10SynthModule.h"
#include "modules/synths/PianoSynth.h"
#include "modules/synths/StringsModule.h"
#include "modules/synths/sampler/SFZSamplerModule.h"
#include "engine/OstinelEngine.h"
#include "settings/AppDataFolder.h"

namespace strumvex
{
namespace
{
// Keyboard needs a constructor taking a name, a description and a pointer to the load data; there
// is no module to make, and so no SetModule step.
template <typename Keyboard>
std::unique_ptr<VSTHostProcessor> makeKeyboard (const BuiltInRequest& request)
{
    return std::make_unique<Keyboard> (request.row.name, request.row.description, &request.loadData);
}
// The sampler over the instrument file the description names (a path the factory has checked), or over
// no file for "Keltpler".
std::unique_ptr<VSTHostProcessor> makeSampler (const BuiltInRequest& request, const std::string& path)
{
    // The processor is made first because the module is built on the ModuleAPI that the processor
    // supplies.
    auto processor = std::make_unique<KeltplerProcessor> (request.api, ToJuceString (request.row.name),
                                                          ToJuceString (request.row.description), request.host);
    processor->SetModule (new SFZSamplerModule (processor->GetModuleAPI(), path, request.loadData,
                                                request.engine.GetAudioFormatManager()));
    return processor;
}

std::unique_ptr<VSTHostProcessor> makeKeltpler (const BuiltInRequest& request)
{
    return makeSampler (request, {});
}

std::unique_ptr<VSTHostProcessor> makeSampleBank (const BuiltInRequest& request)
{
    // A relative path names a file below the data folder.
    const juce::String given = request.description.fileOrIdentifier;
    const juce::File file = juce::File::isAbsolutePath (given) ? juce::File (given) : GetAppDataFolderFile ({}).getChildFile (given);
    return makeSampler (request, file.getFullPathName().toStdString());
}
} // namespace

void RegisterSynthProcessors()
{
    RegisterBuiltInProcessor ("JX10Processor", &MakeModuleProcessor<JX10Processor, JX10SynthModule>);
    RegisterBuiltInProcessor ("StringsProcessor", &MakeModuleProcessor<StringsProcessor, StringsModule>);
    RegisterBuiltInProcessor ("PianoSynth", &makeKeyboard<PianoSynth>);
    RegisterBuiltInProcessor ("EPianoSynth", &makeKeyboard<EPianoSynth>);
    RegisterBuiltInProcessor ("DX10Processor", &MakeModuleProcessor<DX10Processor, DX10SynthModule>);
    RegisterBuiltInProcessor ("KeltplerProcessor", &makeKeltpler);
    // The key need not match a class: this entry also yields a KeltplerProcessor, and differs from
    // the one above only in the path it passes.
    RegisterBuiltInProcessor ("SampleBankProcessor", &makeSampleBank);
}
} // namespace strumvex
