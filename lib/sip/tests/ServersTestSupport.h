#pragma once

// Shared by the server tests: routing of received requests as the SIP core
// does it (server transactions, then dialog servers, dialog-setup servers and
// servers), requests of a peer, what was answered, and test doubles of the
// services and acceptors that record their hooks.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UaTestSupport.h"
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

    std::string Text() const {
        std::string text = method + " " + uri +
                           " SIP/2.0\r\n"
                           "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=" +
                           branch + "\r\nTo: " + to + (toTag.empty() ? "" : ";tag=" + toTag) +
                           "\r\nFrom: <sip:alice@192.0.2.1>;tag=" + fromTag +
                           "\r\nCall-ID: " + callId + "\r\nCSeq: " + std::to_string(cseq) + " " +
                           (method == "ACK" ? std::string("INVITE") : method) +
                           "\r\nContact: <sip:alice@192.0.2.1:5070>\r\nMax-Forwards: 70\r\n" +
                           extra;
        if (!body.empty()) {
            text += "Content-Type: " + contentType + "\r\n";
        }
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return text;
    }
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

    // Where the core would hand the request: "transaction", "dialog",
    // "setup", "server" or "" (the core itself answers). Runs the handler.
    std::string Route(const std::shared_ptr<SipRequest>& request, const Hop& hop) {
        return OnLoop([&] { return RouteHere(request, hop); });
    }
    std::string Route(const PeerRequest& peer) { return Route(peer.Build(), PeerHop()); }
    std::string RouteHere(const std::shared_ptr<SipRequest>& request, const Hop& hop) {
        auto offer = [&](const std::set<SipRequestHandler*>& registry) {
            for (SipRequestHandler* handler : std::set<SipRequestHandler*>(registry)) {
                if (registry.count(handler) != 0 && handler->MatchRequest(request)) {
                    handler->OnRequest(hop, request);
                    return true;
                }
            }
            return false;
        };
        if (offer(env->servers)) {
            return "transaction";
        }
        if (offer(core->dialogServers)) {
            return "dialog";
        }
        if (offer(core->dialogSetupServers)) {
            return "setup";
        }
        if (offer(core->servers)) {
            return "server";
        }
        return "";
    }

    // Responses sent so far, in order, as "code" texts; and the full ones.
    std::vector<int> SentCodes() const {
        std::vector<int> codes;
        for (const auto& response : SentResponses()) {
            codes.push_back(response->GetStatus().GetCode());
        }
        return codes;
    }
    std::vector<Sent> SentWithCode(int code) const {
        std::vector<Sent> out;
        for (const auto& s : env->sent) {
            if (!s.isRequest &&
                std::static_pointer_cast<SipResponse>(s.message)->GetStatus().GetCode() == code) {
                out.push_back(s);
            }
        }
        return out;
    }
    std::shared_ptr<SipResponse> LastResponse() const {
        auto all = SentResponses();
        return all.empty() ? nullptr : all.back();
    }
    static std::string ToTag(const SipMessagePart& message) {
        const auto* to =
            static_cast<const SipHdrTo*>(SipHeader::Find(SipHeader::HDR_TO, message.m_Headers));
        return to ? to->m_Address.GetTag() : std::string();
    }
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
        const Hop& /*hop*/, const std::shared_ptr<SipRequest>& /*request*/) override {
        if (!createAcceptor) {
            return nullptr;
        }
        CallElement dialog(std::make_shared<SipCallContext>(*GetContext(), false));
        acceptor = std::make_shared<RecordingAcceptor>(dialog, this, &events);
        if (dropInHook) {
            acceptor->onInvite = [this] { acceptor.reset(); };
        }
        return acceptor;
    }

    int decision = 180;
    bool createAcceptor = true;
    // The owner lets go of the acceptor as soon as it hears of the INVITE.
    bool dropInHook = false;
    int asked = 0;
    std::shared_ptr<RecordingAcceptor> acceptor;
    std::vector<std::string> events;
};

}  // namespace zor::sip::test
