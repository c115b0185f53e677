/*
 * Fills the built-in name table with the functions that make the audio effects. Plain effects use
 * the MakeModuleProcessor template, which is given a host class and a module class. Effects whose
 * slot names a file or a seed have their own makers, which read that text from the request. These
 * makers build the host first, since the module's constructor needs the host's module API, and
 * then hand the module over with SetModule.
 */
#include "modules/effects/EffectProcessors.h"

#include "modules/effects/ATKChorusModule.h"
#include "modules/effects/AudioDeviceModule.h"
#include "modules/effects/BackingMediaModule.h"
#include "modules/effects/BungeeModule.h"
#include "modules/effects/ATKDelayModule.h"
#include "modules/effects/ConvolverModule.h"
#include "modules/effects/MDAFlangerModule.h"
#include "modules/effects/GainModule.h"
#include "modules/effects/LatencyMeasureModule.h"
#include "modules/effects/MixerModule.h"
#include "modules/effects/NAMModule.h"
#include "modules/effects/OverdriveModule.h"
#include "modules/effects/PreAmpModule.h"
#include "modules/effects/RecordWavModule.h"
#include "modules/effects/ReverbModule.h"
#include "modules/effects/StringGainModule.h"
#include "modules/effects/VALadderModule.h"
#include "modules/effects/WernerMoogModule.h"
#include "modules/effects/ZovozUrivModule.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "settings/AppDataFolder.h"

namespace strumvex
{
namespace
{
// Both special cabinet makers start here, so a cabinet made from a file or a seed has the same
// host class as the plain one, with the name and description of its own table row.
std::unique_ptr<CabinetProcessor> cabinetHost (const BuiltInRequest& request)
{
    return std::make_unique<CabinetProcessor> (request.api, ToJuceString (request.row.name),
                                               ToJuceString (request.row.description), request.host);
}

// The factory has checked the path: an existing file the slot may open.
std::unique_ptr<VSTHostProcessor> makeFileCabinet (const BuiltInRequest& request)
{
    auto processor = cabinetHost (request);
    // The identifier is taken whole as the path, with no prefix to strip. juce::File expects an
    // absolute path, which the check in the factory has to guarantee.
    processor->SetModule (new ConvolverModule (processor->GetModuleAPI(), juce::File (request.description.fileOrIdentifier)));
    return processor;
}

// "<kind>_<seed>", both non-zero; the factory sends kind 1 here.
std::unique_ptr<VSTHostProcessor> makeSeedCabinet (const BuiltInRequest& request)
{
    const juce::String id = request.description.fileOrIdentifier;
    // "1_12345" splits at the first underscore into kind 1 and seed 12345. Without an underscore
    // the whole text would be read as the kind and the seed would be 0.
    const int kind = id.upToFirstOccurrenceOf ("_", false, false).getIntValue();
    // The seed needs all 64 bits, which getIntValue, used for the kind, cannot hold. A number too
    // large for 64 bits becomes the largest value. The temporary string behind toRawUTF8 lives
    // until the end of this statement, so the pointer is valid during the call.
    const auto seed = (uint64_t) std::strtoull (id.fromFirstOccurrenceOf ("_", false, false).toRawUTF8(), nullptr, 10);
    auto processor = cabinetHost (request);
    processor->SetModule (new ConvolverModule (processor->GetModuleAPI(), kind, seed));
    return processor;
}
// "Nam:<path>": a neural amp playing the model file (a path the factory has checked).
std::unique_ptr<VSTHostProcessor> makeFileNam (const BuiltInRequest& request)
{
    // This builds the threaded host base itself rather than NAMProcessor, which adds nothing but
    // its type. Code that tests for NAMProcessor will not match a host made here.
    auto processor = std::make_unique<ThreadedModuleHostProcessor> (request.api, ToJuceString (request.row.name),
                                                                    ToJuceString (request.row.description), request.host);
    // "Nam:amps/a.nam" leaves "amps/a.nam", which is relative and so is looked up below the data
    // folder; an absolute path is used as it stands.
    const juce::String given = request.description.fileOrIdentifier.fromFirstOccurrenceOf ("Nam:", false, false);
    // A relative path names a file below the data folder.
    const std::string path = (juce::File::isAbsolutePath (given) ? juce::File (given) : GetAppDataFolderFile ({}).getChildFile (given))
                                 .getFullPathName()
                                 .toStdString();
    // The load data travels along with the path, unlike in the cabinet and loop makers here, whose
    // modules get just their source.
    processor->SetModule (new NAMModule (processor->GetModuleAPI(), path, request.loadData));
    return processor;
}
// A loop resource: a media player for the path (checked by the factory).
std::unique_ptr<VSTHostProcessor> makeFileLoop (const BuiltInRequest& request)
{
    auto processor = std::make_unique<BackingLoopProcessor> (request.api, ToJuceString (request.row.name),
                                                             ToJuceString (request.row.description), request.host);
    // The path is passed on as UTF-8 text exactly as the request holds it, without a detour
    // through juce::File.
    processor->SetModule (new LoopMediaModule (processor->GetModuleAPI(), request.description.fileOrIdentifier.toStdString()));
    return processor;
}
} // namespace

// Each string is the key under which a maker is stored, and it need not be the name of a class:
// CabinetFileProcessor, CabinetSeedProcessor, NAMFileProcessor and BackingLoopFileProcessor exist
// just as keys. A new effect needs its host class in the header and a line here.
void RegisterEffectProcessors()
{
    RegisterBuiltInProcessor ("GainProcessor", &MakeModuleProcessor<GainProcessor, GainModule>);
    RegisterBuiltInProcessor ("StringGainProcessor", &MakeModuleProcessor<StringGainProcessor, StringGainModule>);
    RegisterBuiltInProcessor ("MixerProcessor", &MakeModuleProcessor<MixerProcessor, Mixer::MixerModule>);
    RegisterBuiltInProcessor ("VALadderProcessor", &MakeModuleProcessor<VALadderProcessor, VALadderModule>);
    RegisterBuiltInProcessor ("ZovozUrivProcessor", &MakeModuleProcessor<ZovozUrivProcessor, ZovozUriv::ZovozUrivModule>);
    RegisterBuiltInProcessor ("DelayProcessor", &MakeModuleProcessor<DelayProcessor, ATKDelayModule>);
    RegisterBuiltInProcessor ("FlangerProcessor", &MakeModuleProcessor<FlangerProcessor, MDAFlangerModule>);
    RegisterBuiltInProcessor ("ChorusProcessor", &MakeModuleProcessor<ChorusProcessor, ATKChorusModule>);
    RegisterBuiltInProcessor ("OverdriveProcessor", &MakeModuleProcessor<OverdriveProcessor, OverdriveModule>);
    // The key and host class can differ in name from the module: this one hosts WernerMoogModule,
    // and TubeAmpProcessor hosts PreAmpModule.
    RegisterBuiltInProcessor ("SynthFilterProcessor", &MakeModuleProcessor<SynthFilterProcessor, WernerMoogModule>);
    RegisterBuiltInProcessor ("BungeeProcessor", &MakeModuleProcessor<BungeeProcessor, BungeeModule>);
    RegisterBuiltInProcessor ("TubeAmpProcessor", &MakeModuleProcessor<TubeAmpProcessor, PreAmpModule>);
    RegisterBuiltInProcessor ("ReverbProcessor", &MakeModuleProcessor<ReverbProcessor, ReverbModule>);
    RegisterBuiltInProcessor ("CabinetProcessor", &MakeModuleProcessor<CabinetProcessor, ConvolverModule>);
    // This key and the next lead to the same host and module classes as CabinetProcessor; what
    // differs is the source given to the module's constructor.
    RegisterBuiltInProcessor ("CabinetFileProcessor", &makeFileCabinet);
    RegisterBuiltInProcessor ("CabinetSeedProcessor", &makeSeedCabinet);
    RegisterBuiltInProcessor ("NAMProcessor", &MakeModuleProcessor<NAMProcessor, NAMModule>);
    RegisterBuiltInProcessor ("NAMFileProcessor", &makeFileNam);
    RegisterBuiltInProcessor ("LatencyMeasureProcessor", &MakeModuleProcessor<LatencyMeasureProcessor, LatencyMeasureModule>);
    RegisterBuiltInProcessor ("AudioDeviceProcessor", &MakeModuleProcessor<AudioDeviceProcessor, AudioDeviceModule>);
    RegisterBuiltInProcessor ("BackingTrackProcessor", &MakeModuleProcessor<BackingTrackProcessor, BackingMediaModule>);
    RegisterBuiltInProcessor ("BackingLoopProcessor", &MakeModuleProcessor<BackingLoopProcessor, LoopMediaModule>);
    // Same host and module classes as the line above, but with the path taken from the request.
    RegisterBuiltInProcessor ("BackingLoopFileProcessor", &makeFileLoop);
    RegisterBuiltInProcessor ("RecordWavProcessor", &MakeModuleProcessor<RecordWavProcessor, RecordWavModule>);
}
} // namespace strumvex
