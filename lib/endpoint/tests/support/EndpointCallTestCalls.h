/*
 * Drives endpoint calls over the SIP call fixture with session bodies that are judged by text
 * search and media that confirms itself. For an incoming INVITE, the service has the endpoint
 * create the call, attaches the recorder, stores the call in the shared list and returns its
 * acceptor to the SIP layer. The fixture creates, uses and destroys the endpoint, server and
 * service inside OnLoop. The service first appears with the first incoming call and refers to the
 * endpoint, the list and the recorder without owning them, so these must outlive its use.
 */
#pragma once

// Endpoint calls for the call tests: media there at once with the fake PCMU
// session, an endpoint making them, an INVITE service keeping them in the
// endpoint's calls, and a recorder of the call-state events.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "TestPointCall.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "TestEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"

namespace endpoint::test {

using zor::sip::KDCallState;
using zor::sip::SIPSubType;
using zor::sip::test::EmptySdp;
using zor::sip::test::PcmuSdp;
using zor::sip::test::SdpPayload;
using Strings = std::vector<std::string>;

// A call whose media is there at once, with the fake PCMU session.
class SdpCall : public TestCall {
public:
    using TestCall::TestCall;

    // When the peer already holds, neither side sends, hence "inactive"; when only we hold,
    // "sendonly".
    PayloadPtr createHeldSession(bool remoteHeld) override {
        return SdpPayload(PcmuSdp(remoteHeld ? "inactive" : "sendonly"));
    }
    PayloadPtr createActiveSession(bool) override { return SdpPayload(PcmuSdp("sendrecv")); }
    PayloadPtr resumeActiveSession() override { return SdpPayload(PcmuSdp("sendrecv")); }
    PayloadPtr createEmptySession() override { return SdpPayload(EmptySdp()); }
    // A null payload is not held, and neither is "sendrecv" or "recvonly": only the two attributes
    // searched for count.
    bool isHeldSession(const PayloadPtr& payload, bool) const override {
        return payload && (payload->GetData().find("a=sendonly") != std::string::npos ||
                           payload->GetData().find("a=inactive") != std::string::npos);
    }
    // Direction plays no part, so a body with both m=audio and a=sendonly passes this test and
    // isHeldSession alike.
    bool isActiveSession(const PayloadPtr& payload) const override {
        return payload && payload->GetData().find("m=audio") != std::string::npos;
    }
    // A null payload gives false: a missing body is not the same as a body without media lines.
    bool hasEmptySDP(const PayloadPtr& payload) const override {
        return payload && payload->GetData().find("m=") == std::string::npos;
    }
    // Success is reported from inside this call, before it returns. With mediaAtOnce false nothing
    // is reported here.
    void startActiveState() override {
        if (mediaAtOnce) {
            onActiveStateSuccess();
        }
    }
    // The flag is read while the INVITE is handled, so it must be set before then, as CallService
    // does.
    void onInvite(const PayloadPtr&) override {
        if (autoAnswer) {
            Answer();
        }
    }
    void onReinviteAccept() override { ReinviteAccept(); }

    bool autoAnswer = false;
    // Otherwise the hardware handler's states make media active.
    bool mediaAtOnce = true;
    // (previous, new) of every state signal.
    Strings signalled;
};

// Notes each call-state event as "<state> <reason>".
class StateRecorder : public EndpointCallEventHandlerDefaultImpl {
public:
    // With reason 0 the entry is the state name followed by " 0"; a null call adds " without
    // call". Modes are not noted.
    void OnCallState(const std::shared_ptr<EndpointCall>& call, KDCallState state,
                     zor::sip::KDCallMode, zor::sip::KDCallMode, KDCallReasonCode reason,
                     long) override {
        events.push_back(std::string(zor::sip::PointCall::getStateName(state)) + " " +
                         std::to_string(reason) + (call != nullptr ? "" : " without call"));
    }
    // The swap empties the list, so each Take() returns just the events since the one before.
    Strings Take() {
        Strings taken;
        taken.swap(events);
        return taken;
    }
    Strings events;
};

// Keeps call-log writes in memory for tests to inspect. Deletions report false and change nothing.
class RecordingCallLog : public calllog::ICallLog {
public:
    // Copies the record as it is now, so it must not be null. Saving the same record twice gives
    // two entries, and the completion is not run.
    void SaveOrUpdate(const std::shared_ptr<EndpointObject::CallInfo>& record, std::int64_t,
                      Completion) override {
        saved.push_back(*record);
    }
    void UpdateMetaData(long long id, const std::string& text) override {
        updates.push_back("meta " + std::to_string(id) + " " + text);
    }
    void UpdateSynchronizationPending(long long id, bool pending) override {
        // The flag prints as a digit: id 7 with pending true becomes "sync 7 1".
        updates.push_back("sync " + std::to_string(id) + " " + std::to_string(pending));
    }
    bool DeleteCallLog(long long) override { return false; }
    bool DeleteCallLog(const std::string&) override { return false; }
    std::vector<EndpointObject::CallInfo> saved;
    std::vector<std::string> updates;
};

class CallEndpoint : public TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;

    std::uint32_t GetMediaEncryptionPolicy() const override { return policy; }
    bool IsRegistered() const override { return registered; }
    // Notes the id rather than the pointer, so the entry stays usable once the call is gone.
    void OnHangupCall(EndpointCall* call) override { hungUp.push_back(call->GetCallId()); }
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<SdpCall>(*this, id, subType);
    }
    // CallService casts the result to SdpCall unchecked, so an endpoint used with it must create
    // that type or one derived from it.
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        return std::make_shared<SdpCall>(*this, service, subType);
    }

    std::uint32_t policy = 0;
    bool registered = false;
    Strings hungUp;
};

// Makes one endpoint call for each INVITE, kept in the endpoint's calls.
class CallService : public zor::sip::SipInviteService {
public:
    CallService(zor::sip::SipStandaloneServer& server, CallEndpoint& endpoint, TestCalls& calls,
                StateRecorder& recorder)
        : SipInviteService(server), m_endpoint(endpoint), m_calls(calls), m_recorder(recorder) {}
    // 100 is a provisional status, so the final answer is left to the call.
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        auto call = std::static_pointer_cast<SdpCall>(
            m_endpoint.CreateCallObject(*this, zor::sip::SIP_STANDARD));
        // Flag and recorder are set before the acceptor is handed back, so they are in place for
        // what the call does with the INVITE.
        call->autoAnswer = autoAnswer;
        call->AddHandler(&m_recorder);
        m_calls.calls.push_back(call);
        last = call;
        return call->getInviteRequestAcceptorPtr();
    }

    bool autoAnswer = false;
    std::shared_ptr<SdpCall> last;

private:
    CallEndpoint& m_endpoint;
    TestCalls& m_calls;
    StateRecorder& m_recorder;
};

// An endpoint of `Endpoint` over the SIP call fixture, the recorder of its
// calls' states, and the INVITE service the first incoming call makes.
template <class Endpoint>
class EndpointCallFixture : public zor::sip::test::CallFixture {
protected:
    void SetUp() override {
        CallFixture::SetUp();
        OnLoop([&] {
            ep = std::make_unique<Endpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), parts);
            ep->Create();
        });
    }
    void TearDown() override {
        // The service refers to the endpoint and to the calls in parts, so the pointer to it and
        // the server go first, and parts last.
        OnLoop([&] {
            callService = nullptr;
            server.reset();
            ep.reset();
            parts.reset();
        });
        CallFixture::TearDown();
    }

    // Places `call`, answered by bob with active media.
    void PlaceAnswered(const std::shared_ptr<SdpCall>& call) {
        OnLoop([&] { EXPECT_TRUE(call->Invite()); });
        // Bob's 200 is built from the INVITE just sent, so Invite() must have run; "b1" is passed
        // as his tag.
        EXPECT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 200, "b1",
                                          zor::sip::test::PcmuSdp("sendrecv", "192.0.2.2"))));
        OnLoop([&] { EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED); });
    }
    // Bob's INVITE (with `sdp` unless empty) makes an endpoint call.
    std::shared_ptr<SdpCall> Incoming(const std::string& id, const std::string& sdp,
                                      bool autoAnswer) {
        OnLoop([&] {
            if (server == nullptr) {
                // `endpoint` is the base fixture's member; the endpoint under test is `ep`.
                server = std::make_shared<zor::sip::SipStandaloneServer>(
                    &endpoint, zor::sip::test::MakeContact("sip:alice@192.0.2.1:5070"), false);
                server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@192.0.2.1"));
                callService = new CallService(*server, *ep, *parts->calls, recorder);
            }
            callService->autoAnswer = autoAnswer;
            // Cleared on each use, so an INVITE that makes no call returns null rather than the
            // previous call.
            callService->last.reset();
        });
        EXPECT_TRUE(DeliverRequest(PeerHop(),
                                   zor::sip::test::RequestFromWire(IncomingInviteText(id, sdp))));
        return OnLoop([&] { return callService->last; });
    }

    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<Endpoint> ep;
    StateRecorder recorder;
    // Not owned here, and null until the first Incoming().
    CallService* callService = nullptr;
};

}  // namespace endpoint::test
