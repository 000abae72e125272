// INFO and OPTIONS inside a point call: how each received INFO body is
// answered, the key-frame request this side sends (RFC 5168), and where the
// outcomes of the call's own INFO and OPTIONS requests go.

#include <gtest/gtest.h>

#include "CallFixture.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

// The tests compare a sent INFO body with this text byte for byte, whether it left at once or
// after waiting, so a changed space or line end fails them.
constexpr const char* kIntraframeBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<media_control>\n<vc_primitive>\n"
    "<to_encoder>\n<picture_fast_update>\n</picture_fast_update>\n</to_encoder>\n"
    "</vc_primitive>\n</media_control>\n";

class PointCallInfoTest : public CallFixture {
protected:
    // The open transactions are finished first, while the fixture is still up; the base TearDown()
    // comes last.
    void TearDown() override {
        FinishTransactions();
        CallFixture::TearDown();
    }
};

// One row of the table below. Rows are filled by position, so swapping the two neighbouring bools
// still compiles and silently tests another case.
struct InfoCase {
    const char* name;
    const char* contentType;  // empty: no body
    const char* body;
    bool csta;
    bool tollan;
    int code;  // final answer; 0: none from the call
    // The exact list of recorded "hook" events, in order; an empty list checks that no hook was
    // called.
    Strings hooks;
    // How often infoReceived must be raised. In the table it is 1 exactly where the call answers
    // 200, and 0 for a 415 or a body handed to the endpoint.
    int signals;
};

class PointCallInfoBodyTest : public PointCallInfoTest,
                              public ::testing::WithParamInterface<InfoCase> {};

TEST_P(PointCallInfoBodyTest, AnswersByBody) {
    const InfoCase& c = GetParam();
    endpoint.cstaEnabled = c.csta;
    TestPointCall* call = Established();
    int signals = 0;
    OnLoop([&] {
        // This flag alone separates the two token rows: the same body gets 415 and no signal with
        // it off, and 200 with one signal with it on.
        call->SetTollanDualVideo(c.tollan);
        call->tollanDualVideo = c.tollan;
        call->infoReceived.connect([&](Call::Dialog* dialog) {
            EXPECT_EQ(dialog, call->activeDialog.get());
            ++signals;
        });
    });
    const std::string type = c.contentType;
    // An empty type leaves the Content-Type header out altogether instead of sending it with no
    // value.
    ASSERT_TRUE(DeliverRequest(
        PeerHop(), FromBobWith(call, "INFO", 2,
                               type.empty() ? "" : "Content-Type: " + type + "\r\n", c.body)));
    std::vector<int> expected;
    // A body handed to the endpoint gets a 100 from the call and no final answer yet. In the other
    // rows the final answer is the sole response, with no 100 before it.
    if (c.code == 0) {
        expected = {100};
    } else {
        expected = {c.code};
    }
    EXPECT_EQ(SentCodes(), expected);
    OnLoop([&] { EXPECT_EQ(call->TakeOnly("hook"), c.hooks); });
    EXPECT_EQ(signals, c.signals);
    // This closes the request that is still open in the CSTA row. It comes after the checks, so
    // the 488 is not among the codes compared above.
    if (c.code == 0) {
        // The endpoint answers what it was handed.
        OnLoop([&] { call->SendCSTAReject(call->lastCstaRequest, 488); });
    }
}

// The content type decides the answer and the body decides the key frame: both media_control rows
// get 200, but SendVideoIFrame is called just for the one naming picture_fast_update, whose odd
// capitals show that case is ignored. The row name becomes the test's suffix, so gtest needs it
// unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PointCallInfoBodyTest,
    ::testing::Values(
        InfoCase{"NoBody", "", "", false, false, 200, {}, 1},
        InfoCase{"TextPlain", "text/plain", "hello", false, false, 415, {}, 0},
        InfoCase{"MixedCaseFastUpdate",
                 "application/media_control+xml",
                 "<media_control><vc_primitive><to_encoder><Picture_FAST_update/>"
                 "</to_encoder></vc_primitive></media_control>",
                 false,
                 false,
                 200,
                 {"hook SendVideoIFrame"},
                 1},
        InfoCase{"MediaControlWithoutUpdate",
                 "application/media_control+xml",
                 "<media_control></media_control>",
                 false,
                 false,
                 200,
                 {},
                 1},
        InfoCase{"CstaDisabled", "application/csta+xml", "<x/>", false, false, 415, {}, 0},
        InfoCase{"CstaEnabled",
                 "application/csta+xml",
                 "<x/>",
                 true,
                 false,
                 0,
                 {"hook OnCSTARequest INFO"},
                 0},
        InfoCase{"TokenNotDualVideo",
                 "application/presentation_token_control+xml",
                 "<t/>",
                 false,
                 false,
                 415,
                 {},
                 0},
        InfoCase{"TokenDualVideo",
                 "application/presentation_token_control+xml",
                 "<t/>",
                 false,
                 true,
                 200,
                 {},
                 1},
        InfoCase{"OtherApplication", "application/pidf+xml", "<p/>", false, false, 415, {}, 0}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

TEST_F(PointCallInfoTest, AnInfoAskedForAsTheCallIsEstablishedLeavesAfterTheAck) {
    TestPointCall* call = Outgoing();
    OnLoop([&] {
        // The callback runs while the 200 is still being handled, at the moment the state changes,
        // so the INFO is asked for before the ACK has gone and has to be held back. Matching the
        // prefix also accepts records with text after the state name, such as "acks=1".
        call->onRecord = [call](const std::string& event) {
            if (event.rfind("state ESTABLISHED", 0) == 0) {
                call->send_csta_request("<SystemStatus/>");
            }
        };
        EXPECT_TRUE(call->Invite());
    });
    lastInvite = LastSent("INVITE");
    ASSERT_TRUE(DeliverResponse(Reply(lastInvite, 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))));
    Strings methods;
    for (const auto& request : SentRequests("")) {
        methods.push_back(request->GetMethod().GetToken());
    }
    // RFC 3261 13.2.2.4: the 2xx is acknowledged before the dialog is used.
    EXPECT_EQ(methods, (Strings{"INVITE", "ACK", "INFO"}));
    // Cleared so that a state recorded later, for instance during tear-down, cannot ask for
    // another INFO.
    OnLoop([&] { call->onRecord = nullptr; });
}

// The answer comes in two steps. The call sends 100 and the request is kept in lastCstaRequest;
// SendCSTAResponse() on that request then sends the 200 with the endpoint's own body. SentCodes()
// keeps growing, hence {100} and later {100, 200}.
TEST_F(PointCallInfoTest, CstaInfoIsAnsweredLaterByTheEndpoint) {
    endpoint.cstaEnabled = true;
    TestPointCall* call = Established();
    ASSERT_TRUE(DeliverRequest(
        PeerHop(), FromBobWith(call, "INFO", 2, "Content-Type: application/csta+xml\r\n", "<x/>")));
    EXPECT_EQ(SentCodes(), (std::vector<int>{100}));
    OnLoop([&] {
        ASSERT_TRUE(call->lastCstaRequest);
        call->SendCSTAResponse(call->lastCstaRequest, "<ok/>");
    });
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 200}));
    EXPECT_EQ(Body(LastResponse(200)), "<ok/>");
}

// Removing a receiver while the signal is being raised must not skip the one after it. The first
// INFO reaches both receivers and the second INFO just the remaining one, which gives first,
// second, second.
TEST_F(PointCallInfoTest, SignalReceiverMayDisconnectItself) {
    TestPointCall* call = Established();
    Strings seen;
    // Declared outside the lambda and captured by reference, because connect() returns the id only
    // after the lambda has been made.
    std::uint64_t first = 0;
    OnLoop([&] {
        first = call->infoReceived.connect([&](Call::Dialog*) {
            seen.push_back("first");
            call->infoReceived.disconnect(first);
        });
        call->infoReceived.connect([&](Call::Dialog*) { seen.push_back("second"); });
    });
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call, "INFO", 2, "", "")));
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call, "INFO", 3, "", "")));
    EXPECT_EQ(seen, (Strings{"first", "second", "second"}));
    EXPECT_EQ(SentCodes(), (std::vector<int>{200, 200}));
}

TEST_F(PointCallInfoTest, InfoOnARetiredDialogIsOnlyOfferedToTheSignal) {
    TestPointCall* call = Established();
    // Built while the dialog is still active, so that the request belongs to the dialog about to
    // be retired.
    auto info = FromBobWith(call, "INFO", 2, "", "");
    Call::Dialog* retired = OnLoop([&] {
        // The pointer is taken before inactivateDialog(), after which activeDialog no longer leads
        // to this dialog. It serves for comparison and is not dereferenced.
        Call::Dialog* dialog = call->activeDialog.get();
        call->inactivateDialog();
        return dialog;
    });
    Call::Dialog* seen = nullptr;
    OnLoop([&] { call->infoReceived.connect([&](Call::Dialog* dialog) { seen = dialog; }); });
    ASSERT_TRUE(DeliverRequest(PeerHop(), info));
    EXPECT_EQ(seen, retired);
    EXPECT_EQ(SentCodes(), std::vector<int>{});
}

// OPTIONS does not refresh the remote target (RFC 3261), so the remote request URL must read the
// same after three of them as before.
TEST_F(PointCallInfoTest, OptionsIsAnsweredInAnyStateAndLeavesTheDialogAlone) {
    TestPointCall* call = Established();
    const std::string before = OnLoop(
        [&] { return call->activeDialog->GetContext()->remote.GetRequestURL()->ToString(); });
    for (KDCallState s : {ESTABLISHED, MODE_OFFERING, TRANSFER_OFFERED}) {
        // The state is forced without any signalling. The CSeq 2 + s must rise from one request to
        // the next, as a dialog refuses a lower number, so the states have to be listed in rising
        // enum order.
        OnLoop([&] { call->internalSetState(s); });
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call, "OPTIONS", 2 + s, "", "")));
    }
    EXPECT_EQ(SentCodes(), (std::vector<int>{200, 200, 200}));
    OnLoop([&] {
        EXPECT_EQ(call->activeDialog->GetContext()->remote.GetRequestURL()->ToString(), before);
    });
}

TEST_F(PointCallInfoTest, IntraframeRequestSendsTheMediaControlBody) {
    TestPointCall* call = Established();
    OnLoop([&] {
        call->RequestFullIntraframeRefresh();
        // Nothing else is under way, so the INFO leaves at once: the waiting flag stays clear and
        // currentClient holds the INFO's client.
        EXPECT_FALSE(call->pendingIntraframeRequest);
        EXPECT_TRUE(call->currentClient);
    });
    auto info = LastSent("INFO");
    ASSERT_TRUE(info);
    EXPECT_EQ(Body(info), kIntraframeBody);
    EXPECT_EQ(Body(info).size(), 176U);
    EXPECT_EQ(info->m_pPayload->GetMediaType().m_nSubType, SipMediaType::SUBTYPE_MEDIA_CONTROL_XML);
    // Unanswered, it gives up after the short time-out.
    int failures = 0;
    OnLoop([&] { call->infoFailed.connect([&](Call::InfoClient*) { ++failures; }); });
    // A non-INVITE transaction waits 32 s by default (64 times T1 of 500 ms), so a failure within
    // 1.5 s must come from a shorter limit on this request.
    RunForMs(1500);
    EXPECT_EQ(failures, 1);
    OnLoop([&] { EXPECT_FALSE(call->currentClient); });
}

TEST_F(PointCallInfoTest, IntraframeRequestsWhileBusyWaitAndAreDroppedWithoutADialog) {
    TestPointCall* call = Established();
    OnLoop([&] {
        // The hold's re-INVITE is left unanswered, which keeps the call busy for both requests
        // below.
        EXPECT_TRUE(call->Hold(MODE_OFFERING));
        call->RequestFullIntraframeRefresh();
        call->RequestFullIntraframeRefresh();
        EXPECT_TRUE(call->pendingIntraframeRequest);
    });
    EXPECT_EQ(Sent("INFO"), 0U);

    // Without an established dialog nothing is sent and nothing waits.
    TestPointCall* idle = OnLoop([&] { return MakeOutgoing("idle-1"); });
    OnLoop([&] {
        idle->RequestFullIntraframeRefresh();
        EXPECT_FALSE(idle->pendingIntraframeRequest);
        // The flag is set by hand, since the request above refuses to set it without a dialog.
        // DoRequestFullIntraframeRefresh() must then drop the request, not leave it waiting.
        idle->pendingIntraframeRequest = true;
        idle->DoRequestFullIntraframeRefresh();
        EXPECT_FALSE(idle->pendingIntraframeRequest);
        EXPECT_FALSE(idle->currentClient);
    });
    EXPECT_EQ(Sent("INFO"), 0U);
}

// Three things queue up here: the hold in progress, a re-INVITE and a key-frame request made
// twice. Each answer releases the next one, and the two key-frame requests share one flag, so a
// single INFO goes out.
TEST_F(PointCallInfoTest, WaitingIntraframeRequestGoesOutOnceAfterTheOtherDeferredWork) {
    TestPointCall* call = Established();
    OnLoop([&] {
        EXPECT_TRUE(call->Hold(MODE_OFFERING));
        call->Reinvite();
        call->RequestFullIntraframeRefresh();
        call->RequestFullIntraframeRefresh();
    });
    // Counted with the hold's INVITE already sent, so invites + 1 below means the waiting
    // re-INVITE and nothing more.
    const std::size_t invites = Sent("INVITE");
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    RunForMs(100, 10);
    // The waiting re-INVITE goes first; the INFO waits for it as well.
    EXPECT_EQ(Sent("INVITE"), invites + 1);
    EXPECT_EQ(Sent("INFO"), 0U);
    OnLoop([&] { EXPECT_TRUE(call->pendingIntraframeRequest); });
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    RunForMs(100, 10);
    ASSERT_EQ(Sent("INFO"), 1U);
    EXPECT_EQ(Body(LastSent("INFO")), kIntraframeBody);
    OnLoop([&] { EXPECT_FALSE(call->pendingIntraframeRequest); });
    AnswerLast("INFO", 200);
    RunForMs(100, 10);
    // Completing the INFO must not send a second one for the repeated request.
    EXPECT_EQ(Sent("INFO"), 1U);
}

// A refusal such as 403 still counts as a response and reaches OnCSTAResponse; a request that gets
// no answer ends in OnCSTAResponseFailed instead.
TEST_F(PointCallInfoTest, CstaOutcomesReachTheEndpointAfterTheSignal) {
    endpoint.cstaEnabled = true;
    TestPointCall* call = Established();
    Strings order;
    OnLoop([&] {
        call->infoResponseReceived.connect(
            [&](Call::InfoClient* client, const std::shared_ptr<SipResponse>& response) {
                // Raised while the client is still the call's.
                order.push_back("signal " + std::to_string(response->GetStatus().GetCode()) +
                                (call->currentClient.get() == client ? " current" : ""));
            });
        call->send_csta_request("<MakeCall/>");
    });
    auto sent = LastSent("INFO");
    AnswerLast("INFO", 403);
    OnLoop([&] {
        EXPECT_EQ(order, Strings{"signal 403 current"});
        EXPECT_EQ(call->TakeOnly("hook"), Strings{"hook OnCSTAResponse INFO 403"});
        EXPECT_EQ(call->lastCstaRequest, sent);
        // A CSTA OPTIONS request, unanswered.
        auto client = std::make_shared<Call::OptionsClient>(call, call->activeDialog.get());
        // The client is built by hand here, so the test must make it the call's current one itself
        // before sending.
        call->currentClient = client;
        client->Options(
            std::make_shared<
                SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_CSTA_XML>>(
                "<GetCSTAFeatures/>"));
    });
    // Longer than the 32 s after which an unanswered non-INVITE transaction ends by default.
    RunForMs(40000);
    OnLoop([&] {
        EXPECT_EQ(call->TakeOnly("hook"), Strings{"hook OnCSTAResponseFailed OPTIONS"});
        EXPECT_FALSE(call->currentClient);
    });
}

TEST_F(PointCallInfoTest, NonCstaOutcomesOnlyRaiseTheSignals) {
    TestPointCall* call = Established();
    int responses = 0;
    OnLoop([&] {
        call->infoResponseReceived.connect(
            [&](Call::InfoClient*, const std::shared_ptr<SipResponse>&) { ++responses; });
        call->send_info_message(
            std::make_shared<
                SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_CSTA_XML>>(
                "<x/>"),
            false);
    });
    AnswerLast("INFO", 200);
    // CSTA disabled: the body alone does not reach the endpoint.
    OnLoop([&] { EXPECT_EQ(call->TakeOnly("hook"), Strings{}); });
    EXPECT_EQ(responses, 1);
}

}  // namespace
}  // namespace zor::sip::test
