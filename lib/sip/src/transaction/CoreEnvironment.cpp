/*
 * Connects the transactions to the running SIP core. They reach timeouts, the event loop, sending,
 * registration and signing through the Environment interface, and this implementation forwards
 * those calls to the global core or to the authentication object it is given. It keeps no state of
 * its own, so a single instance serves every transaction.
 */
#include "transaction/TransactionEnvironment.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::transaction {

namespace {

class SipCoreEnvironment final : public Environment {
public:
    // Here and in the other forwarding methods g_pCore is used without a test, so they may be
    // called only while the core exists. The reference returned belongs to the core and must not
    // be kept beyond it.
    const SipTimeout& DefaultTimeout() override { return SipCore::g_pCore->m_defaultTimeout; }
    boost::asio::io_context& Loop() override { return *SipCore::g_pCore->m_pDispatcher; }
    bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                  bool isRequest) override {
        return SipCore::g_pCore->Transmit(hop, message, isRequest);
    }
    void AddClientTransaction(SipResponseHandler* handler) override {
        SipCore::g_pCore->AddClientTransaction(handler);
    }
    void RemoveClientTransaction(SipResponseHandler* handler) override {
        SipCore::g_pCore->RemoveClientTransaction(handler);
    }
    void AddServerTransaction(SipRequestHandler* handler) override {
        SipCore::g_pCore->AddServerTransaction(handler);
    }
    void RemoveServerTransaction(SipRequestHandler* handler) override {
        SipCore::g_pCore->RemoveServerTransaction(handler);
    }

    bool VerifyResponse(const SipAuthentication& authentication,
                        const std::shared_ptr<SipResponse>& response) override {
        return authentication.VerifyResponseAuthentication(response);
    }
    bool VerifyRequest(const SipAuthentication& authentication,
                       const std::shared_ptr<SipRequest>& request) override {
        return authentication.VerifyRequestAuthentication(request);
    }
    void AddRequestAuthentication(const SipAuthentication& authentication,
                                  std::shared_ptr<SipRequest>& request) override {
        authentication.AddRequestAuthentication(request);
    }
    // A signing association (NTLM or TLS-DSK) has finished its handshake.
    bool IsEstablished(const SipAuthentication& authentication) override {
        // One finished association is enough, and associations of other types are skipped. An
        // empty list gives false.
        for (const auto& association : authentication.GetAssociations()) {
            if (const auto* ntlm = dynamic_cast<const SipAuthentication::NTLMSecurityAssociation*>(
                    association.get())) {
                if (ntlm->IsEstablished()) {
                    return true;
                }
            } else if (const auto* dsk =
                           dynamic_cast<const SipAuthentication::TLSDSKSecurityAssociation*>(
                               association.get())) {
                // The finished TLS-DSK states are given as numbers, so a change to the numbering
                // of states has to be repeated here.
                if (dsk->GetState() == 2 || dsk->GetState() == 3) {
                    return true;
                }
            }
        }
        return false;
    }
};

}  // namespace

Environment* CoreEnvironment() {
    // Never destroyed: a core thread may still end a transaction while the
    // process's statics go.
    static SipCoreEnvironment* const environment = new SipCoreEnvironment;
    // The instance is made once, but the core is tested on every call. The result can therefore
    // turn null later, and callers must fetch and test it each time instead of keeping it.
    return SipCore::g_pCore ? environment : nullptr;
}

}  // namespace zor::sip::transaction
