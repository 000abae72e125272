// INFO requests leave the call one at a time, in the order queued; queued
// ones are dropped (and reported) when no dialog is left; CSTA answers and
// the OPTIONS probe go through the active dialog.

#include <gtest/gtest.h>

#include "CallFixture.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

long CSeqNumberOf(const SipMessage& message) {
    const auto* header = ::CSeqOf(message.m_Headers);
    return header != nullptr ? static_cast<long>(header->m_CSeq.m_nNumber) : -1;
}

class CallInfoQueueTest : public CallFixture {
protected:
    void TearDown() override {
        FinishTransactions();
        CallFixture::TearDown();
    }
    // An established outgoing call (200 and ACK done, INVITE client gone).
    void Establish() {
        call = NewOutgoingCall();
        OnLoop([&] { call->StartInvite(); });
        auto invite = LastSent("INVITE");
        ASSERT_TRUE(invite);
        ASSERT_TRUE(
            DeliverResponse(ResponseTo(invite, 200, "peer", "Contact: <sip:bob@192.0.2.2>\r\n")));
        OnLoop([&] {
            ASSERT_TRUE(call->activeDialog);
            call->activeDialog->GetInviteResponseAcceptor()->TransmitAck(nullptr);
        });
        RunForMs(33000);  // the INVITE transaction lingers, then the client ends
        OnLoop([&] {
            ASSERT_FALSE(call->currentClient);
            call->Take();
        });
    }

    std::vector<std::string> InfoBodies() {
        std::vector<std::string> out;
        for (const auto& info : SentRequests("INFO")) {
            out.push_back(info->m_pPayload ? info->m_pPayload->GetData() : "");
        }
        return out;
    }

    RecordingCall* call = nullptr;
};

TEST_F(CallInfoQueueTest, QueuedRequestsLeaveOneAfterTheOtherInOrder) {
    Establish();
    OnLoop([&] {
        call->send_csta_request("<one/>");
        call->send_csta_request("<two/>");
        call->send_csta_request("<three/>");
        EXPECT_EQ(call->infoQueue.size(), 2u);
    });
    ASSERT_EQ(InfoBodies(), Strings{"<one/>"});
    auto first = LastSent("INFO");
    EXPECT_EQ(HeaderValue(*first, SipHeader::HDR_CONTENT_TYPE), "application/csta+xml");
    EXPECT_EQ(HeaderValue(*first, SipHeader::HDR_CONTENT_DISPOSITION), "signal;handling=required");

    // While the first is in flight an OPTIONS probe cannot start.
    OnLoop([&] { EXPECT_FALSE(call->send_options_request()); });
    EXPECT_TRUE(SentRequests("OPTIONS").empty());

    // The next one leaves from the ready notification, after the hook that
    // deleted the first client has returned.
    OnLoop([&] {
        DeliverResponse(ResponseTo(first, 200, "peer"));
        EXPECT_EQ(InfoBodies(), Strings{"<one/>"});
    });
    RunForMs(10);
    EXPECT_EQ(InfoBodies(), (Strings{"<one/>", "<two/>"}));
    ASSERT_TRUE(DeliverResponse(ResponseTo(LastSent("INFO"), 500, "peer")));
    RunForMs(10);
    EXPECT_EQ(InfoBodies(), (Strings{"<one/>", "<two/>", "<three/>"}));
    OnLoop([&] {
        EXPECT_TRUE(call->infoQueue.empty());
        EXPECT_EQ(call->Take(), (Strings{"onInfoResponse 200", "onReadyForNewClient",
                                         "onInfoResponse 500", "onReadyForNewClient"}));
    });
}

TEST_F(CallInfoQueueTest, InfoWaitsForTheCurrentClient) {
    Establish();
    OnLoop([&] {
        call->currentClient = std::make_shared<Call::ReinviteClient>(call);
        call->send_info_message(nullptr, false);
    });
    RunForMs(10);
    EXPECT_TRUE(SentRequests("INFO").empty());
    OnLoop([&] { call->deleteClient(call->currentClient.get()); });
    RunForMs(10);
    EXPECT_EQ(SentRequests("INFO").size(), 1u);
}

TEST_F(CallInfoQueueTest, QueueIsDroppedAndReportedWithoutActiveDialog) {
    call = NewOutgoingCall();
    OnLoop([&] {
        call->StartInvite();
        call->send_csta_request("<a/>");
        call->send_csta_request("<b/>");
        call->cancelAndRetireClient();
        call->Take();
    });
    RunForMs(10);
    OnLoop([&] {
        EXPECT_TRUE(call->infoQueue.empty());
        EXPECT_EQ(call->Take(), (Strings{"onReadyForNewClient", "onQueuedInfoDropped <a/>",
                                         "onQueuedInfoDropped <b/>"}));
    });
    EXPECT_TRUE(SentRequests("INFO").empty());
}

// Each request tells the CSeq number of its INFO as that INFO is made: the
// first at once, a queued one when it leaves; one dropped unsent tells
// nothing.
TEST_F(CallInfoQueueTest, EachRequestTellsTheCSeqItLeavesWith) {
    Establish();
    std::vector<long> told;
    const auto tell = [&told](std::uint32_t cseq) { told.push_back(static_cast<long>(cseq)); };
    OnLoop([&] {
        call->send_csta_request("<one/>", tell);
        call->send_csta_request("<two/>", tell);
        EXPECT_EQ(told.size(), 1u);
    });
    std::vector<long> sent = {CSeqNumberOf(*LastSent("INFO"))};
    ASSERT_TRUE(DeliverResponse(ResponseTo(LastSent("INFO"), 200, "peer")));
    RunForMs(10);
    ASSERT_EQ(InfoBodies(), (Strings{"<one/>", "<two/>"}));
    sent.push_back(CSeqNumberOf(*LastSent("INFO")));
    EXPECT_EQ(told, sent);
    EXPECT_GT(sent[1], sent[0]);
    ASSERT_TRUE(DeliverResponse(ResponseTo(LastSent("INFO"), 200, "peer")));
    RunForMs(10);

    told.clear();
    OnLoop([&] {
        call->currentClient = std::make_shared<Call::ReinviteClient>(call);
        call->send_csta_request("<three/>", tell);
        call->activeDialog.reset();
        call->deleteClient(call->currentClient.get());
    });
    RunForMs(10);
    OnLoop([&] {
        EXPECT_TRUE(call->infoQueue.empty());
        EXPECT_EQ(told, std::vector<long>{});
    });
    EXPECT_EQ(SentRequests("INFO").size(), 2u);
}

TEST_F(CallInfoQueueTest, CstaAnswersGoThroughTheActiveDialog) {
    Establish();
    const SipCallContext& context = *call->activeDialog->GetContext();
    std::vector<std::shared_ptr<SipRequest>> infos;
    for (int cseq = 1; cseq <= 3; ++cseq) {
        auto info =
            PeerRequest("INFO", context, cseq, "Content-Type: application/csta+xml\r\n", "<req/>");
        ASSERT_TRUE(DeliverRequest(PeerHop(), info));
        OnLoop([&] {
            call->activeDialog->GetInfoService()->ReplyProvisionalResponse(SipStatusCode(100));
        });
        infos.push_back(info);
    }
    OnLoop([&] {
        call->SendCSTAResponse(infos[0], "");
        call->SendCSTAResponse(infos[1], "<ok/>");
        call->SendCSTAReject(infos[2], 488);
    });
    std::vector<std::shared_ptr<SipResponse>> finals;
    for (const auto& response : SentResponses()) {
        if (response->GetStatus().GetCode() >= 200) {
            finals.push_back(response);
        }
    }
    ASSERT_EQ(finals.size(), 3u);
    EXPECT_EQ(finals[0]->GetStatus().GetCode(), 200);
    EXPECT_FALSE(finals[0]->m_pPayload);
    EXPECT_EQ(finals[1]->GetStatus().GetCode(), 200);
    ASSERT_TRUE(finals[1]->m_pPayload);
    EXPECT_EQ(finals[1]->m_pPayload->GetData(), "<ok/>");
    EXPECT_EQ(HeaderValue(*finals[1], SipHeader::HDR_CONTENT_TYPE), "application/csta+xml");
    EXPECT_EQ(finals[2]->GetStatus().GetCode(), 488);
    EXPECT_FALSE(finals[2]->m_pPayload);

    // Without an active dialog nothing is sent.
    OnLoop([&] {
        call->inactivateDialog();
        call->SendCSTAReject(infos[2], 500);
        EXPECT_FALSE(call->send_options_request());
    });
    EXPECT_EQ(SentResponses().size(), 6u);
}

TEST_F(CallInfoQueueTest, OptionsProbe) {
    Establish();
    OnLoop([&] { EXPECT_TRUE(call->send_options_request()); });
    auto options = LastSent("OPTIONS");
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->m_pPayload);
    ASSERT_TRUE(DeliverResponse(ResponseTo(options, 200, "peer")));
    OnLoop([&] {
        EXPECT_EQ(call->Take(), (Strings{"onOptionsResponse 200", "onReadyForNewClient"}));
    });
}

}  // namespace
}  // namespace zor::sip::test
