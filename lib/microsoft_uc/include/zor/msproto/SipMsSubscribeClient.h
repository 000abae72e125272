#pragma once

// The SUBSCRIBE client of the Microsoft UC extensions. It sends the in-band
// provisioning request (event "vnd-microsoft-provisioning-v2", Expires 0,
// so the 200 carries the whole document), reads the answer into a
// ProvisioningData record and hands it to its subclass; its SUBSCRIBE
// machinery (header set, sending, the dialog for NOTIFY and BENOTIFY) also
// serves the other UC subscriptions.
//
// Bound to the dispatcher that runs the SIP stack: made, used and called
// back there. Owned through a shared pointer (the SIP client's locator
// reaches it weakly).

#include <memory>
#include <string>

#include "zor/base/SequenceGuard.h"
#include "zor/msproto/ProvisioningData.h"
#include "zor/sip/EventPackage.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipDialog.h"
#include "zor/sip/SipSubscribeClient.h"

class SipMediaType;
class SipPayload;

namespace zor::log {
class Category;
}

namespace zor::msproto {

class SipMsSubscribeClient : public zor::sip::SipSubscribeClient {
public:
    // Passes NOTIFY and BENOTIFY bodies of the subscription to its owner.
    class SubscribeDialog : public zor::sip::SipSubscribeDialog {
    public:
        explicit SubscribeDialog(SipMsSubscribeClient& owner);
        void OnNotify(const std::shared_ptr<SipPayload>& payload) override;
        void OnBeNotify(const std::shared_ptr<SipPayload>& payload) override;

        // Null once the owner is going.
        SipMsSubscribeClient* m_pOwner;
    };

    // Subscribes to the account's own address. With an outbound proxy whose
    // host is an IPv4 literal, the request names the local subnet towards it.
    SipMsSubscribeClient(const zor::sip::IEndpointInfo* endpoint, const SipAddress& account,
                         const SipContact& contact, const SipURL* outboundProxy,
                         const std::shared_ptr<SipAuthentication>& authentication);
    // Subscribes to `target`, with a dialog for its notifications.
    SipMsSubscribeClient(const zor::sip::IEndpointInfo* endpoint, const SipAddress& account,
                         const SipContact& contact, const SipAddress& target,
                         const SipURL* outboundProxy,
                         const std::shared_ptr<SipAuthentication>& authentication);
    ~SipMsSubscribeClient() override;

    // Builds the SUBSCRIBE as the current request: Event, Supported
    // "com.microsoft.autoextend", "ms-benotify", "ms-piggyback-first-notify",
    // Proxy-Require "ms-benotify", Accept (when given), Expires (unless -1).
    void PrepareSubscribe(int expires, const zor::sip::EventPackage& package,
                          const std::shared_ptr<SipMediaType>& accept);
    void SendSubscribe(int expires, const zor::sip::EventPackage& package,
                       const std::shared_ptr<SipMediaType>& accept);
    // The same with a body; the request takes ownership of it.
    void SendSubscribe(int expires, const zor::sip::EventPackage& package,
                       const std::shared_ptr<SipMediaType>& accept, SipPayload* body);

    // Sends the provisioning request; nothing outside Lync compatibility
    // mode.
    virtual void requestProvisioning();

    const std::string& GetSubnet() const { return m_sSubnet; }
    // The hop the current request went out on (transport and addresses), so
    // that an owner can tell whether the answer came over its registration's
    // own flow.
    const zor::sip::Hop& GetRequestHop() const { return m_requestHop; }

    void onConnectionError(ConnectionError error) override;
    void OnGenericFailure(const std::shared_ptr<SipResponse>& response) override;
    void onFirstHopAvailable() override;

protected:
    void OnSubscribeResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnSubscribeFailed() override;
    // The body of a 200 answer to the SUBSCRIBE; null, after a notice line
    // and onFailed, for another status or an answer without one.
    std::shared_ptr<SipPayload> AnswerBody(const std::shared_ptr<SipResponse>& response);

    // Exactly one of the two for each final response; onFailed also for a
    // transaction or connection failure.
    virtual void onGotProvisioning(const ProvisioningData& data) = 0;
    virtual void onFailed() = 0;
    virtual void OnBeNotify(const std::shared_ptr<SipPayload>& payload);
    virtual void OnNotify(const std::shared_ptr<SipPayload>& payload);

    SubscribeDialog* GetSubscribeDialog() const { return m_pSubscribeDialog.get(); }
    zor::log::Category& GetLog() const { return *m_pLogCategory; }

    zor::base::SequenceGuard m_sequence;

private:
    std::unique_ptr<SubscribeDialog> m_pSubscribeDialog;
    zor::log::Category* m_pLogCategory;
    std::string m_sSubnet;
    zor::sip::Hop m_requestHop;
};

}  // namespace zor::msproto
