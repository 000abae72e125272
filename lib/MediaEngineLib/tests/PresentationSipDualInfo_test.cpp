// The SIP dual-video token control on a point call over the fake SIP core:
// its INFO bodies on the wire, the outcomes of its own INFO requests and the
// token INFO requests of the peer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "PresentationRecorders.h"
#include "presentation/SipDualTokenControl.h"

using presentation::SipDualTokenControl;
using presentation::token_body;
using presentation::TokenMessage;
using Strings = std::vector<std::string>;

namespace {

// A whole header line with its CRLF, because it is handed to FromBobWith as header text.
constexpr const char* kTokenType = "Content-Type: application/presentation_token_control+xml\r\n";

using RecordingListener = zor::mediaengine::test::RecordingTokenListener;

class PresentationSipDualInfoTest : public zor::sip::test::CallFixture {
protected:
    // The listener is set before Start, so no report can come while there is nobody to take it.
    // Calls into the control go through OnLoop, here and in the tests.
    void SetUp() override {
        CallFixture::SetUp();
        call = Established();
        OnLoop([&] {
            // The call's setting and the test call's own field are switched together, here and in
            // the test where the call refuses tokens.
            call->SetTollanDualVideo(true);
            call->tollanDualVideo = true;
            token = std::make_shared<SipDualTokenControl>(call);
            token->SetTokenControlListener(&listener);
            token->Start();
        });
    }
    // Resetting the pointer alone would not free a started control, since the call keeps it alive,
    // so Stop comes first. The null check covers tests that have already given up their pointer.
    void TearDown() override {
        OnLoop([&] {
            if (token) {
                token->SetTokenControlListener(nullptr);
                token->Stop();
                token.reset();
            }
        });
        FinishTransactions();
        CallFixture::TearDown();
    }

    // Sends one token message from the loop.
    void Send(TokenMessage message) {
        OnLoop([&] {
            switch (message) {
                case TokenMessage::Request:
                    token->SendRequestTokenControl();
                    break;
                case TokenMessage::Release:
                    token->SendReleaseTokenControl();
                    break;
                case TokenMessage::Grant:
                    token->SendGrantTokenControl();
                    break;
                case TokenMessage::Reject:
                    token->SendRejectTokenControl();
                    break;
                case TokenMessage::Owner:
                    token->SendOwnerTokenControl();
                    break;
                case TokenMessage::None:
                    break;
            }
        });
    }
    // Takes the reports out by swapping, so each call returns only what arrived since the last
    // one. The table loops rely on this to keep rows apart.
    Strings Got() {
        return OnLoop([&] {
            Strings got;
            got.swap(listener.got);
            return got;
        });
    }

    zor::sip::test::TestPointCall* call = nullptr;
    std::shared_ptr<SipDualTokenControl> token;
    // The control is given this object's address, so it has to be unhooked or stopped before the
    // fixture goes away.
    RecordingListener listener;
};

TEST_F(PresentationSipDualInfoTest, BodiesOnTheWire) {
    const TokenMessage messages[] = {TokenMessage::Request, TokenMessage::Release,
                                     TokenMessage::Grant, TokenMessage::Reject,
                                     TokenMessage::Owner};
    for (TokenMessage m : messages) {
        SCOPED_TRACE(presentation::to_string(m));
        // INFOs of earlier rounds stay counted, so each round compares with its own starting
        // count.
        const std::size_t before = Sent("INFO");
        Send(m);
        ASSERT_EQ(Sent("INFO"), before + 1);
        auto info = LastSent("INFO");
        ASSERT_TRUE(info->m_pPayload);
        EXPECT_EQ(info->m_pPayload->GetMediaType().ToString(),
                  "application/presentation_token_control+xml");
        EXPECT_EQ(Body(info), std::string(token_body(m)));
        // A token INFO waits while another is unanswered; without this answer the next round's
        // message would not go out and its count would not rise.
        AnswerLast("INFO", 200);
    }
}

struct OutcomeCase {
    const char* name;
    TokenMessage sent;
    int code;  // 0: no answer, the transaction times out
    Strings reports;
};

TEST_F(PresentationSipDualInfoTest, OutcomesOfOurRequests) {
    // Any 2xx tried counts as success, 202 and 299 included. On failure the message decides: a
    // request reports "rejected", a grant reports "release", a reject or owner reports nothing. A
    // release reports "released" either way.
    const std::vector<OutcomeCase> cases = {
        {"request 200", TokenMessage::Request, 200, {}},
        {"request 202 is a success", TokenMessage::Request, 202, {}},
        {"request 403", TokenMessage::Request, 403, {"rejected"}},
        {"request timed out", TokenMessage::Request, 0, {"rejected"}},
        {"release 200", TokenMessage::Release, 200, {"released"}},
        {"release 500", TokenMessage::Release, 500, {"released"}},
        {"grant 200", TokenMessage::Grant, 200, {}},
        {"grant 488", TokenMessage::Grant, 488, {"release"}},
        {"reject 200", TokenMessage::Reject, 200, {}},
        {"reject 481", TokenMessage::Reject, 481, {}},
        {"owner 200", TokenMessage::Owner, 200, {"ownerResponse"}},
        {"owner 299", TokenMessage::Owner, 299, {"ownerResponse"}},
        {"owner 404", TokenMessage::Owner, 404, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Send(c.sent);
        // The sent message is remembered until its outcome arrives, then falls back to None, even
        // for outcomes that report nothing.
        EXPECT_EQ(OnLoop([&] { return token->GetLastSentMessage(); }), c.sent);
        if (c.code == 0) {
            // With SIP's default T1 of 500 ms, a request other than INVITE gives up after 64 * T1
            // = 32 s, so 40 s lies past the timeout.
            RunForMs(40000);
        } else {
            AnswerLast("INFO", c.code);
        }
        EXPECT_EQ(Got(), c.reports);
        EXPECT_EQ(OnLoop([&] { return token->GetLastSentMessage(); }), TokenMessage::None);
    }
}

TEST_F(PresentationSipDualInfoTest, EachOutcomeIsReadAgainstItsOwnRequest) {
    // The owner message waits behind the request's INFO.
    Send(TokenMessage::Request);
    Send(TokenMessage::Owner);
    ASSERT_EQ(Sent("INFO"), 1u);
    AnswerLast("INFO", 403);
    // Owner was the last message sent when the 403 came. Read against Owner, a failure would
    // report nothing, so "rejected" shows that the answer was matched to the request it belongs
    // to.
    EXPECT_EQ(Got(), Strings{"rejected"});
    ASSERT_EQ(Sent("INFO"), 2u);
    EXPECT_EQ(Body(LastSent("INFO")), std::string(token_body(TokenMessage::Owner)));
    AnswerLast("INFO", 200);
    EXPECT_EQ(Got(), Strings{"ownerResponse"});
}

TEST_F(PresentationSipDualInfoTest, OtherInfoOutcomesAreNotOurs) {
    // A key-frame request goes first; our request waits behind it.
    OnLoop([&] { call->RequestFullIntraframeRefresh(); });
    Send(TokenMessage::Request);
    ASSERT_EQ(Sent("INFO"), 1u);
    AnswerLast("INFO", 500);
    // The 500 answers the key-frame INFO. Taken for the token request, it would have reported
    // "rejected" and cleared the remembered message, which the next check still finds.
    EXPECT_EQ(Got(), Strings{});
    EXPECT_EQ(OnLoop([&] { return token->GetLastSentMessage(); }), TokenMessage::Request);
    ASSERT_EQ(Sent("INFO"), 2u);
    EXPECT_EQ(Body(LastSent("INFO")), std::string(token_body(TokenMessage::Request)));
    AnswerLast("INFO", 200);
    EXPECT_EQ(OnLoop([&] { return token->GetLastSentMessage(); }), TokenMessage::None);
}

struct IncomingCase {
    const char* name;
    const char* body;
    Strings reports;
};

TEST_F(PresentationSipDualInfoTest, PeerTokenInfos) {
    // Element names match in either case. A release wins over an accepted response in the same
    // body, and the status attribute separates granted from rejected. Plain text that merely
    // contains an element's name reports nothing.
    const std::vector<IncomingCase> cases = {
        {"request", "", {"request"}},  // empty: our own body for the message
        {"capitals", "<MEDIA_CONTROL><PRES_TOKEN_REQUEST/></MEDIA_CONTROL>", {"request"}},
        {"release first",
         "<media_control><pres_token_release/><pres_token_response>"
         "<accepted status=\"true\"/></pres_token_response></media_control>",
         {"release"}},
        {"grant",
         "<media_control><pres_token_response><accepted status=\"true\"/>"
         "</pres_token_response></media_control>",
         {"granted"}},
        {"reject",
         "<media_control><pres_token_response><accepted status=\"false\"/>"
         "</pres_token_response></media_control>",
         {"rejected"}},
        {"owner", "<media_control><pres_token_owner/></media_control>", {"owner"}},
        {"nothing known", "<media_control><other/></media_control>", {}},
        {"not xml", "pres_token_request", {}},
    };
    // Each new request in a dialog needs a higher CSeq than the one before, so the eight rows use
    // 2 to 9.
    int cseq = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body =
            *c.body ? std::string(c.body) : std::string(token_body(TokenMessage::Request));
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call, "INFO", cseq++, kTokenType, body)));
        // Bodies that lead to no report are answered 200 as well, so the code alone does not tell
        // whether a token was recognised.
        EXPECT_EQ(SentCodes().back(), 200);
        EXPECT_EQ(Got(), c.reports);
    }
}

TEST_F(PresentationSipDualInfoTest, RefusedByTheCallWhenItTakesNoTokens) {
    OnLoop([&] {
        call->SetTollanDualVideo(false);
        call->tollanDualVideo = false;
    });
    ASSERT_TRUE(DeliverRequest(
        PeerHop(),
        FromBobWith(call, "INFO", 2, kTokenType, std::string(token_body(TokenMessage::Request)))));
    EXPECT_EQ(SentCodes().back(), 415);
    // The control is still started and its listener still set, so the empty list shows that the
    // refused INFO never led to a report.
    EXPECT_EQ(Got(), Strings{});
}

TEST_F(PresentationSipDualInfoTest, StopDisconnectsAndReleasesTheControl) {
    std::weak_ptr<SipDualTokenControl> weak = token;
    OnLoop([&] {
        token->Stop();
        token.reset();
    });
    // Expiry shows that Stop dropped the call's hold on the control, since the test's own pointer
    // was the only other one.
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(DeliverRequest(
        PeerHop(),
        FromBobWith(call, "INFO", 2, kTokenType, std::string(token_body(TokenMessage::Request)))));
    // The call still takes tokens and answers 200; there is just no control left to report them.
    EXPECT_EQ(SentCodes().back(), 200);
    EXPECT_EQ(Got(), Strings{});
}

TEST_F(PresentationSipDualInfoTest, WhileStartedTheCallKeepsItAlive) {
    std::weak_ptr<SipDualTokenControl> weak = token;
    // From here TearDown finds a null token and skips its cleanup, so this test must unhook the
    // listener and stop the control itself.
    OnLoop([&] { token.reset(); });
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(DeliverRequest(
        PeerHop(),
        FromBobWith(call, "INFO", 2, kTokenType, std::string(token_body(TokenMessage::Owner)))));
    EXPECT_EQ(Got(), Strings{"owner"});
    OnLoop([&] {
        // The locked pointer keeps the control alive while Stop drops the call's hold. It is then
        // the last owner, and the control goes when the lambda returns, which is why expiry is
        // checked afterwards.
        auto again = weak.lock();
        again->SetTokenControlListener(nullptr);
        again->Stop();
    });
    EXPECT_TRUE(weak.expired());
}

}  // namespace
