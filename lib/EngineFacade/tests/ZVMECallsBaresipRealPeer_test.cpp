// Calls through the facade alone against baresip through kamailio (registrar
// and record-routing proxy with digest), inside the test's network namespace
// with the veth pair. The engine registers alice, baresip bob. Our
// microphone is a 1 kHz sine on the private PulseAudio daemon, baresip plays
// 440 Hz from a file and dumps what it decodes. Each side hears the other;
// each side holds and resumes; our DTMF reaches baresip; baresip's transfer
// is offered and accepted; a refused call is a 486 at baresip. Afterwards the
// call log's rows follow the records' changes, and every call's events came
// in order on the main queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallToneFixture.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "BaresipCallFixture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"

namespace {

using namespace facade::test;

// What the sqlite3 command prints for `query` on `database`.
std::string Sqlite(const std::string& database, const std::string& query) {
    const auto result =
        zor::test::RunTool("sqlite3 -batch -noheader " + zor::test::ShellQuote(database) + " " +
                               zor::test::ShellQuote(query) + " 2>&1",
                           20);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// Polls `query` every 50 ms until it prints `expected` (at most `limit`);
// the last output.
std::string SqliteUntil(const std::string& database, const std::string& query,
                        const std::string& expected, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string output = Sqlite(database, query);
    while (output != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        output = Sqlite(database, query);
    }
    return output;
}

class CallsFacadeBaresipRealPeer : public BaresipCallFixture {
protected:
    void SetUp() override {
        BaresipCallFixture::SetUp();
        if (!IsSkipped() && !zor::sip::test::HaveProgram("sqlite3")) {
            GTEST_SKIP() << "sqlite3 is not installed";
        }
    }
};

TEST_F(CallsFacadeBaresipRealPeer, CallsCarryTonesHoldDtmfTransferAndRefusal) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartAll("CallsBaresip"));

    // 1. We call bob: tones cross, each side holds and resumes, our DTMF
    // reaches baresip; we hang up.
    ZVMEErrorPtr error;
    std::shared_ptr<ZVMECall> outgoing = calls->createNewCall(Aor("bob"), "Bob", &error);
    ASSERT_NE(outgoing, nullptr) << Describe(error);
    Follow(outgoing);
    const std::string outgoingID = outgoing->callID();
    EXPECT_EQ(Describe(outgoing->invite()), "ok");
    const zor::sip::test::BaresipEvent ringing = peer->WaitEvent("CALL_INCOMING", kWait);
    ASSERT_FALSE(ringing.type.empty()) << Logs();
    EXPECT_EQ(ringing.peerUri.rfind(std::string("sip:alice@") + kProxyAddress, 0), 0u)
        << ringing.peerUri;
    ASSERT_TRUE(peer->Accept().ok) << peer->Log();
    ASSERT_FALSE(peer->WaitEvent("CALL_ESTABLISHED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(outgoing, 10)) << "state " << outgoing->state();
    ASSERT_NO_FATAL_FAILURE(ExpectTonesCross("our call"));
    ASSERT_NO_FATAL_FAILURE(HoldAndResume(outgoing, true));
    ASSERT_NO_FATAL_FAILURE(HoldAndResume(outgoing, false));
    // Resumed by both: the media flows again.
    ASSERT_NO_FATAL_FAILURE(ExpectTonesCross("our call, resumed"));
    for (const std::int32_t tone : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
        SCOPED_TRACE(tone);
        EXPECT_EQ(Describe(outgoing->sendDTMFTone(tone)), "ok");
        const zor::sip::test::BaresipEvent key = peer->WaitEvent("CALL_DTMF_START", 5s);
        EXPECT_EQ(key.param, tone == 11 ? "#" : std::to_string(tone))
            << testing::PrintToString(peer->EventTypes());
        queue->RunPending();
    }
    EXPECT_EQ(Describe(outgoing->hangup()), "ok");
    ASSERT_FALSE(peer->WaitEvent("CALL_CLOSED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(outgoing, 17));
    // Ended: hold fails.
    EXPECT_EQ(Describe(outgoing->hold()), "error 0");
    EXPECT_EQ(outgoing->state(), 17);

    // 2. bob calls us, we answer; bob transfers us to himself: offered,
    // accepted, and the new call carries the tones.
    std::shared_ptr<ZVMECall> incoming = Incoming();
    ASSERT_NE(incoming, nullptr);
    const std::string incomingID = incoming->callID();
    EXPECT_EQ(Describe(incoming->answer()), "ok");
    ASSERT_FALSE(peer->WaitEvent("CALL_ESTABLISHED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(incoming, 10)) << "state " << incoming->state();
    ASSERT_TRUE(peer->Transfer(Aor("bob")).ok) << peer->Log();
    ASSERT_TRUE(queue->RunUntil([&] { return !journal->offers.empty(); }, kWait)) << Logs();
    EXPECT_EQ(journal->offers.front().callID, incomingID);
    EXPECT_EQ(journal->offers.front().url, Aor("bob"));
    EXPECT_EQ(incoming->transferTargetURL(), Aor("bob"));
    EXPECT_EQ(journal->offers.front().name, incoming->transferTargetDisplayName());
    std::shared_ptr<ZVMECall> transferred;
    EXPECT_EQ(Describe(incoming->acceptTransfer(&transferred)), "ok");
    ASSERT_NE(transferred, nullptr);
    // Named by the Refer-To while our hold is still outstanding.
    EXPECT_EQ(transferred->callInfo()->remoteURL(), Aor("bob"));
    Follow(transferred);
    const std::string transferredID = transferred->callID();
    EXPECT_NE(transferredID, incomingID);
    const zor::sip::test::BaresipEvent again = peer->WaitEvent("CALL_INCOMING", kWait);
    ASSERT_FALSE(again.type.empty()) << Logs();
    EXPECT_EQ(again.peerUri, ringing.peerUri);
    ASSERT_TRUE(peer->Accept().ok) << peer->Log();
    ASSERT_FALSE(peer->WaitEvent("CALL_ESTABLISHED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(transferred, 10)) << "state " << transferred->state() << Logs();
    ASSERT_TRUE(WaitState(incoming, 17)) << "state " << incoming->state() << Logs();
    ASSERT_FALSE(peer->WaitEvent("CALL_CLOSED", kWait).type.empty()) << Logs();
    ASSERT_NO_FATAL_FAILURE(ExpectTonesCross("the transferred call"));
    EXPECT_EQ(Describe(transferred->hangup()), "ok");
    ASSERT_FALSE(peer->WaitEvent("CALL_CLOSED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(transferred, 17));

    // 3. bob calls us, we refuse: 486 at baresip.
    std::shared_ptr<ZVMECall> refused = Incoming();
    ASSERT_NE(refused, nullptr);
    const std::string refusedID = refused->callID();
    EXPECT_EQ(Describe(refused->refuse(486)), "ok");
    const zor::sip::test::BaresipEvent closed = peer->WaitEvent("CALL_CLOSED", kWait);
    ASSERT_FALSE(closed.type.empty()) << Logs();
    EXPECT_NE(closed.param.find("486"), std::string::npos) << closed.param;
    ASSERT_TRUE(WaitState(refused, 17));

    // 4. The call log: our call's meta data and the refused call's removal
    // reach CallLog.db once its queue has written them.
    const std::string database =
        (std::filesystem::path(root->applicationProfile()).parent_path() / "CallLog.db").string();
    const std::string row = "FROM CallInfo WHERE callID = '";
    outgoing->callInfo()->setMetaData("velmora meta");
    EXPECT_EQ(
        SqliteUntil(database, "SELECT metaData " + row + outgoingID + "';", "velmora meta\n", 10s),
        "velmora meta\n");
    EXPECT_EQ(Sqlite(database, "SELECT count(*) " + row + refusedID + "';"), "1\n");
    EXPECT_EQ(Describe(refused->callInfo()->deleteFromCallLog()), "ok");
    EXPECT_EQ(SqliteUntil(database, "SELECT count(*) " + row + refusedID + "';", "0\n", 10s),
              "0\n");
    EXPECT_EQ(Sqlite(database, "SELECT count(*) " + row + outgoingID + "';"), "1\n");

    // 5. Every call leaves the collection; each call's events came in order:
    // created, its states up to FINISHED, removed.
    EXPECT_EQ(Describe(calls->removeTerminatedCalls()), "ok");
    const std::vector<std::string> ids = {outgoingID, incomingID, transferredID, refusedID};
    ASSERT_TRUE(queue->RunUntil(
        [&] {
            for (const std::string& id : ids) {
                if (!journal->Removed(id)) {
                    return false;
                }
            }
            return true;
        },
        kWait));
    EXPECT_EQ(calls->count(), 0u);
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        const std::vector<std::string> of = journal->Of(id);
        ASSERT_GE(of.size(), 3u);
        EXPECT_EQ(of.front(), "created") << testing::PrintToString(of);
        EXPECT_EQ(of.back(), "removed") << testing::PrintToString(of);
        EXPECT_EQ(of[of.size() - 2].rfind("17/", 0), 0u) << testing::PrintToString(of);
        for (std::size_t i = 1; i + 1 < of.size(); ++i) {
            EXPECT_NE(of[i], "created") << testing::PrintToString(of);
            EXPECT_NE(of[i], "removed") << testing::PrintToString(of);
        }
    }
    EXPECT_TRUE(journal->SawState(outgoingID, 10, 2));
    EXPECT_TRUE(journal->SawState(transferredID, 10, 2));
    for (const std::string& id : ids) {
        std::printf("%s: %s\n", id.c_str(), testing::PrintToString(journal->Of(id)).c_str());
    }
}

}  // namespace
