// A PCMU call with baresip, placed by us and hung up by baresip, through a
// call log that writes on a thread of its own: the ended call hands over its
// record with the negotiated audio stream and the statistics of both
// directions, into the row the call was first saved under.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "EndpointCallBaresipFixture.h"
#include "ThreadedCallLog.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

class EndpointCallLogRealPeer : public EndpointCallBaresipFixture {};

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

}  // namespace
}  // namespace endpoint::test
