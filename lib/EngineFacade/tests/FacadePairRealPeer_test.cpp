// Two engines in two processes, each driven through the facade alone: ours
// in the test and facade-pair-peer's on its own profile, inside an isolated
// network with the veth pair (ours on its first end, the peer on the other),
// calling each other directly. Camera control commands and capability
// queries cross with the far end's state event; text is sent, edited and
// received both ways; the transcript is saved as a .txt file holding both
// lines; the transcript settings read back what was set.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ValidationErrorsBase.h"
#include "FacadeCallSide.h"
#include "FacadePairPeerProcess.h"
#include "FacadeTestEngine.h"
#include "IsolatedNetwork.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "TestFiles.h"
#include "zor/log/Category.h"
#include "zor/log/ConsoleSTAppender.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Escape;
using facade::test::FacadeCallSide;
using facade::test::FacadePairPeerProcess;
using facade::test::Unescape;
using zor::net::test::IsolatedVeth;
using zor::test::ReadWholeFile;
using zor::test::TempDir;
using Strings = std::vector<std::string>;

constexpr std::int64_t kPeerSipPort = 5070;

// The identifier in "sent <id> ok".
std::int64_t SentId(const std::string& reply) {
    EXPECT_EQ(reply.rfind("sent ", 0), 0u) << reply;
    return std::atoll(reply.c_str() + 5);
}

std::string Result(const ZVMEErrorPtr& error) {
    return error ? "error " + std::to_string(error->code()) : "ok";
}

TEST(FacadePairRealPeer, CameraControlTextAndTranscriptsCrossBetweenTwoEngines) {
    VELMORA_NET_ISOLATED(.veth = true);
    // One sound server for both sides (the peer inherits its address).
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    facade::test::PulseSoundDevices sound;
    TempDir dir;
    FacadePairPeerProcess peer(FACADE_PAIR_PEER_PATH, dir,
                               {"--profile", "PairBob", "--name", "Bob", "--interface",
                                IsolatedVeth::kPeerName, "--port", std::to_string(kPeerSipPort)});
    ASSERT_EQ(peer.Await(), Strings{"ready 1"}) << peer.Errors();

    // FACADE_PAIR_LOG: our side's log lines on standard error.
    if (std::getenv("FACADE_PAIR_LOG") != nullptr) {
        zor::log::Category::GetRoot().AddAppender(
            std::make_unique<zor::log::ConsoleSTAppender>(zor::log::Priority::NotSet, true));
        zor::log::Category::GetRoot().SetPriority(zor::log::Priority::Debug);
    }
    FacadeCallSide ours({"PairAlice", "Alice", IsolatedVeth::kName, 5060});
    ASSERT_TRUE(ours.Start(60s));

    // The transcript settings, set on each side and read back.
    const std::string ourRoot = dir.MakeDirectory("our transcripts");
    auto settings = ours.HistorySettings();
    ASSERT_NE(settings, nullptr);
    settings->setIsAutosaveEnabled(true);
    settings->setHistoryRoot(ourRoot);
    settings->setDocumentType(1);
    EXPECT_TRUE(settings->isAutosaveEnabled());
    EXPECT_EQ(settings->historyRoot(), ourRoot);
    EXPECT_EQ(settings->documentType(), 0);
    const std::string peerRoot = dir.Path("peer transcripts");
    EXPECT_EQ(
        peer.Ask("settings"),
        "NO " + Escape(dir.Path("peer-home") + "/Documents/Orvo Transcriptions/PairBob") + " 0");
    EXPECT_EQ(
        peer.Ask("autosave 1"),
        "YES " + Escape(dir.Path("peer-home") + "/Documents/Orvo Transcriptions/PairBob") + " 0");
    EXPECT_EQ(peer.Ask("root " + Escape(peerRoot)), "YES " + Escape(peerRoot) + " 0");
    EXPECT_EQ(peer.Ask("root "), "YES " + Escape(peerRoot) + " 0");
    EXPECT_EQ(peer.Ask("type 1"), "YES " + Escape(peerRoot) + " 0");

    // The call.
    ASSERT_TRUE(ours.Dial(
        "sip:bob@" + std::string(IsolatedVeth::kPeerAddress) + ":" + std::to_string(kPeerSipPort),
        "Bob"));
    ASSERT_EQ(peer.Ask("answer"), "answered 1") << peer.Errors();
    ASSERT_TRUE(ours.WaitEstablished(60s));
    ASSERT_EQ(peer.Ask("established"), "established 1");
    ASSERT_NE(ours.Text(), nullptr);

    // Camera control: the far end announces its capabilities (no camera
    // here: no source, no preset) and that reaches us as its state event.
    auto fecc = ours.FECC();
    ASSERT_NE(fecc, nullptr);
    EXPECT_TRUE(ours.RunUntil([&] { return ours.FECCStateChanges() > 0; }, 60s));
    std::vector<std::uint8_t> sources = {9};
    EXPECT_EQ(Result(fecc->getVideoSourceIDs(&sources)), "ok");
    EXPECT_EQ(sources, std::vector<std::uint8_t>{});
    ZVMEErrorPtr error = facade::MakeFailure();
    EXPECT_FALSE(fecc->isPanSupported(1, &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(fecc->presetsNum(), 0);
    EXPECT_EQ(peer.Ask("feccstate 1"), "feccstate 1");
    EXPECT_EQ(peer.Ask("caps 1"), "NNNNNNN presets 0 default 0 sources");
    struct Command {
        const char* name;
        ZVMEErrorPtr (*run)(ZVMEFECCManager&);
        const char* peerCommand;
    };
    const Command commands[] = {
        {"PTZF 70000", [](ZVMEFECCManager& m) { return m.sendCommandPTZF(0x80, 70000); },
         "ptzf 128 70000"},
        {"PTZF start", [](ZVMEFECCManager& m) { return m.sendCommandPTZFStart(0x20); }, "start 32"},
        {"PTZF stop", [](ZVMEFECCManager& m) { return m.sendCommandPTZFStop(0x20); }, "stop 32"},
        {"select 258", [](ZVMEFECCManager& m) { return m.sendCommandSelectVideoSource(1, 258); },
         "select 1 258"},
        {"store preset", [](ZVMEFECCManager& m) { return m.sendCommandStorePreset(2); }, "store 2"},
        {"activate preset", [](ZVMEFECCManager& m) { return m.sendCommandActivatePreset(2); },
         "activate 2"},
    };
    for (const Command& command : commands) {
        EXPECT_EQ(Result(command.run(*fecc)), "ok") << command.name;
        EXPECT_EQ(peer.Ask(command.peerCommand), "ok") << command.name;
    }

    // Text both ways: each side hears its own messages under their local
    // identifier and the far side's under the wire identifier.
    ZVMEErrorPtr sendError = facade::MakeFailure();
    const std::int64_t a = ours.Text()->sendMsg("Good morning", &sendError);
    ASSERT_NE(a, 0);
    EXPECT_EQ(sendError, nullptr);
    const Strings peerFirst = peer.Events(1);
    ASSERT_EQ(peerFirst.size(), 1u);
    const std::int64_t b = SentId(peer.Ask("send Hi Alice"));
    ASSERT_NE(b, 0);
    ASSERT_EQ(ours.Events(2, 30s).size(), 2u);
    EXPECT_EQ(Result(ours.Text()->editMsg(a, "Good morning, Bob")), "ok");
    ASSERT_EQ(peer.Events(3).size(), 3u);
    EXPECT_EQ(peer.Ask("edit " + std::to_string(b) + " Hi Alice\\tand hello"), "edited ok");
    const Strings oursSeen = ours.Events(4, 30s);
    const Strings peerSeen = peer.Events(4);
    auto sorted = [](Strings lines) {
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::string aWire = std::to_string(a & ~std::int64_t{0x40000000});
    const std::string bWire = std::to_string(b & ~std::int64_t{0x40000000});
    EXPECT_EQ(sorted(oursSeen), sorted({"new Alice " + std::to_string(a) + " Good morning",
                                        "edited " + std::to_string(a) + " Good morning, Bob",
                                        "new Bob " + bWire + " Hi Alice\r\n",
                                        "edited " + bWire + " Hi Alice\tand hello\r\n"}));
    EXPECT_EQ(sorted(peerSeen), sorted({"new Bob " + std::to_string(b) + " Hi Alice",
                                        "edited " + std::to_string(b) + " Hi Alice\tand hello",
                                        "new Alice " + aWire + " Good morning\r\n",
                                        "edited " + aWire + " Good morning, Bob\r\n"}));
    ZVMEErrorPtr textError = facade::MakeFailure();
    EXPECT_EQ(ours.Text()->getMsgText(a, &textError), "Good morning, Bob");
    EXPECT_EQ(textError, nullptr);

    // Hang-up saves each transcript (autosave): ours holds both lines.
    ASSERT_TRUE(ours.Hangup(60s));
    ASSERT_EQ(peer.Ask("finished"), "finished 1");
    const Strings withSave = ours.Events(5, 30s);
    ASSERT_EQ(withSave.size(), 5u);
    EXPECT_EQ(withSave.back(), "saved 0");
    ASSERT_EQ(ours.Histories().size(), 1u);
    ASSERT_NE(ours.Histories()[0], nullptr);
    std::int32_t again = -1;
    EXPECT_EQ(Result(ours.Histories()[0]->save(&again)), "ok");
    EXPECT_EQ(again, 0);
    std::string transcript;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ourRoot)) {
        if (entry.is_regular_file()) {
            ++files;
            EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
            transcript = ReadWholeFile(entry.path());
        }
    }
    EXPECT_EQ(files, 1);
    EXPECT_NE(transcript.find("[Alice]:\nGood morning, Bob\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("[Bob]:\nHi Alice\tand hello\r\n"), std::string::npos) << transcript;
    const Strings peerSave = peer.Events(5);
    ASSERT_EQ(peerSave.size(), 5u);
    EXPECT_EQ(peerSave.back(), "saved 0");
    EXPECT_TRUE(std::filesystem::is_directory(peerRoot));

    ours.Stop();
    EXPECT_EQ(peer.Quit(), 0);
    const std::string errors = peer.Errors();
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error:"), std::string::npos) << errors;
}

}  // namespace
