// A PCMU call with baresip, placed by us and hung up by baresip, through a
// call log that writes on a thread of its own: the ended call hands over its
// record with the negotiated audio stream and the statistics of both
// directions, into the row the call was first saved under; the packets it
// saves are those tshark saw go each way.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "EndpointCallBaresipFixture.h"
#include "ThreadedCallLog.h"
#include "WireCapture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

class EndpointCallLogRealPeer : public EndpointCallBaresipFixture {};

// PCMU packets (payload type 0) on the wire from port `from` to port `to`.
unsigned WirePcmuPackets(const WireCapture& wire, int from, int to) {
    const auto rows = wire.Fields("udp.srcport == " + std::to_string(from) +
                                      " && udp.dstport == " + std::to_string(to) +
                                      " && rtp.p_type == 0",
                                  {"rtp.seq"},
                                  " -d udp.port==" + std::to_string(from) + ",rtp -d udp.port==" +
                                      std::to_string(to) + ",rtp");
    return static_cast<unsigned>(rows.size());
}

TEST_F(EndpointCallLogRealPeer, EndedCallHandsOverItsStreamsAndStatistics) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or pacat missing";
    }
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    auto log = std::make_unique<ThreadedCallLog>();
    ASSERT_NO_FATAL_FAILURE(Establish(true));
    OnLoop([&] {
        auto call = m_ep->GetCall(std::size_t{0});
        call->SetCallLog(log.get());
        call->UpdateCallLog();
    });
    ASSERT_TRUE(WaitAudioCounted(30s)) << m_peer->Log();
    ASSERT_NO_FATAL_FAILURE(PeerHangsUp());
    log->Settle();
    OnLoop([] {});

    const auto rows = log->Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& [id, row] = *rows.begin();
    EXPECT_EQ(row.saves, 2);
    const EndpointObject::CallInfo& record = *row.record;
    OnLoop([&] {
        auto call = m_ep->GetCall(std::size_t{0});
        EXPECT_EQ(call->GetCallInfo().callLogRowId, id);
        EXPECT_EQ(record.callId, call->GetCallId());
    });
    EXPECT_TRUE(record.outbound);
    EXPECT_EQ(record.GetType(), KDCT_Outbound);
    EXPECT_NE(record.acceptTime, zor::base::NtpTime());
    EXPECT_LT(record.acceptTime, record.endTime);
    EXPECT_EQ(record.reasonCode, KDCRC_Success);
    EXPECT_EQ(record.signalingInfo->inviteResponseCode, 200);

    std::shared_ptr<EndpointObject::RTPStreamInfo> audio;
    record.rtpInfo->GetItem("audio", audio);
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->initialized);
    EXPECT_EQ(audio->remoteIP, zor::net::test::IsolatedVeth::kAddress);
    EXPECT_NE(audio->localRTPPort, 0);
    EXPECT_NE(audio->remoteRTPPort, 0);
    for (const auto& total : {audio->totalSending, audio->totalReceiving}) {
        EXPECT_EQ(total->codec, "G.711");
        EXPECT_GT(total->packets, 0u);
        // PCMU at 20 ms: at least 160 bytes a packet.
        EXPECT_GE(total->payloadByteTotal, 160u * total->packets);
        EXPECT_GT(total->wireByteTotal, total->payloadByteTotal);
        EXPECT_EQ(total->wireBytes, EndpointObject::KiBytes(total->wireByteTotal));
        EXPECT_EQ(total->payloadBytes, EndpointObject::KiBytes(total->payloadByteTotal));
    }
    EXPECT_EQ(audio->currentReceiving->codec, "G.711");
    // The peer as its answer named it: baresip's 200 carries a Server header.
    EXPECT_EQ(record.remoteUrl, m_peer->Uri());
    EXPECT_NE(record.signalingInfo->remoteSipServer.find("baresip"), std::string::npos)
        << record.signalingInfo->remoteSipServer;
    std::printf("stored row %lld: audio sent %u packets (%llu bytes), received %u (%llu bytes)\n",
                static_cast<long long>(id), audio->totalSending->packets,
                static_cast<unsigned long long>(audio->totalSending->wireByteTotal),
                audio->totalReceiving->packets,
                static_cast<unsigned long long>(audio->totalReceiving->wireByteTotal));

    OnLoop([&] {
        m_ep->GetCall(std::size_t{0})->SetCallLog(nullptr);
        log.reset();
    });
}

// A call of a known length hung up by baresip: the record saved at its end
// counts the packets that went each way, not those of the last periodic
// collection (every 5 s), which a 7 s call outlives by 2 s (100 packets).
TEST_F(EndpointCallLogRealPeer, SavedRecordCountsThePacketsOfTheWholeCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        !WireCapture::Available()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or pacat or tshark missing";
    }
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    const int first = m_peer->SipPort() + 1;
    const int last = m_peer->SipPort() + 6;
    WireCapture wire(m_dir, "udp portrange " + std::to_string(first) + "-" + std::to_string(last));
    ASSERT_TRUE(wire.Seen(1));
    auto log = std::make_unique<ThreadedCallLog>();
    ASSERT_NO_FATAL_FAILURE(Establish(true));
    OnLoop([&] { m_ep->GetCall(std::size_t{0})->SetCallLog(log.get()); });
    // Media both ways, then 7 s more.
    const std::size_t mark = PeerDump().samples.size();
    ASSERT_TRUE(WaitFor([&] { return PeerDump().samples.size() >= mark + kPeerRate / 10; }, 20s))
        << m_peer->Log();
    std::this_thread::sleep_for(7s);
    ASSERT_TRUE(m_peer->Hangup().ok) << m_peer->Log();
    ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_peer->Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
    log->Settle();
    OnLoop([] {});
    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();

    const auto rows = log->Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows.begin()->second;
    EXPECT_EQ(row.saves, 1);
    std::shared_ptr<EndpointObject::RTPStreamInfo> audio;
    row.record->rtpInfo->GetItem("audio", audio);
    ASSERT_NE(audio, nullptr);
    const unsigned sent = WirePcmuPackets(wire, audio->localRTPPort, audio->remoteRTPPort);
    const unsigned received = WirePcmuPackets(wire, audio->remoteRTPPort, audio->localRTPPort);
    std::printf("saved: sent %u received %u; on the wire: sent %u received %u\n",
                audio->totalSending->packets, audio->totalReceiving->packets, sent, received);
    // 7 s of 20 ms packets at least.
    EXPECT_GE(sent, 350u);
    EXPECT_GE(received, 350u);
    // What the wire carried after the last collection, taken as we handle
    // baresip's BYE: one packet each way may be on the wire or in a socket
    // queue then, and one more may leave a sender, baresip's between its
    // BYE and its media's stop, ours between the collection and the stop in
    // the same turn. Never less on the wire than saved.
    constexpr unsigned kInFlight = 2;
    EXPECT_LE(audio->totalSending->packets, sent);
    EXPECT_LE(sent - std::min(sent, audio->totalSending->packets), kInFlight);
    EXPECT_LE(audio->totalReceiving->packets, received);
    EXPECT_LE(received - std::min(received, audio->totalReceiving->packets), kInFlight);

    OnLoop([&] {
        m_ep->GetCall(std::size_t{0})->SetCallLog(nullptr);
        log.reset();
    });
}

}  // namespace
}  // namespace endpoint::test
