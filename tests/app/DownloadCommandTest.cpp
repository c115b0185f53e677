/*
 * Runs downloads against a small HTTP server inside the test process and checks which files land
 * in the data folder and which lines reach the interface's log. Most tests start a command
 * directly and poll it to its end; two go through the interface's download queue and call its
 * timer by hand. A refused address comes back as the command's message, while the outcome of a
 * transfer is logged. Draining the log empties it, so a comparison covers only the lines since the
 * last drain.
 */
#include "AppTestSupport.h"
#include "app/DownloadCommand.h"
#include "app/StrumvexInterface.h"
#include <gtest/gtest.h>
#include <atomic>
#include <map>

namespace strumvex
{
namespace
{
using test::ScopedDataFolder;

// A minimal HTTP server on a free loopback port: answers every GET from a fixed table of
// paths (status and body), anything else with 404, and counts the requests it saw.
class LoopbackServer : private juce::Thread
{
public:
    struct Answer
    {
        int status = 200;
        std::string body;
    };

    explicit LoopbackServer (std::map<std::string, Answer> table) : juce::Thread ("loopback http"), answers (std::move (table))
    {
        // Port 0 lets the system choose a free port, which url() then reads back from the socket.
        // The thread starts only when listening has succeeded.
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }
    ~LoopbackServer() override
    {
        // The flag is set first, then closing the listener ends the wait for a connection in
        // run(). The join has no time limit, because the thread uses the members that are
        // destroyed right after this.
        signalThreadShouldExit();
        listener.close();
        waitForThreadToExit (-1);
    }

    std::string url (const std::string& path) const { return "http://127.0.0.1:" + std::to_string (listener.getBoundPort()) + path; }
    int requests() const { return requestCount.load(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            // The wait gives null once the listener is closed, which is the normal way out of this
            // loop.
            if (client == nullptr || threadShouldExit())
                return;
            serve (*client);
        }
    }

    // Answers one request per connection. It reads up to the blank line that ends the headers and
    // gives up without a reply when the client is silent for two seconds or closes; headers
    // without an end stop being read at 64 KB.
    void serve (juce::StreamingSocket& client)
    {
        std::string request;
        char chunk[1024];
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536)
        {
            if (client.waitUntilReady (true, 2000) != 1)
                return;
            // With false the read returns what has arrived. Waiting for a full 1024 bytes would
            // hang, because the client sends a short request and then waits for the reply.
            const auto got = client.read (chunk, (int) sizeof (chunk), false);
            if (got <= 0)
                return;
            request.append (chunk, (size_t) got);
        }
        ++requestCount;
        // The path lies between the first two spaces. In "GET /fresh.bin HTTP/1.1" the first is at
        // 3, so start is 4; the next is at 14, which leaves 10 characters, "/fresh.bin".
        const auto start = request.find (' ') + 1;
        const auto path = request.substr (start, request.find (' ', start) - start);
        Answer answer { 404, "not here" };
        if (auto found = answers.find (path); found != answers.end())
            answer = found->second;
        // The length tells the client where the body ends. No Location header is ever sent, so a
        // 302 gives the client nowhere to go and has to be handled as a final answer.
        const auto reply = "HTTP/1.1 " + std::to_string (answer.status) + " Status\r\nContent-Length: " + std::to_string (answer.body.size())
                           + "\r\nConnection: close\r\n\r\n" + answer.body;
        client.write (reply.data(), (int) reply.size());
    }

    juce::StreamingSocket listener;
    std::map<std::string, Answer> answers;
    std::atomic<int> requestCount { 0 };
};

std::string zipOf (const std::vector<std::pair<juce::String, std::string>>& entries)
{
    juce::ZipFile::Builder builder;
    // The builder takes ownership of the stream, and the stream keeps its own copy of the bytes
    // (the true), so nothing depends on the entries until the archive is written.
    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    // Built with an explicit size, because an archive contains zero bytes that would cut a plain C
    // string short.
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

class DownloadCommandTest : public ::testing::Test
{
protected:
    // Runs one download to its end as the timer would, and returns its final message.
    juce::String download (const std::string& url, const std::string& folder, bool overwrite)
    {
        DownloadCommand command (url, folder, overwrite);
        // The queue is bypassed here, so the interface has to be set by hand before Invoke().
        command.interface = iface.get();
        EXPECT_TRUE (command.Invoke().isEmpty());
        juce::String message;
        // Waits up to 1000 times 10 ms, about ten seconds. IsDone() is asked once more after the
        // loop, so it has to stay true once it has been.
        for (int i = 0; i < 1000 && ! command.IsDone (message); ++i)
            juce::Thread::sleep (10);
        EXPECT_TRUE (command.IsDone (message)) << url;
        return message;
    }

    // The order of these members matters. The data folder is redirected before the interface is
    // built and restored after it is gone, and the last member drains the lines logged at the
    // start so that tests can compare the log exactly.
    ScopedDataFolder data;
    std::unique_ptr<StrumvexInterface> iface = std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
    std::string ignoredStartLines = test::drainRing (*iface);
};

TEST_F (DownloadCommandTest, AnswersOfTheServerDecideWhatLands)
{
    LoopbackServer server ({ { "/fresh.bin", { 200, "new bytes" } },
                             { "/broken.bin", { 500, "server error page" } },
                             { "/teapot.bin", { 302, "redirect page" } } });
    const auto folder = data.file ("Content/Packs");

    struct Case
    {
        const char* path;
        bool existing;
        const char* expectedFile; // null: no file afterwards
        const char* expectedLog;  // with the target's full path after it
        // Whether the line must also be among the interface's kept messages: errors are, successes
        // are not.
        bool kept;
    };
    const Case cases[] = {
        { "/fresh.bin", false, "new bytes", "Downloaded: ", false },
        { "/fresh.bin", true, "new bytes", "Downloaded: ", false },
        { "/missing.bin", false, nullptr, "Error downloading (404): ", true },
        // A failed answer leaves the file that was there untouched.
        { "/broken.bin", true, "old bytes", "Error downloading (500): ", true },
        { "/teapot.bin", true, "old bytes", "Error downloading (302): ", true },
    };
    for (const auto& c : cases)
    {
        const auto name = juce::String (c.path).substring (1);
        const auto target = folder.getChildFile (name);
        // fresh.bin is used by two rows, so the file of an earlier row has to go first.
        target.deleteFile();
        if (c.existing)
            data.write ("Content/Packs/" + name, "old bytes");

        // The message is empty for the failed rows as well, because an HTTP error is reported in
        // the log only.
        EXPECT_TRUE (download (server.url (c.path), "Content/Packs", true).isEmpty()) << c.path;

        if (c.expectedFile == nullptr)
            EXPECT_FALSE (target.exists()) << c.path;
        else
            EXPECT_EQ (test::bytesOf (target), c.expectedFile) << c.path;
        const auto line = std::string (c.expectedLog) + target.getFullPathName().toStdString() + "\n";
        EXPECT_EQ (test::drainRing (*iface), line) << c.path;
        bool keptLine = false;
        for (const auto& kept : iface->GetKeptMessages())
            keptLine = keptLine || kept.text.toStdString() + "\n" == line;
        EXPECT_EQ (keptLine, c.kept) << c.path;
        // No part file is left behind, whatever the answer.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0) << c.path;
    }
}

TEST_F (DownloadCommandTest, ModuleDownloadRunsFromTheInterfacesDownloadQueue)
{
    LoopbackServer server ({ { "/asked.bin", { 200, "module bytes" } } });
    std::unique_ptr<ModuleAPI> module (iface->GetModuleAPI().CreateModuleAPI());

    module->DownloadFile (server.url ("/asked.bin"), "Modules/Data", 1);
    // The call only queues the download. The server has seen nothing until the timer's first tick
    // below.
    EXPECT_EQ (server.requests(), 0) << "queued, not started by the module's call";
    // The timer starts it, then polls it until it has ended and frees it.
    std::string logged;
    for (int i = 0; i < 500 && logged.find ("Downloaded: ") == std::string::npos; ++i)
    {
        iface->timerCallback();
        juce::Thread::sleep (10);
        // Each drain empties the ring, so the pieces are collected here and the search covers all
        // the ticks.
        logged += test::drainRing (*iface);
    }
    EXPECT_NE (logged.find ("Downloaded: "), std::string::npos);
    EXPECT_EQ (data.read ("Modules/Data/asked.bin"), "module bytes");

    // Only the web's schemes are fetched.
    module->DownloadFile ("file:///etc/passwd", "Modules/Data", 1);
    // There is no end to wait for when nothing should happen, so twenty ticks of 10 ms give a
    // wrong download time to show itself.
    for (int i = 0; i < 20; ++i)
    {
        iface->timerCallback();
        juce::Thread::sleep (10);
    }
    EXPECT_FALSE (data.file ("Modules/Data/passwd").exists());
}

TEST_F (DownloadCommandTest, ExistingFileWithoutOverwriteIsLeftAloneWithoutAsking)
{
    LoopbackServer server ({ { "/kept.bin", { 200, "new bytes" } } });
    data.write ("Downloads/kept.bin", "old bytes");

    EXPECT_TRUE (download (server.url ("/kept.bin"), "Downloads", false).isEmpty());

    // No request at all: the existing file is noticed before the server is contacted.
    EXPECT_EQ (server.requests(), 0);
    EXPECT_EQ (data.read ("Downloads/kept.bin"), "old bytes");
    EXPECT_EQ (test::drainRing (*iface), "");
}

TEST_F (DownloadCommandTest, ZipArchiveIsUnpackedInPlaceAndRemoved)
{
    // One entry lies in a subfolder, so unpacking has to create it, and the long one checks that
    // larger content comes out whole.
    LoopbackServer server ({ { "/pack.zip", { 200, zipOf ({ { "readme.txt", "hello" }, { "skins/Lead.skin", std::string (20000, 'x') } }) } } });

    EXPECT_TRUE (download (server.url ("/pack.zip"), "Downloads", true).isEmpty());

    EXPECT_EQ (data.read ("Downloads/readme.txt"), "hello");
    EXPECT_EQ (data.read ("Downloads/skins/Lead.skin"), std::string (20000, 'x'));
    EXPECT_FALSE (data.file ("Downloads/pack.zip").exists());
    // The log names the archive although it has already been removed, and there is no line for the
    // unpacked files.
    EXPECT_EQ (test::drainRing (*iface), "Downloaded: " + data.file ("Downloads/pack.zip").getFullPathName().toStdString() + "\n");
}

// Depending on the transport a refused connection fails at once or during the transfer.
TEST_F (DownloadCommandTest, NoServerIsReportedAndLeavesNothing)
{
    int freePort = 0;
    {
        // Borrows a port from the system and gives it back at the end of this block, so the number
        // is valid but nothing is expected to listen there.
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        freePort = probe.getBoundPort();
    }
    const auto url = "http://127.0.0.1:" + std::to_string (freePort) + "/file.bin";

    EXPECT_TRUE (download (url, "Downloads", true).isEmpty());

    const auto target = data.file ("Downloads/file.bin").getFullPathName().toStdString();
    const auto logged = test::drainRing (*iface);
    EXPECT_TRUE (logged == "No internet for downloading: file.bin\n" || logged == "Error downloading: " + target + "\n") << logged;
    EXPECT_FALSE (data.file ("Downloads/file.bin").exists());
}

TEST_F (DownloadCommandTest, AddressesAndFoldersThatLeaveTheDataFolderAreRefused)
{
    // The rows cover other schemes, an address without a file name, ".." as the name after either
    // kind of slash, a folder that climbs out at once or after a valid start, and absolute paths
    // in Unix and Windows form.
    const std::pair<std::string, std::string> refused[] = {
        { "ftp://127.0.0.1/file.bin", "Downloads" },
        { "file:///etc/passwd", "Downloads" },
        { "http://127.0.0.1/", "Downloads" },
        { "http://127.0.0.1/a/..", "Downloads" },
        { "http://127.0.0.1/a\\..", "Downloads" },
        { "http://127.0.0.1/file.bin", "../outside" },
        { "http://127.0.0.1/file.bin", "Downloads/../../outside" },
        { "http://127.0.0.1/file.bin", "/tmp" },
        { "http://127.0.0.1/file.bin", "C:/Windows" },
    };
    for (const auto& [url, folder] : refused)
        EXPECT_EQ (DownloadCommand::ResolveTarget (url, folder), juce::File()) << url << " into " << folder;

    // The scheme may be in capitals, and the query does not become part of the name:
    // "pack.zip?v=2" is saved as pack.zip. An empty folder means the data folder itself.
    EXPECT_EQ (DownloadCommand::ResolveTarget ("HTTPS://127.0.0.1/x/pack.zip?v=2", "Mods/New"), data.file ("Mods/New/pack.zip"));
    EXPECT_EQ (DownloadCommand::ResolveTarget ("http://127.0.0.1/file.bin", ""), data.file ("file.bin"));

    // The command says so and touches nothing.
    EXPECT_EQ (download ("ftp://127.0.0.1/file.bin", "Downloads", true), "Prevented from downloading: ftp://127.0.0.1/file.bin");
    // The refusal is in the returned message alone; the command logs nothing for it.
    EXPECT_EQ (test::drainRing (*iface), "");
}

TEST_F (DownloadCommandTest, RunsFromTheInterfacesDownloadQueue)
{
    LoopbackServer server ({ { "/one.bin", { 200, "one" } } });
    // The refused download is queued first, so the second one lands only if a refusal does not
    // block the queue.
    iface->QueueDownload (new DownloadCommand ("ftp://127.0.0.1/refused.bin", "Downloads", true));
    iface->QueueDownload (new DownloadCommand (server.url ("/one.bin"), "Downloads", true));

    for (int tick = 0; tick < 500 && ! data.file ("Downloads/one.bin").existsAsFile(); ++tick)
    {
        iface->timerCallback();
        juce::Thread::sleep (10);
    }

    EXPECT_EQ (data.read ("Downloads/one.bin"), "one");
    // Through the queue, the refused command's final message ends up as the interface's
    // information text.
    EXPECT_EQ (iface->GetInformation(), "Prevented from downloading: ftp://127.0.0.1/refused.bin");
}

} // namespace
} // namespace strumvex
