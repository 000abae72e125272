// The SIP dual-video token control on a real point call through the real SIP
// core on loopback, against SIPp calling this side: our token INFO bodies as
// SIPp received them, byte for byte, and SIPp's token INFO requests answered
// 200 (and reported), 415 when the call takes no tokens, 400 in the early
// dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeEndpointInfo.h"
#include "PointCallPeerFixture.h"
#include "PresentationRecorders.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "TestPointCall.h"
#include "UaFixture.h"
#include "presentation/SipDualTokenControl.h"
#include "presentation/SipDualTokenMessages.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"

namespace {

using namespace std::chrono_literals;
using presentation::SipDualTokenControl;
using presentation::token_body;
using presentation::TokenMessage;
using zor::sip::test::Answer;
using zor::sip::test::InDialog;
using zor::sip::test::InviteMessage;
using zor::sip::test::SippOptions;
using zor::sip::test::SippPeer;
using zor::sip::test::TestPointCall;
using Strings = std::vector<std::string>;

constexpr char kTokenType[] = "Content-Type: application/presentation_token_control+xml\n";

using RecordingListener = zor::mediaengine::test::RecordingTokenListener;

// One call of the peer with the token control the endpoint gives it.
struct TokenCall {
    std::unique_ptr<TestPointCall> call;
    std::shared_ptr<SipDualTokenControl> token;
    RecordingListener listener;
    std::vector<int> infoAnswers;  // final codes of our own INFO requests
};

// The endpoint's INVITE service: each INVITE makes a point call whose token
// control is started before the call answers or sees any INFO.
class TokenCallInviteService : public zor::sip::SipInviteService {
public:
    TokenCallInviteService(zor::sip::SipStandaloneServer& server,
                           const zor::sip::IEndpointInfo* endpoint)
        : SipInviteService(server), m_endpoint(endpoint) {}

    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(200);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        auto entry = std::make_unique<TokenCall>();
        entry->call = std::make_unique<TestPointCall>(*this, m_endpoint, zor::sip::SIP_STANDARD);
        entry->call->autoAnswer = autoAnswer;
        if (!callTakesTokens) {
            entry->call->SetTollanDualVideo(false);
        }
        TokenCall* raw = entry.get();
        raw->call->infoResponseReceived.connect(
            [raw](zor::sip::Call::InfoClient*, const std::shared_ptr<SipResponse>& response) {
                raw->infoAnswers.push_back(response ? response->GetStatus().GetCode() : 0);
            });
        raw->token = std::make_shared<SipDualTokenControl>(raw->call.get());
        raw->token->SetTokenControlListener(&raw->listener);
        raw->token->Start();
        calls.push_back(std::move(entry));
        return raw->call->getInviteRequestAcceptorPtr();
    }

    // Stops every token control, then lets the calls go.
    void Clear() {
        for (auto& entry : calls) {
            entry->token->SetTokenControlListener(nullptr);
            entry->token->Stop();
            entry->token.reset();
        }
        calls.clear();
    }

    bool autoAnswer = true;
    bool callTakesTokens = true;
    std::vector<std::unique_ptr<TokenCall>> calls;

private:
    const zor::sip::IEndpointInfo* m_endpoint;
};

// The messages SIPp received, as the bytes it traced: each entry of its
// -trace_msg file is headed "... message received [N] bytes :" and a blank
// line, then the N bytes.
Strings ReceivedMessages(const std::string& tracePath) {
    const std::string trace = zor::test::ReadWholeFile(tracePath);
    Strings messages;
    const std::string marker = "message received [";
    for (std::size_t at = trace.find(marker); at != std::string::npos;
         at = trace.find(marker, at + 1)) {
        const std::size_t sizeAt = at + marker.size();
        const std::size_t size = std::stoul(trace.substr(sizeAt, trace.find(']', sizeAt) - sizeAt));
        const std::size_t start = trace.find("\n\n", sizeAt);
        if (start == std::string::npos || start + 2 + size > trace.size()) {
            break;
        }
        messages.push_back(trace.substr(start + 2, size));
    }
    return messages;
}

// The value of the first header `name` (with its colon) of a message.
std::string HeaderValue(const std::string& message, const std::string& name) {
    const std::size_t at = message.find("\r\n" + name);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t value = at + 2 + name.size();
    while (value < message.size() && message[value] == ' ') {
        ++value;
    }
    return message.substr(value, message.find("\r\n", value) - value);
}

std::string Body(const std::string& message) {
    const std::size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : message.substr(at + 4);
}

std::string Invite() {
    return InviteMessage() +
           "  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"180\"/>\n";
}

std::string EstablishedByThePeer() {
    return Invite() + "  <recv response=\"200\" rrs=\"true\"/>\n" + InDialog("ACK", 1);
}

// The token INFO of the peer in the dialog, and the answer it expects. SIPp
// drops the leading TABs of each line: the peer's body is ours without them.
std::string PeerTokenInfo(int cseq, TokenMessage message, int expected) {
    const std::string info =
        message == TokenMessage::None
            ? InDialog("INFO", cseq)
            : InDialog("INFO", cseq, kTokenType, std::string(token_body(message)));
    return info + "  <recv response=\"" + std::to_string(expected) + "\"/>\n";
}

std::string Bye(int cseq) {
    return InDialog("BYE", cseq) + "  <recv response=\"200\"/>\n";
}

class PresentationSipDualRealPeer : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        // Calls of this endpoint take token messages unless a case says not.
        m_endpoint.tollanDualVideo = true;
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options, [](SipCore& core) {
            // 64 * T1 becomes 3.2 s.
            core.m_defaultTimeout.T1 = 50;
            core.m_defaultTimeout.InviteCompletedTimeout = 1000;
        }));
        OnLoop([&] {
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_endpoint, zor::sip::test::MakeContact("sip:alice@" + Me()), false);
            m_server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@" + Me()));
            // Owned by the server.
            m_service = new TokenCallInviteService(*m_server, &m_endpoint);
        });
    }
    void TearDown() override {
        OnLoop([&] {
            if (m_service != nullptr) {
                m_service->Clear();
            }
            m_server.reset();
        });
        SipCorePeerFixture::TearDown();
    }

    // SIPp calling this side with the scenario `body`, its files named `name`.
    std::unique_ptr<SippPeer> StartPeer(const std::string& name, const std::string& body) {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = name;
        options.scenario = zor::sip::test::SippScenario(body, name);
        options.target = Me();
        return std::make_unique<SippPeer>(std::move(options));
    }

    TokenCall* Last() { return m_service->calls.empty() ? nullptr : m_service->calls.back().get(); }
    bool WaitForState(std::size_t calls, zor::sip::KDCallState state) {
        return WaitFor(
            [&] { return m_service->calls.size() == calls && Last()->call->state == state; });
    }

    zor::sip::test::FakeEndpointInfo m_endpoint;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
    TokenCallInviteService* m_service = nullptr;
};

struct SentCase {
    TokenMessage message;
    std::size_t length;
};

TEST_F(PresentationSipDualRealPeer, OurTokenInfosReachThePeerByteExact) {
    const std::vector<SentCase> cases = {
        {TokenMessage::Request, 217}, {TokenMessage::Release, 217}, {TokenMessage::Grant, 249},
        {TokenMessage::Reject, 250},  {TokenMessage::Owner, 213},
    };
    std::string body = EstablishedByThePeer();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        body += "  <recv request=\"INFO\" timeout=\"10000\"/>\n" + Answer("200 OK");
    }
    body += Bye(2);
    auto peer = StartPeer("sent", body);
    ASSERT_TRUE(peer->Started());
    ASSERT_TRUE(WaitForState(1, zor::sip::ESTABLISHED)) << peer->Failure();
    // Back to back: each waits behind the INFO transaction before it.
    OnLoop([&] {
        SipDualTokenControl& token = *Last()->token;
        token.SendRequestTokenControl();
        token.SendReleaseTokenControl();
        token.SendGrantTokenControl();
        token.SendRejectTokenControl();
        token.SendOwnerTokenControl();
    });
    ASSERT_EQ(peer->Wait(30s), 0) << peer->Failure();
    ASSERT_TRUE(WaitForState(1, zor::sip::FINISHED));

    // One per CSeq: a resend of ours on a loaded machine is traced again.
    Strings infos;
    Strings cseqs;
    for (const std::string& message : ReceivedMessages(peer->TracePath())) {
        const std::string cseq = HeaderValue(message, "CSeq:");
        if (message.rfind("INFO ", 0) == 0 &&
            std::find(cseqs.begin(), cseqs.end(), cseq) == cseqs.end()) {
            cseqs.push_back(cseq);
            infos.push_back(message);
        }
    }
    ASSERT_EQ(infos.size(), cases.size()) << peer->Failure();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SentCase& c = cases[i];
        SCOPED_TRACE(presentation::to_string(c.message));
        EXPECT_EQ(HeaderValue(infos[i], "Content-Type:"),
                  "application/presentation_token_control+xml");
        EXPECT_EQ(HeaderValue(infos[i], "Content-Length:"), std::to_string(c.length));
        const std::string got = Body(infos[i]);
        EXPECT_EQ(got, std::string(token_body(c.message)));
        EXPECT_EQ(got.size(), c.length);
        EXPECT_EQ(got.find('\r'), std::string::npos);
        EXPECT_NE(got.find("\n\t\t\t<"), std::string::npos);
        EXPECT_EQ(got.back(), '>');
    }
    OnLoop([&] {
        TokenCall& entry = *Last();
        EXPECT_EQ(entry.infoAnswers, (std::vector<int>{200, 200, 200, 200, 200}));
        // Answered 200: the release and the owner announcement are reported,
        // nothing is taken as rejected, and no outcome is outstanding.
        EXPECT_EQ(entry.listener.got, (Strings{"released", "ownerResponse"}));
        EXPECT_EQ(entry.token->GetLastSentMessage(), TokenMessage::None);
    });
}

struct PeerInfoCase {
    const char* name;
    bool callTakesTokens;
    TokenMessage message;
    int code;
    Strings reports;
};

TEST_F(PresentationSipDualRealPeer, PeerTokenInfosInTheDialog) {
    const std::vector<PeerInfoCase> cases = {
        {"request", true, TokenMessage::Request, 200, {"request"}},
        {"release", true, TokenMessage::Release, 200, {"release"}},
        {"grant", true, TokenMessage::Grant, 200, {"granted"}},
        {"reject", true, TokenMessage::Reject, 200, {"rejected"}},
        {"owner", true, TokenMessage::Owner, 200, {"owner"}},
        {"call takes no tokens", false, TokenMessage::Request, 415, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PeerInfoCase& c = cases[i];
        SCOPED_TRACE(c.name);
        OnLoop([&] { m_service->callTakesTokens = c.callTakesTokens; });
        auto peer =
            StartPeer("peer" + std::to_string(i),
                      EstablishedByThePeer() + PeerTokenInfo(2, c.message, c.code) + Bye(3));
        ASSERT_TRUE(peer->Started());
        ASSERT_EQ(peer->Wait(30s), 0) << peer->Failure();
        ASSERT_TRUE(WaitForState(i + 1, zor::sip::FINISHED));
        OnLoop([&] {
            TokenCall& entry = *Last();
            EXPECT_EQ(entry.listener.got, c.reports);
            EXPECT_EQ(entry.call->IsTollanDualVideo(), c.callTakesTokens);
        });
    }
}

struct EarlyCase {
    const char* name;
    bool callTakesTokens;
    TokenMessage message;  // None: an INFO without a body
    int code;
};

// The peer's token INFO while our answer is only ringing, then its CANCEL.
TEST_F(PresentationSipDualRealPeer, PeerTokenInfosInTheEarlyDialog) {
    const std::vector<EarlyCase> cases = {
        {"dialog not up yet", true, TokenMessage::Request, 400},
        {"call takes no tokens", false, TokenMessage::Request, 415},
        // The 400 is the token rule: other INFO requests are taken there.
        {"no body", true, TokenMessage::None, 200},
    };
    m_service->autoAnswer = false;
    // The INVITE's branch, for the CANCEL and the ACK of the 487.
    const std::string via = "Via: SIP/2.0/[transport] [local_ip]:[local_port];[$branch]\n";
    const std::string cancel = R"(  <send><![CDATA[
CANCEL sip:alice@127.0.0.1:[remote_port] SIP/2.0
)" + via + R"(From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
  <recv response="180" optional="true"/>
  <recv response="487"/>
  <send><![CDATA[
ACK sip:alice@127.0.0.1:[remote_port] SIP/2.0
)" + via + R"(From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const EarlyCase& c = cases[i];
        SCOPED_TRACE(c.name);
        OnLoop([&] { m_service->callTakesTokens = c.callTakesTokens; });
        const std::string body = InviteMessage() +
                                 "  <recv response=\"100\" optional=\"true\"/>\n"
                                 "  <recv response=\"180\" rrs=\"true\">\n"
                                 "    <action>\n"
                                 "      <ereg regexp=\"branch=[^;[:space:]]+\" search_in=\"hdr\" "
                                 "header=\"Via:\" check_it=\"true\" assign_to=\"branch\"/>\n"
                                 "    </action>\n"
                                 "  </recv>\n" +
                                 PeerTokenInfo(2, c.message, c.code) + cancel;
        auto peer = StartPeer("early" + std::to_string(i), body);
        ASSERT_TRUE(peer->Started());
        ASSERT_EQ(peer->Wait(30s), 0) << peer->Failure();
        ASSERT_TRUE(WaitForState(i + 1, zor::sip::FINISHED));
        OnLoop([&] { EXPECT_EQ(Last()->listener.got, Strings{}); });
    }
}

}  // namespace
