// Everything the catalogue offers as built in can be put into a slot: the processor factory builds
// it, or says in its own words that this version lacks it.
#include "SlotTestSupport.h"

#include "engine/ProcessorFactory.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/PluginCatalogue.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
TEST (CatalogueFactory, EveryBuiltInEntryBuildsOrSaysItIsNotAvailable)
{
    SlotRig rig;
    rig.host.services.preferences["networking"] = "on";
    juce::KnownPluginList instruments, effects, addOns, notes, trackers;
    AddBuiltInCatalogueEntries (rig.host.api, instruments, effects, addOns, notes, trackers);

    int built = 0, missing = 0;
    for (auto* list : { &instruments, &effects, &addOns, &notes, &trackers })
        for (const auto& description : list->getTypes())
        {
            const auto id = description.fileOrIdentifier.toStdString();
            // The add-on's instruments and the cabinet are made from files the user picks; "..." is
            // the selector's entry for more, no module.
            if (description.fileOrIdentifier.endsWith (" MOD") || id == "Cabinet" || id == "...")
                continue;
            juce::String error;
            const auto processor = CreateVST (rig.host.api, rig.engine, description, LoadData(), 5, error);
            if (processor != nullptr)
            {
                EXPECT_TRUE (error.isEmpty()) << id << ": " << error;
                ++built;
            }
            else
            {
                EXPECT_EQ (error.toStdString(), NotAvailableText (id)) << id;
                ++missing;
            }
        }
    EXPECT_GT (built, 0) << "the modules this build has";
    EXPECT_GT (built + missing, 40);
}
} // namespace
} // namespace strumvex::test
