#pragma once

// What the stream and session tests of the endpoint call share: a call that
// keeps the endpoint call's own session steps, an endpoint that makes such
// calls, an INVITE service for incoming ones, and a fixture with the socket
// thread pool, a media relay giving IPv4 media and a scripted hardware
// handler.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "EndpointCallTestCalls.h"
#include "ScriptedSessions.h"
#include "TestMediaRelays.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/CallNetworkIODispatcherPool.h"
#include "support/TestEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/net/HostUtils.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"

namespace endpoint::test {

// The test call with the endpoint call's session steps in place of the
// test call's empty ones.
class MediaCall : public TestCall {
public:
    using TestCall::TestCall;

    PayloadPtr createHeldSession(bool held) override {
        return EndpointCall::createHeldSession(held);
    }
    PayloadPtr createActiveSession(bool offer) override {
        return EndpointCall::createActiveSession(offer);
    }
    PayloadPtr resumeActiveSession() override { return EndpointCall::resumeActiveSession(); }
    PayloadPtr createEmptySession() override { return EndpointCall::createEmptySession(); }
    bool isHeldSession(const PayloadPtr& payload, bool offer) const override {
        return EndpointCall::isHeldSession(payload, offer);
    }
    bool isActiveSession(const PayloadPtr& payload) const override {
        return EndpointCall::isActiveSession(payload);
    }
    bool hasEmptySDP(const PayloadPtr& payload) const override {
        return EndpointCall::hasEmptySDP(payload);
    }
    bool readyForActiveState() override { return EndpointCall::readyForActiveState(); }
    bool prepareActiveState(PrepareActiveStateReason reason, bool offer) override {
        return EndpointCall::prepareActiveState(reason, offer);
    }
    bool updateActiveState(UpdateActiveStateReason reason, const PayloadPtr& remote,
                           bool offer) override {
        return EndpointCall::updateActiveState(reason, remote, offer);
    }
    void startActiveState() override { EndpointCall::startActiveState(); }
    void stopActiveState() override { EndpointCall::stopActiveState(); }
    void cleanupActiveState() override { EndpointCall::cleanupActiveState(); }
    PayloadPtr OnInvitePayloadRequested(InviteClient* client) override {
        return zor::sip::PointCall::OnInvitePayloadRequested(client);
    }
    void onInvite(const PayloadPtr&) override {}
    void onReinviteAccept() override { ReinviteAccept(); }
    bool isSessionSrtp() const override { return srtp; }

    // The session's encryption mode is SRTP.
    bool srtp = false;
    using EndpointCall::sessionUpdate;
    using EndpointCall::updateStreams;
};

class MediaEndpoint : public CallEndpoint {
public:
    using CallEndpoint::CallEndpoint;

    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<MediaCall>(*this, id, subType);
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        return std::make_shared<MediaCall>(*this, service, subType);
    }
};

// One media call for each INVITE, kept in the endpoint's calls.
class MediaCallService : public zor::sip::SipInviteService {
public:
    MediaCallService(zor::sip::SipStandaloneServer& server, MediaEndpoint& endpoint,
                     TestCalls& calls)
        : SipInviteService(server), m_endpoint(endpoint), m_calls(calls) {}
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        last = std::static_pointer_cast<MediaCall>(
            m_endpoint.CreateCallObject(*this, zor::sip::SIP_STANDARD));
        m_calls.calls.push_back(last);
        return last->getInviteRequestAcceptorPtr();
    }

    std::shared_ptr<MediaCall> last;

private:
    MediaEndpoint& m_endpoint;
    TestCalls& m_calls;
};

class CallMediaTest : public zor::sip::test::CallFixture {
protected:
    void SetUp() override {
        CallFixture::SetUp();
        CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
        CallNetworkIO::ResetPortStateForTest();
        OnLoop([&] {
            ep = std::make_unique<MediaEndpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), parts);
            ep->Create();
            SetRelays({"198.18.0.1"});
            handler =
                std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>("endpoint.hw");
            ep->SetHardwareHandler(handler.get());
        });
    }
    void TearDown() override {
        OnLoop([&] {
            callService = nullptr;
            server.reset();
            for (const auto& call : parts->calls->calls) {
                if (call->ownsHardware()) {
                    handler->SetCurrentCall(nullptr);
                }
            }
            parts->calls->calls.clear();
            ep->SetHardwareHandler(nullptr);
            handler.reset();
            ep.reset();
            parts.reset();
        });
        CallFixture::TearDown();
        CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
    }

    // Media relays at these addresses give the media's address families.
    void SetRelays(const std::vector<std::string>& addresses) {
        SetTestMediaRelays(*ep->GetIceFirewallTraversal(), addresses);
    }

    // A call from alice to bob in the endpoint's calls, not placed.
    std::shared_ptr<MediaCall> Outgoing(const std::string& id,
                                        SIPSubType subType = zor::sip::SIP_STANDARD) {
        return OnLoop([&] {
            auto call = std::static_pointer_cast<MediaCall>(ep->CreateCall(id, subType));
            call->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@192.0.2.1"));
            call->localContact = zor::sip::test::MakeContact("sip:alice@192.0.2.1:5070");
            call->setRemoteAddress("sip:bob@192.0.2.2", "");
            return call;
        });
    }
    // Bob's INVITE with `sdp` (none when empty) makes a media call.
    std::shared_ptr<MediaCall> Incoming(const std::string& id, const std::string& sdp) {
        OnLoop([&] {
            if (server == nullptr) {
                server = std::make_shared<zor::sip::SipStandaloneServer>(
                    &endpoint, zor::sip::test::MakeContact("sip:alice@192.0.2.1:5070"), false);
                server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@192.0.2.1"));
                callService = new MediaCallService(*server, *ep, *parts->calls);
            }
            callService->last.reset();
        });
        EXPECT_TRUE(DeliverRequest(PeerHop(),
                                   zor::sip::test::RequestFromWire(IncomingInviteText(id, sdp))));
        return OnLoop([&] { return callService->last; });
    }

    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<MediaEndpoint> ep;
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> handler;
    MediaCallService* callService = nullptr;
};

// "kind index channel" of every stream, "-" for placeholders.
inline std::vector<std::string> StreamTable(const endpoint::Session* session) {
    std::vector<std::string> rows;
    if (session == nullptr) {
        return rows;
    }
    for (const auto& stream : session->GetStreams()) {
        rows.push_back(std::string(stream->IsDisabled() ? "-" : "") +
                       Stream::KindText(stream->GetKind()) + " " +
                       std::to_string(stream->GetIndex()) + " " +
                       std::to_string(stream->GetChannelNumber()));
    }
    return rows;
}

// "type port" of every media description of a body.
inline std::vector<std::string> MediaLines(const EndpointCall::PayloadPtr& body) {
    std::vector<std::string> lines;
    const auto sdp = EndpointCall::getSDPSession(body);
    if (sdp == nullptr) {
        return lines;
    }
    for (const auto& description : sdp->m_MediaChannels) {
        lines.push_back(
            std::string(zor::sip::SdpMediaChannel::MediaTypeText(description->m_nMediaType)) + " " +
            std::to_string(description->m_nPort));
    }
    return lines;
}

// An answer to `offer`: `head`, then `audio` for the audio line, every
// other line refused with port 0.
inline std::string AnswerTo(const std::string& offer, const std::string& head,
                            const std::string& audio) {
    std::string answer = head;
    std::istringstream lines(offer);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("m=audio ", 0) == 0) {
            answer += audio;
        } else if (line.rfind("m=", 0) == 0) {
            const std::size_t space = line.find(' ');
            const std::size_t next = line.find(' ', space + 1);
            answer += line.substr(0, space) + " 0" + line.substr(next) + "\r\n";
        }
    }
    return answer;
}

// Bob's answer to an offer: PCMU on port 4000 in `direction` for the audio
// line, every other line refused.
inline std::string AudioOnlyAnswerTo(const std::string& offer,
                                     const std::string& direction = "sendrecv") {
    return AnswerTo(offer, "v=0\r\no=- 2 2 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\n",
                    "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=" + direction + "\r\n");
}

}  // namespace endpoint::test
