#pragma once

// A protocol event handler that notes every event as a line, the
// conference control's part of incoming invitations, the endpoint's
// dispatch of an INVITE to a session, and its server on the test clock.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ServersTestSupport.h"
#include "zor/msproto/ConfInviteService.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto::test {

class NotingProtoHandler : public ProtoEventHandlerDefaultImpl {
public:
    void OnError(long code) override { events.push_back("error " + std::to_string(code)); }
    void OnError(const SipStatusCode& status) override {
        events.push_back("error status " + status.ToString());
    }
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        const auto& payload = response->GetMainPart()->m_pPayload;
        events.push_back("response " + std::to_string(response->GetStatus().GetCode()) + " " +
                         (payload ? payload->GetData() : std::string("-")));
    }
    void OnResponse(const std::string& text) override { events.push_back("text " + text); }

    std::vector<std::string> events;
};

// Takes `handler` off `client` and lets the client go.
template <class Client>
void ReleaseClient(std::shared_ptr<Client>& client, ProtoEventHandler* handler) {
    if (client) {
        client->RemoveHandler(handler);
        client.reset();
    }
}

// The conference control's part: keeps the ringing session and notes its
// events with the state at that moment.
class NotingConfControl : public ConfInviteService, public ProtoEventHandlerDefaultImpl {
public:
    NotingConfControl() : ConfInviteService([] { return std::string("example.com"); }) {}
    void OnSessionCreated(std::shared_ptr<ConfInviteSession> session) override {
        ringing = session;
        session->AddHandler(this);
        events.push_back("ringing");
    }
    void OnError(long code) override { events.push_back("error " + std::to_string(code)); }
    void OnStateChanged() override {
        events.push_back("state " + std::to_string(static_cast<int>(ringing->GetState())));
    }
    // On the loop, before the server goes.
    void Release() {
        if (ringing) {
            ringing->RemoveHandler(this);
        }
        ringing.reset();
    }
    std::shared_ptr<ConfInviteSession> ringing;
    std::vector<std::string> events;
};

// The endpoint's dispatch of an INVITE: ring, then `create` makes what
// takes it (null: refused). The server owns it.
class InviteDispatchService : public zor::sip::SipInviteService {
public:
    using Create = std::function<std::shared_ptr<zor::sip::SipInviteRequestAcceptor>(
        const zor::sip::Hop&, zor::sip::SipInviteService&, const std::shared_ptr<SipRequest>&)>;
    InviteDispatchService(zor::sip::SipStandaloneServer& server, Create create)
        : SipInviteService(server), m_create(std::move(create)) {}
    // Hands every invitation to `conf`.
    InviteDispatchService(zor::sip::SipStandaloneServer& server, AppInviteService& conf)
        : InviteDispatchService(server, [&conf](const zor::sip::Hop& hop,
                                                zor::sip::SipInviteService& service,
                                                const std::shared_ptr<SipRequest>& request) {
              return conf.OnInvite(hop, service, request);
          }) {}
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(180);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) override {
        return m_create(hop, *this, request);
    }

private:
    Create m_create;
};

// The endpoint's SIP server for bob on the test clock, as the core routes
// requests to it (ServersFixture), its INVITEs dispatched to `create`.
class InviteServerFixture : public zor::sip::test::ServersFixture {
protected:
    // `info` is the server's endpoint information: the fixture's unless told.
    void Serve(InviteDispatchService::Create create) { Serve(std::move(create), &endpoint); }
    void Serve(InviteDispatchService::Create create, const zor::sip::IEndpointInfo* info) {
        OnLoop([&] {
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                info, zor::sip::test::MakeContact("sip:bob@192.0.2.2"), false);
            new InviteDispatchService(*m_server, std::move(create));
        });
    }
    void TearDown() override {
        OnLoop([&] {
            Release();
            m_server.reset();
        });
        FinishTransactions();
        ServersFixture::TearDown();
    }
    // On the loop before the server goes: lets go of what the test made.
    virtual void Release() {}

    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
};

}  // namespace zor::msproto::test
