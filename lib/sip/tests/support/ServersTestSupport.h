#pragma once

// Shared by the server tests: routing of received requests as the SIP core
// does it (server transactions, then dialog servers, dialog-setup servers and
// servers), requests of a peer, what was answered, and test doubles of the
// services and acceptors that record their hooks.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UaFixture.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipServer.h"

namespace zor::sip::test {

// The peer alice at 192.0.2.1 talks to bob (this side) at 192.0.2.2.
struct PeerRequest {
    std::string method = "INVITE";
    std::string uri = "sip:bob@192.0.2.2";
    std::string to = "<sip:bob@192.0.2.2>";
    std::string toTag;
    std::string fromTag = "f1";
    std::string callId = "c1@192.0.2.1";
    unsigned cseq = 1;
    std::string branch = "z9hG4bKp1";
    std::string extra;  // header lines, each ending in "\r\n"
    std::string contentType;
    std::string body;

    std::string Text() const;
    std::shared_ptr<SipRequest> Build() const { return RequestFromWire(Text()); }
};

class ServersFixture : public UaFixture {
protected:
    Hop PeerHop() const {
        return MakeHop(SipTransportType::UDP, "192.0.2.1:5070", "192.0.2.2:5060");
    }
    Hop OtherHop() const {
        return MakeHop(SipTransportType::TCP, "192.0.2.1:40001", "192.0.2.2:5060");
    }

    // Where the core would hand the request of the peer (see UaFixture).
    using UaFixture::Route;
    std::string Route(const PeerRequest& peer) { return Route(peer.Build(), PeerHop()); }

    // The responses sent with that code, and the last one sent.
    std::vector<Sent> SentWithCode(int code) const;
    std::shared_ptr<SipResponse> LastResponse() const;
    static std::string ToTag(const SipMessagePart& message);
};

// The INVITE service of an endpoint: its decision is the test's, and each
// acceptor it makes works on a copy of the service's context, as a dialog's.
class RecordingAcceptor : public SipInviteRequestAcceptor {
public:
    RecordingAcceptor(const CallElement& element, const SipInviteService* service,
                      std::vector<std::string>* events)
        : SipInviteRequestAcceptor(element, service), m_events(events) {}

    void OnSrvContextInitialized() override { Note("context"); }
    void OnSrvInvite() override {
        Note("invite");
        if (onInvite) {
            onInvite();
        }
    }
    void OnSrvInviteCancelled() override { Note("cancelled"); }
    void OnSrvAck() override { Note("ack"); }
    void OnSrvAckTimeout() override { Note("ack timeout"); }

    std::function<void()> onInvite;

private:
    void Note(const std::string& event) {
        if (m_events != nullptr) {
            m_events->push_back(event);
        }
    }
    std::vector<std::string>* m_events;
};

class TestInviteService : public SipInviteService {
public:
    explicit TestInviteService(SipStandaloneServer& server) : SipInviteService(server) {}

    SipStatusCode AcceptRequest(const Hop& /*hop*/,
                                const std::shared_ptr<SipRequest>& /*request*/) override {
        ++asked;
        return SipStatusCode(decision);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    int decision = 180;
    bool createAcceptor = true;
    // The owner lets go of the acceptor as soon as it hears of the INVITE.
    bool dropInHook = false;
    int asked = 0;
    std::shared_ptr<RecordingAcceptor> acceptor;
    std::vector<std::string> events;
};

}  // namespace zor::sip::test
