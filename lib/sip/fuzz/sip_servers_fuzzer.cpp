// Fuzzes the servers with received requests, routed as the SIP core routes
// them: the standalone server with INVITE, MESSAGE, OPTIONS and NOTIFY
// services, and the dialog server of each call it takes with every
// in-dialog service and a REFER acceptor. The owners answer in their hooks
// as the first input byte chooses. Every answer must print and read back as
// one message, no ACK is ever answered, and after the servers are gone no
// transaction is left waiting for an answer that never comes.

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../src/transaction/TransactionEnvironment.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipMessageService.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipOptionsService.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipReinviteService.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/UaCore.h"

namespace {

using namespace zor::sip;

class Collector : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>& r) override { requests.push_back(r); }
    void OnResponse(const std::shared_ptr<SipResponse>& r) override { responses.push_back(r); }
    void OnExceptions(const std::vector<SipParsingException>&) override {}
    void OnKeepAlive() override {}
    std::vector<std::shared_ptr<SipRequest>> requests;
    std::vector<std::shared_ptr<SipResponse>> responses;
};

std::size_t MessagesIn(const std::string& text) {
    SipMessageHandler handler(true);
    Collector collector;
    handler.m_listeners.insert(&collector);
    handler.OnInput(text.data(), text.size());
    return collector.requests.size() + collector.responses.size();
}

// Transactions without a core: sends are checked, timers never run.
class Environment : public transaction::Environment {
public:
    const SipTimeout& DefaultTimeout() override { return timeout; }
    boost::asio::io_context& Loop() override { return loop; }
    bool Transmit(const Hop&, const std::shared_ptr<SipMessage>& message, bool isRequest) override {
        if (!isRequest) {
            auto* response = static_cast<SipResponse*>(message.get());
            const auto* cseq = CSeqOf(response->m_Headers);
            if (response->GetStatus().GetCode() < 100 ||
                (cseq != nullptr && cseq->m_Method.GetMethod() == SipMethod::ACK) ||
                MessagesIn(message->ToString()) != 1) {
                std::abort();
            }
        }
        return true;
    }
    void AddClientTransaction(SipResponseHandler* h) override { clients.insert(h); }
    void RemoveClientTransaction(SipResponseHandler* h) override { clients.erase(h); }
    void AddServerTransaction(SipRequestHandler* h) override { servers.insert(h); }
    void RemoveServerTransaction(SipRequestHandler* h) override { servers.erase(h); }
    bool VerifyResponse(const SipAuthentication&, const std::shared_ptr<SipResponse>&) override {
        return true;
    }
    bool VerifyRequest(const SipAuthentication&, const std::shared_ptr<SipRequest>&) override {
        return verdict;
    }
    void AddRequestAuthentication(const SipAuthentication&, std::shared_ptr<SipRequest>&) override {
    }
    bool IsEstablished(const SipAuthentication&) override { return true; }

    SipTimeout timeout;
    boost::asio::io_context loop;
    bool verdict = true;
    std::set<SipResponseHandler*> clients;
    std::set<SipRequestHandler*> servers;
};

class Core : public UaCore {
public:
    bool Exists() const override { return true; }
    Settings GetSettings() const override { return {}; }
    std::string GenerateRandom() override { return "r" + std::to_string(++n); }
    std::string GenerateTag() override { return "t" + std::to_string(++n); }
    std::string GenerateCallID() override { return "c" + std::to_string(++n); }
    std::uint32_t GenerateCSeq() override { return 1; }
    bool GetChannel(Locator*, Hop&, bool& pending, bool) override {
        pending = false;
        return true;
    }
    void RemoveClientLocator(Locator*) override {}
    bool GetRemoteCertificateForSecuredChannel(const Hop&,
                                               std::shared_ptr<zor::net::Certificate>&) override {
        return false;
    }
    void DispatchCleanupChannelCommand(const Hop&) override {}
    void enableKeepAlive(const std::shared_ptr<SipResponse>&, bool) override {}
    void enableKeepAlive(const Hop&, bool, unsigned) override {}
    bool Transmit(const Hop&, const std::shared_ptr<SipMessage>&, bool) override { return true; }
    void AddServer(SipRequestHandler* h) override { servers.insert(h); }
    void AddDialogServer(SipRequestHandler* h) override { dialogServers.insert(h); }
    void AddDialogSetupServer(SipRequestHandler* h) override { setupServers.insert(h); }
    void RemoveServer(SipRequestHandler* h) override {
        servers.erase(h);
        dialogServers.erase(h);
        setupServers.erase(h);
    }
    int n = 0;
    std::set<SipRequestHandler*> servers, dialogServers, setupServers;
};

class Endpoint : public IEndpointInfo {
public:
    int get_sip_ip_address_family() const override { return 1; }
};

// What the owners do, from the first input byte.
struct Policy {
    explicit Policy(std::uint8_t byte) : bits(byte) {}
    bool Bit(int i) const { return (bits >> i) & 1; }
    std::uint8_t bits;
};

class Call;

class Acceptor : public SipInviteRequestAcceptor {
public:
    Acceptor(const CallElement& element, const SipInviteService* service, Policy policy)
        : SipInviteRequestAcceptor(element, service), m_policy(policy) {}
    void OnSrvContextInitialized() override {}
    void OnSrvInvite() override {
        InviteNotify(SipStatusCode(180), m_policy.Bit(2), nullptr);
        if (m_policy.Bit(3)) {
            InviteAccept(nullptr);
        } else if (m_policy.Bit(4)) {
            InviteReject(SipStatusCode(486), 7, "busy", nullptr);
        }
    }
    void OnSrvInviteCancelled() override { InviteReject(SipStatusCode(487), nullptr); }
    void OnSrvAck() override {}
    void OnSrvAckTimeout() override {}

private:
    Policy m_policy;
};

class ReferAcceptor : public SipReferRequestAcceptor {
public:
    ReferAcceptor(const CallElement& element, Policy policy)
        : SipReferRequestAcceptor(element), m_policy(policy) {}
    void OnReferContextInitialized() override {}
    void OnRefer() override {
        (void)GetTarget().ToString();
        if (m_policy.Bit(5)) {
            ReferAccept();
        } else if (m_policy.Bit(6)) {
            ReferReject(SipStatusCode(603));
        }
    }

private:
    Policy m_policy;
};

class Reinvite : public SipReinviteService {
public:
    Reinvite(SipServer& server, Policy policy) : SipReinviteService(server), m_policy(policy) {}
    void OnSrvReinvite() override {
        if (m_policy.Bit(5)) {
            ReinviteAccept(nullptr);
        } else if (m_policy.Bit(6)) {
            ReinviteReject(SipStatusCode(488), nullptr);
        }
    }
    void OnSrvReinviteCancelled() override {}
    void OnSrvReinviteAck() override {}
    void OnSrvReinviteAckTimeout() override {}

private:
    Policy m_policy;
};

class Bye : public SipByeService {
public:
    using SipByeService::SipByeService;
    void OnBye(const std::shared_ptr<SipRequest>&) override { ReplyResponse(SipStatusCode(200)); }
};

class Info : public SipInfoService {
public:
    Info(SipServer& server, Policy policy) : SipInfoService(server), m_policy(policy) {}
    void OnInfo() override {
        if (m_policy.Bit(7)) {
            ReplyProvisionalResponse(SipStatusCode(100));
            ReplyResponse(SipStatusCode(200), nullptr, GetRequest());
        } else {
            ReplyResponse(SipStatusCode(200));
        }
    }

private:
    Policy m_policy;
};

class Options : public SipOptionsService {
public:
    using SipOptionsService::SipOptionsService;
    void OnOptions() override { ReplyResponse(SipStatusCode(200)); }
};

class Notify : public SipNotifyService {
public:
    using SipNotifyService::SipNotifyService;
    void OnNotify() override {
        (void)GetPayload();
        ReplyResponse(SipStatusCode(200));
    }
};

class Message : public SipMessageService {
public:
    Message(SipServer& server, Policy policy) : SipMessageService(server), m_policy(policy) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(m_policy.Bit(2) ? 415 : 200);
    }
    void OnIncomingMessage(const std::string&, const SipAddress& from,
                           const SipAddress& to) override {
        (void)from.ToString();
        (void)to.ToString();
    }

private:
    Policy m_policy;
};

// One call taken by the INVITE service: its dialog server and acceptors.
class Call {
public:
    Call(const SipInviteService& service, Policy policy)
        : element(std::make_shared<SipCallContext>(*service.GetContext(), false)) {
        acceptor = std::make_shared<Acceptor>(element, &service, policy);
        refer = std::make_shared<ReferAcceptor>(element, policy);
        server = std::make_unique<SipDialogServer>(element);
        new Reinvite(*server, policy);
        new Bye(*server);
        new Info(*server, policy);
        new Options(*server);
        new Notify(*server);
        new Refer(*server, this);
    }

    class Refer : public SipReferService {
    public:
        Refer(SipServer& server, Call* call) : SipReferService(server), m_call(call) {}
        std::shared_ptr<SipReferRequestAcceptor> GetOrCreateReferAcceptor() override {
            return m_call->refer;
        }

    private:
        Call* m_call;
    };

    CallElement element;
    std::shared_ptr<Acceptor> acceptor;
    std::shared_ptr<ReferAcceptor> refer;
    std::unique_ptr<SipDialogServer> server;
};

class Invite : public SipInviteService {
public:
    Invite(SipStandaloneServer& server, Policy policy, std::vector<std::unique_ptr<Call>>& calls)
        : SipInviteService(server), m_policy(policy), m_calls(calls) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(m_calls.size() < 4 ? 180 : 486);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>&) override {
        m_calls.push_back(std::make_unique<Call>(*this, m_policy));
        return m_calls.back()->acceptor;
    }

private:
    Policy m_policy;
    std::vector<std::unique_ptr<Call>>& m_calls;
};

bool Offer(const std::set<SipRequestHandler*>& registry, const Hop& hop,
           const std::shared_ptr<SipRequest>& request) {
    for (SipRequestHandler* handler : std::set<SipRequestHandler*>(registry)) {
        if (registry.count(handler) != 0 && handler->MatchRequest(request)) {
            handler->OnRequest(hop, request);
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 14) {
        return 0;
    }
    const Policy policy(data[0]);
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Collector collector;
    {
        SipMessageHandler handler(true);
        handler.m_listeners.insert(&collector);
        handler.OnInput(bytes.data(), bytes.size());
    }

    Environment environment;
    environment.verdict = !policy.Bit(1);
    transaction::SetEnvironmentForTest(&environment);
    Core core;
    UaCore::SetForTest(&core);
    Endpoint endpoint;
    {
        std::vector<std::unique_ptr<Call>> calls;
        SipURL contact;
        contact.FromString("sip:bob@192.0.2.2");
        auto server = std::make_unique<SipStandaloneServer>(
            &endpoint, SipContact(SipAddress(contact)), policy.Bit(0));
        new Invite(*server, policy, calls);
        new Message(*server, policy);
        new Options(*server);
        new Notify(*server);
        const Hop hop;
        for (const auto& request : collector.requests) {
            // What the core refuses before routing never reaches a server.
            if (!request->m_Exceptions.empty() || !request->IsValid() ||
                !request->GetRequestURI()->IsSipURL()) {
                continue;
            }
            if (Offer(environment.servers, hop, request)) {
                continue;
            }
            if (request->GetMethod().GetMethod() == SipMethod::ACK) {
                continue;  // the core drops a stray ACK
            }
            if (!Offer(core.dialogServers, hop, request) &&
                !Offer(core.setupServers, hop, request)) {
                Offer(core.servers, hop, request);
            }
        }
        calls.clear();
        server.reset();
    }
    // What the core's shut-down would end.
    while (!environment.servers.empty()) {
        delete *environment.servers.begin();
    }
    while (!environment.clients.empty()) {
        delete *environment.clients.begin();
    }
    UaCore::SetForTest(nullptr);
    transaction::SetEnvironmentForTest(nullptr);
    return 0;
}
