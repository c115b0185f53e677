/*
 * Builds the four MIDI modules, each inside its own host processor, and registers the functions
 * that do so by name. A maker creates the processor first, because the module's constructor needs
 * the processor's ModuleAPI, and then attaches the module with SetModule. The finished processor
 * is returned through its base type.
 */
#include "modules/midi/MidiProcessors.h"

#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIDeviceModule.h"
#include "modules/midi/MIDIOutputModule.h"
#include "modules/midi/MIDITroubleshootModule.h"
#include "settings/TextConversion.h"

namespace strumvex
{
namespace
{
// The name and description come from the table row of the request, so the makers differ in the
// processor type and in the module they attach.
template <typename Processor>
std::unique_ptr<Processor> makeProcessor (const BuiltInRequest& request)
{
    return std::make_unique<Processor> (request.api, ToJuceString (request.row.name),
                                        ToJuceString (request.row.description), request.host);
}

std::unique_ptr<VSTHostProcessor> makeMidiOutput (const BuiltInRequest& request)
{
    auto processor = makeProcessor<MIDIOutputProcessor> (request);
    // This module takes the load data as a pointer and also needs the host id and plug-in
    // description, which its plug-in hosting base expects.
    processor->SetModule (new MIDIOutputModule (processor->GetModuleAPI(), request.host, &request.engine,
                                                request.description, &request.loadData));
    return processor;
}

std::unique_ptr<VSTHostProcessor> makeMidiControl (const BuiltInRequest& request)
{
    auto processor = makeProcessor<MIDIControlProcessor> (request);
    processor->SetModule (new MIDIControlModule (processor->GetModuleAPI(), &request.engine, request.loadData));
    return processor;
}

std::unique_ptr<VSTHostProcessor> makeMidiDevice (const BuiltInRequest& request)
{
    auto processor = makeProcessor<MIDIDeviceProcessor> (request);
    processor->SetModule (new MIDIDeviceModule (processor->GetModuleAPI(), &request.engine, request.loadData));
    return processor;
}

std::unique_ptr<VSTHostProcessor> makeTroubleshooter (const BuiltInRequest& request)
{
    auto processor = makeProcessor<MIDITroubleshootProcessor> (request);
    // No load data is passed on, as this module's constructor takes none.
    processor->SetModule (new MIDITroubleshootModule (processor->GetModuleAPI(), &request.engine));
    return processor;
}
} // namespace

void RegisterMidiProcessors()
{
    // Only function addresses are stored; no processor or module is created until a maker is
    // called.
    RegisterBuiltInProcessor ("MIDIControlProcessor", &makeMidiControl);
    RegisterBuiltInProcessor ("MIDIDeviceProcessor", &makeMidiDevice);
    RegisterBuiltInProcessor ("MIDIOutputProcessor", &makeMidiOutput);
    RegisterBuiltInProcessor ("MIDITroubleshootProcessor", &makeTroubleshooter);
}
} // namespace strumvex
