#pragma once

// Sends one REGISTER for a register session: builds it on the session's call
// context, runs its client transaction and hands every final response and
// every failure to the owner's hooks. It keeps no registration state; the
// session makes a new client for every REGISTER.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipFullClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

namespace zor::sip {

class SipRegisterClient : public SipFullClient {
public:
    // Also tells the client when its REGISTER went out again.
    class TransactionCallback : public SipFullClientTransactionCallback<SipRegisterClient> {
    public:
        using SipFullClientTransactionCallback::SipFullClientTransactionCallback;
        void OnRetransmitted() override;
    };

    explicit SipRegisterClient(std::shared_ptr<SipCallContext> context);
    ~SipRegisterClient() override;

    // Locates the first hop; the REGISTER leaves from onFirstHopAvailable.
    void Register(std::uint32_t expires);
    void onFirstHopAvailable() override;
    // Not used for REGISTER: every final response reaches OnRegisterResponse.
    void OnGenericFailure(const std::shared_ptr<SipResponse>& response) override;

    // From the transaction callback.
    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

    // A later transaction failure ends with ERR_NO_CONNECTION instead of
    // trying another hop.
    void MarkForTermination() { m_bMarkedForTermination = true; }
    bool IsMarkedForTermination() const { return m_bMarkedForTermination; }
    std::uint32_t GetRequestedExpiry() const { return m_nExpires; }

    virtual void OnRegisterResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnRegisterError() = 0;
    virtual void OnRegisterRetransmitted() {}

protected:
    // The registrar's host joins the configured servers.
    std::vector<std::string> GetConfiguredServerHosts() const override;
    // Ends the callback's forwarding; the adaptor calls it first thing.
    void DetachCallback();

    std::shared_ptr<TransactionCallback> m_pCallback;
    std::uint32_t m_nExpires = 3600;
    bool m_bMarkedForTermination = false;
};

}  // namespace zor::sip
