/*
 * Checks engine services that work outside the audio block: delayed destruction of retired
 * processors, channel count messages to observers, and the plugin lists with their lookup. In the
 * first two tests, other calls only leave something with the engine, a processor or new host
 * figures, and the following Update on the test's own thread frees or announces it. Each test
 * builds its own engine, so no state passes from one to the next.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace strumvex::test
{
namespace
{
// A processor that notes on which thread it was destroyed.
class TracedProcessor : public RecordingActor
{
public:
    // The atomic belongs to the test and has to outlive this object, since the destructor writes
    // to it.
    explicit TracedProcessor (std::atomic<std::thread::id>* destroyedOnThread) : destroyedOn (destroyedOnThread) {}
    ~TracedProcessor() override { destroyedOn->store (std::this_thread::get_id()); }

    std::atomic<std::thread::id>* destroyedOn;
};

juce::PluginDescription description (const juce::String& identifier, const juce::String& name)
{
    juce::PluginDescription d;
    d.fileOrIdentifier = identifier;
    d.name = name;
    d.pluginFormatName = "VST3";
    // Both ids derive from the identifier, so entries with different identifiers do not look like
    // the same plugin to the list.
    d.uniqueId = identifier.hashCode();
    d.deprecatedUid = d.uniqueId;
    return d;
}
} // namespace

TEST (EngineServices, RetiredProcessorsDieOnlyInUpdateOnceTheAudioThreadLetsGo)
{
    KeepingLogger logger;
    OstinelEngine engine (logger);
    // A default id matches no running thread, so it stands for "not destroyed yet" in the checks
    // below.
    std::atomic<std::thread::id> destroyedOn {};
    auto processor = std::make_shared<TracedProcessor> (&destroyedOn);
    std::shared_ptr<Processor2> heldByBlock = processor;

    // A loading thread retires it; the slot's own reference goes with the thread.
    std::thread loader ([&engine, p = std::move (processor)]() mutable { engine.RetireProcessor (std::move (p)); });
    loader.join();
    engine.RetireProcessor (heldByBlock); // listed once only
    EXPECT_EQ (engine.GetNumRetiredProcessors(), 1);
    // Two calls to retire the same processor suspend it once, in step with its single entry in the
    // list.
    EXPECT_EQ (std::static_pointer_cast<TracedProcessor> (heldByBlock)->suspensions, 1);

    // heldByBlock is still a second owner here, so this Update has to leave the processor in the
    // list.
    engine.Update();
    EXPECT_EQ (engine.GetNumRetiredProcessors(), 1);
    EXPECT_EQ (destroyedOn.load(), std::thread::id {});

    // The audio thread finishes its block and lets go without destroying anything.
    std::thread audio ([held = std::move (heldByBlock)]() mutable { held.reset(); });
    audio.join();
    EXPECT_EQ (destroyedOn.load(), std::thread::id {});

    // The list now holds the last reference, so the destructor runs inside this call and stores
    // this thread's id.
    engine.Update();
    EXPECT_EQ (engine.GetNumRetiredProcessors(), 0);
    EXPECT_EQ (destroyedOn.load(), std::this_thread::get_id());
}

TEST (EngineServices, ChannelCountsAreAnnouncedOncePerChange)
{
    KeepingLogger logger;
    OstinelEngine engine (logger);
    RecordingObserver observer ("o");
    engine.AddObserver (&observer);
    engine.Update();
    EXPECT_TRUE (observer.messages.empty());

    engine.SetHostFigures (512, 1, 2);
    engine.Update();
    engine.Update();
    // Only the block size differs from the previous figures, so the next Update has no message to
    // send, though GetHostBlockSize follows the change.
    engine.SetHostFigures (256, 1, 2);
    engine.Update();
    EXPECT_EQ (observer.messages, (std::vector<std::string> { "Number of audio channels: 1/2" }));
    EXPECT_EQ (engine.GetHostBlockSize(), 256);

    engine.SetHostFigures (256, 8, 2);
    engine.Update();
    EXPECT_EQ (observer.messages.back(), "Number of audio channels: 8/2");
    // The engine was given a bare pointer, and observer is destroyed before engine at the end of
    // the scope.
    engine.RemoveObserver (&observer);
}

TEST (EngineServices, PluginListsAndLookup)
{
    KeepingLogger logger;
    OstinelEngine engine (logger);
    // Categories 7 and -1 have no list of their own here and fall back to the list of category 1.
    for (int category : { 7, -1, 1 })
        EXPECT_EQ (&engine.GetPluginList (category), &engine.GetPluginList (1));
    EXPECT_NE (&engine.GetPluginList (0), &engine.GetPluginList (1));

    auto& list = engine.GetPluginList (2);
    // The list puts each new type in front.
    list.addType (description ("/plugins/other.vst3", "Echo"));
    // "Echo" is now this entry's identifier and the other entry's name. The lookup below has to
    // settle on this one.
    list.addType (description ("Echo", "First"));
    ASSERT_EQ (list.getTypes()[0].name, "First");

    juce::PluginDescription found;
    ASSERT_TRUE (engine.FindPlugin (2, "Echo", found));
    EXPECT_EQ (found.name, "First");
    ASSERT_TRUE (engine.FindPlugin (2, "First", found));
    EXPECT_EQ (found.fileOrIdentifier, "Echo");

    // A failed lookup must leave its output argument as it was. The second miss also shows that
    // category 3 does not see what was added to category 2.
    juce::PluginDescription untouched = description ("keep", "keep");
    EXPECT_FALSE (engine.FindPlugin (2, "Missing", untouched));
    EXPECT_FALSE (engine.FindPlugin (3, "Echo", untouched));
    EXPECT_EQ (untouched.name, "keep");

    EXPECT_GT (engine.GetPluginFormatManager().getNumFormats(), 0);
    EXPECT_NE (engine.GetAudioFormatManager().findFormatForFileExtension ("wav"), nullptr);
    EXPECT_EQ (engine.GetAudioFormatManager().getDefaultFormat()->getFormatName(), juce::WavAudioFormat().getFormatName());
    EXPECT_EQ (engine.GetJobProgress(), 0.0f);
}
} // namespace strumvex::test
