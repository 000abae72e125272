// Real-time text between two desktop endpoints in two processes: ours in the
// test and engine-peer's on its own profile, inside an isolated network
// with the veth pair (ours on its first end, the peer on the other). A call
// that sends no sound or video: messages and edits both ways reach the far
// side's text manager once each with the sender's display name as author,
// and the autosave at hang-up writes one transcript per side, the peer's
// into the default root because its configured root cannot be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "IsolatedNetwork.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "TextCallSide.h"
#include "ThreadNames.h"
#include "endpoint/desktop_text_service.h"
#include "zor/log/Category.h"
#include "zor/log/ConsoleSTAppender.h"

namespace mediaengine::test {

// Found by gtest's printer beside the type.
void PrintTo(const TextEvent& e, std::ostream* os) {
    *os << e.kind << " [" << e.author << "] " << e.id << " '" << Escape(e.text) << "'";
}

namespace {

using namespace std::chrono_literals;
using zor::net::test::IsolatedVeth;
using zor::sip::test::PeerProcess;
using zor::test::ListNames;
using zor::test::ReadWholeFile;
using zor::test::TempDir;

constexpr int kLocal = endpoint::p2p_message_strategy::kLocalIdBit;
constexpr std::uint16_t kPeerSipPort = 5070;

std::vector<TextEvent> Sorted(std::vector<TextEvent> events) {
    std::sort(events.begin(), events.end(), [](const TextEvent& x, const TextEvent& y) {
        return std::tie(x.kind, x.id, x.text) < std::tie(y.kind, y.id, y.text);
    });
    return events;
}

// engine-peer, asked one command at a time.
class EnginePeer {
public:
    EnginePeer(const TempDir& dir, const std::vector<std::string>& arguments)
        : m_out(dir.Path("peer.out")), m_err(dir.Path("peer.err")) {
        std::vector<std::string> argv = {"env", "HOME=" + dir.Path("peer-home")};
        if (const char* log = std::getenv("ENGINE_PEER_LOG")) {
            argv.push_back(std::string("ENGINE_PEER_LOG=") + log);
        }
        argv.push_back(ENGINE_PEER_PATH);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_process = std::make_unique<PeerProcess>(argv, 240, m_out, m_err, true);
    }

    // The reply lines of the last command (the start-up's first).
    std::vector<std::string> Await(std::chrono::seconds limit = 60s) {
        const std::string prefix = "#" + std::to_string(m_asked) + " ";
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::vector<std::string> lines;
            std::istringstream in(ReadWholeFile(m_out));
            for (std::string line; std::getline(in, line);) {
                if (line.rfind(prefix, 0) != 0) {
                    continue;
                }
                if (line == prefix + ".") {
                    return lines;
                }
                lines.push_back(line.substr(prefix.size()));
            }
            if (std::chrono::steady_clock::now() > end || !m_process->Running()) {
                ADD_FAILURE() << "no answer to #" << m_asked << "; stderr tail:\n"
                              << Tail(ReadWholeFile(m_err));
                return {};
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    std::string Ask(const std::string& command) {
        ++m_asked;
        if (!m_process->Send(command)) {
            ADD_FAILURE() << "engine-peer does not read " << command;
            return {};
        }
        const auto lines = Await();
        return lines.empty() ? std::string() : lines.front();
    }
    std::vector<TextEvent> Events(std::size_t count) {
        ++m_asked;
        m_process->Send("events " + std::to_string(count));
        std::vector<TextEvent> events;
        for (const std::string& line : Await()) {
            std::vector<std::string> fields;
            std::istringstream in(line);
            for (std::string field; std::getline(in, field, '\t');) {
                fields.push_back(field);
            }
            fields.resize(4);
            events.push_back({fields[0].empty() ? '?' : fields[0][0], Unescape(fields[2]),
                              std::atol(fields[1].c_str()), Unescape(fields[3])});
        }
        return events;
    }
    // Ends it with "quit": its exit status.
    int Quit() {
        ++m_asked;
        m_process->Send("quit");
        Await();
        m_process->CloseInput();
        return m_process->Wait(60s);
    }
    std::string Errors() const { return ReadWholeFile(m_err); }
    ~EnginePeer() {
        // ENGINE_PEER_KEEP=<file>: the peer's standard error kept there.
        if (const char* keep = std::getenv("ENGINE_PEER_KEEP")) {
            m_process->Stop();
            zor::test::WriteWholeFile(keep, Errors());
        }
    }

private:
    static std::string Tail(const std::string& text) {
        return text.size() <= 6000 ? text : text.substr(text.size() - 6000);
    }

    std::string m_out;
    std::string m_err;
    std::unique_ptr<PeerProcess> m_process;
    int m_asked = 0;
};

// The transcript's messages: (author, text) in order; fails the test on a
// line that does not follow the format.
std::vector<std::pair<std::string, std::string>> Messages(const std::string& transcript,
                                                         const std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> messages;
    const std::regex head(R"(([0-2]\d:[0-5]\d:[0-6]\d) - ([0-2]\d:[0-5]\d:[0-6]\d) \[([^\]\n]*)\]:)");
    std::size_t at = 0;
    while (at < transcript.size()) {
        const std::size_t eol = transcript.find('\n', at);
        const std::string line = transcript.substr(at, eol - at);
        std::smatch m;
        if (!std::regex_match(line, m, head) || eol == std::string::npos) {
            ADD_FAILURE() << "not a message head: '" << Escape(line) << "' in\n" << transcript;
            return messages;
        }
        EXPECT_LE(m[1].str(), m[2].str()) << line;
        at = eol + 1;
        // The text runs to the line feed after one of the texts sent.
        std::string text;
        for (const std::string& t : texts) {
            if (transcript.compare(at, t.size() + 1, t + "\n") == 0 && t.size() >= text.size()) {
                text = t;
            }
        }
        messages.emplace_back(m[3].str(), text);
        at += text.size() + 1;
    }
    return messages;
}

// The one transcript under `root`: "<date> Orvo Text/transcription.txt".
std::string OnlyTranscript(const std::string& root) {
    const auto folders = ListNames(root);
    EXPECT_EQ(folders.size(), 1u) << root;
    if (folders.size() != 1) {
        return {};
    }
    EXPECT_TRUE(std::regex_match(
        folders[0], std::regex(R"(\d{4}-\d\d-\d\d [0-2]\d\.[0-5]\d\.[0-6]\d Orvo Text)")))
        << folders[0];
    const std::string folder = root + "/" + folders[0];
    EXPECT_EQ(ListNames(folder), std::vector<std::string>{"transcription.txt"});
    return ReadWholeFile(folder + "/transcription.txt");
}

TEST(EndpointTextRealPeer, MessagesEditsAndTranscriptsCrossBetweenTwoEngines) {
    VELMORA_NET_ISOLATED(.veth = true);
    // One sound server for both sides (the peer inherits its address): a
    // call needs a microphone and a speaker even when it carries no sound.
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    TempDir dir;
    const std::string blocker = dir.Write("blocker", "not a folder");
    dir.MakeDirectory("peer-home");
    EnginePeer peer(dir, {"--dir", dir.MakeDirectory("peer/bob"), "--name", "Bob", "--interface",
                          IsolatedVeth::kPeerName, "--port", std::to_string(kPeerSipPort),
                          "--history-root", blocker + "/transcripts"});
    ASSERT_EQ(peer.Await(), std::vector<std::string>{"ready 1"}) << peer.Errors();

    const std::string ourRoot = dir.Path("our transcripts");
    ::setenv("HOME", dir.MakeDirectory("our-home").c_str(), 1);
    TextCallOptions options;
    options.dataDirectory = dir.MakeDirectory("ours/alice");
    options.displayName = "Alice";
    options.historyRoot = ourRoot;
    // ENGINE_PEER_LOG: our side's log lines too, on standard error.
    if (std::getenv("ENGINE_PEER_LOG") != nullptr) {
        zor::log::Category::GetRoot().AddAppender(
            std::make_unique<zor::log::ConsoleSTAppender>(zor::log::Priority::NotSet, true));
        zor::log::Category::GetRoot().SetPriority(zor::log::Priority::Debug);
    }
    TextCallSide ours(options);
    ASSERT_TRUE(ours.WaitReady(30s));

    // Named as a contact list names the far side: its messages' author.
    ASSERT_TRUE(ours.Dial("sip:bob@" + std::string(IsolatedVeth::kPeerAddress) + ":" +
                              std::to_string(kPeerSipPort),
                          "Bob"));
    ASSERT_EQ(peer.Ask("answer"), "answered 1") << peer.Errors();
    ASSERT_TRUE(ours.WaitEstablished(30s));
    ASSERT_EQ(peer.Ask("established"), "established 1");

    const int a = ours.Send("Good morning");
    ASSERT_NE(a, 0);
    EXPECT_EQ(a & kLocal, kLocal);
    // One step at a time, each once the far side has the one before: the
    // order of first appearance is then the same on both sides.
    ASSERT_EQ(peer.Events(1).size(), 1u);
    const std::string sent = peer.Ask("send Hi Alice");
    ASSERT_EQ(sent.rfind("sent ", 0), 0u) << sent;
    const int b = std::atoi(sent.c_str() + 5);
    ASSERT_NE(b, 0);
    EXPECT_EQ(b & kLocal, kLocal);
    ASSERT_TRUE(ours.WaitEvents(2, 30s));
    EXPECT_TRUE(ours.Edit(a, "Good morning, Bob"));
    ASSERT_EQ(peer.Events(3).size(), 3u);
    EXPECT_EQ(peer.Ask("edit " + std::to_string(b) + " Hi Alice\\tand hello"), "edited 1");
    ASSERT_TRUE(ours.WaitEvents(4, 30s));
    ASSERT_EQ(peer.Events(4).size(), 4u);

    ASSERT_TRUE(ours.Hangup(30s));
    ASSERT_EQ(peer.Ask("finished"), "finished 1");
    ASSERT_TRUE(ours.WaitEvents(5, 30s));
    const auto peerEvents = peer.Events(5);
    // The call's text service went with its channel, and its thread with it.
    for (int i = 0; i < 500 && zor::base::test::CountThreadsNamed("desktop text") != 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(zor::base::test::CountThreadsNamed("desktop text"), 0);

    // Every event once: the local user's own message and edit under the
    // local id, the far side's under its wire id, each with its author.
    const int aWire = a & ~kLocal;
    const int bWire = b & ~kLocal;
    // What crosses the wire ends with T.140's end of message.
    const std::vector<TextEvent> oursExpected = {
        {'n', "Alice", a, "Good morning"},
        {'e', "", a, "Good morning, Bob"},
        {'n', "Bob", bWire, "Hi Alice\r\n"},
        {'e', "", bWire, "Hi Alice\tand hello\r\n"},
        {'s', "", KDTHE_Ok, ""},
    };
    const std::vector<TextEvent> peerExpected = {
        {'n', "Bob", b, "Hi Alice"},
        {'e', "", b, "Hi Alice\tand hello"},
        {'n', "Alice", aWire, "Good morning\r\n"},
        {'e', "", aWire, "Good morning, Bob\r\n"},
        {'s', "", KDTHE_Ok, ""},
    };
    EXPECT_EQ(Sorted(ours.Events()), Sorted(oursExpected));
    EXPECT_EQ(Sorted(peerEvents), Sorted(peerExpected));

    // One transcript per side, in first-appearance order.
    const std::vector<std::string> texts = {"Good morning, Bob", "Good morning, Bob\r\n",
                                            "Hi Alice\tand hello", "Hi Alice\tand hello\r\n"};
    const auto ourMessages = Messages(OnlyTranscript(ourRoot), texts);
    const auto peerMessages =
        Messages(OnlyTranscript(dir.Path("peer-home/Documents/Orvo Transcriptions/bob")), texts);
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(ourMessages, (std::vector<Pair>{{"Alice", "Good morning, Bob"},
                                              {"Bob", "Hi Alice\tand hello\r\n"}}));
    EXPECT_EQ(peerMessages, (std::vector<Pair>{{"Alice", "Good morning, Bob\r\n"},
                                               {"Bob", "Hi Alice\tand hello"}}));
    // The peer's configured root could not be made: nothing there.
    EXPECT_EQ(ReadWholeFile(blocker), "not a folder");

    EXPECT_EQ(peer.Quit(), 0);
    const std::string errors = peer.Errors();
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error:"), std::string::npos) << errors;
}

}  // namespace
}  // namespace mediaengine::test
