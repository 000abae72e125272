// A PCMU call with baresip through the endpoint's test support, saved by a
// call log on its own write thread: the ended call leaves its row in the file
// with the audio stream and the statistics of both directions, as the sqlite3
// program reads them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "EndpointCallBaresipFixture.h"
#include "SqliteCli.h"
#include "calllog/CallLog.h"
#include "zor/base/SettingsIO.h"

namespace {

using namespace std::chrono_literals;

class Changes : public calllog::EventHandler {
public:
    void OnCreate(const calllog::CallLogRecord&) override { ++created; }
    void OnUpdate(const calllog::CallLogRecord&) override { ++updated; }
    std::atomic<int> created{0};
    std::atomic<int> updated{0};
};

class CallLogBaresipRealPeer : public endpoint::test::EndpointCallBaresipFixture {};

TEST_F(CallLogBaresipRealPeer, EndedCallLeavesItsRowWithStreamsAndStatistics) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or pacat missing";
    }
    const std::string db = m_dir.Path("CallLog.db");
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"))
            .CreateSubkeySettingsIO("CallLog");
    auto log = std::make_unique<calllog::CallLog>(db, settings, false);
    Changes changes;
    log->GetEventManager().AddHandler(&changes);
    log->Start();

    ASSERT_NO_FATAL_FAILURE(StartBoth());
    ASSERT_NO_FATAL_FAILURE(Establish(true));
    std::string callId;
    OnLoop([&] {
        auto call = m_ep->GetCall(std::size_t{0});
        callId = call->GetCallId();
        call->SetCallLog(log.get());
        call->UpdateCallLog();
    });
    ASSERT_TRUE(WaitFor([&] { return changes.created == 1; }, 30s));
    ASSERT_TRUE(WaitAudioCounted(30s)) << m_peer->Log();
    ASSERT_NO_FATAL_FAILURE(PeerHangsUp());
    ASSERT_TRUE(WaitFor([&] { return changes.updated >= 1; }, 30s));
    OnLoop([&] {
        EXPECT_EQ(m_ep->GetCall(std::size_t{0})->GetCallInfo().callLogRowId, 1);
        m_ep->GetCall(std::size_t{0})->SetCallLog(nullptr);
    });
    log->Terminate();
    log->GetEventManager().RemoveHandler(&changes);
    log.reset();

    using calllog::test::ReadOnlyCli;
    EXPECT_EQ(ReadOnlyCli(db, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(ReadOnlyCli(db,
                          "select id, callID, outbound, accept > start, finish > accept "
                          "from CallInfo;"),
              "1|" + callId + "|1|1|1\n");
    EXPECT_EQ(ReadOnlyCli(db, "select call_id, sipInviteResponseCode from SignalingInfo;"),
              "1|200\n");
    // The call's other stream types are stored unopened.
    EXPECT_EQ(ReadOnlyCli(db,
                          "select call_id, stream_type, localPort > 0, remoteHost, remotePort > 0 "
                          "from StreamInfo where initialized;"),
              "1|1|1|" + std::string(zor::net::test::IsolatedVeth::kAddress) + "|1\n");
    // The totals of both directions: G.711 packets of at least 160 bytes.
    EXPECT_EQ(ReadOnlyCli(db,
                          "select count(*) from TotalStatisticsInfo where call_id = 1 and "
                          "Packets > 0 and WireKBytes * 1024 >= 160 * Packets;"),
              "2\n");
    EXPECT_EQ(ReadOnlyCli(db,
                          "select count(*) from StatisticsInfo where call_id = 1 and "
                          "codec = 'G.711';"),
              "2\n");
}

}  // namespace
