#pragma once

// PUBLISH of a presence document (RFC 3903, PIDF of RFC 3863 with the RPID
// activities of RFC 4480). Every PUBLISH makes a new publication.

#include <memory>
#include <string>

#include "zor/sip/SipAddress.h"
#include "zor/sip/SipFullClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

class SipAuthentication;
class SipResponse;
class SipURL;

namespace zor::sip {

class IEndpointInfo;

class SipPublishClient : public SipFullClient {
public:
    SipPublishClient(const IEndpointInfo* endpointInfo, const SipAddress& address,
                     const SipURL* proxy, const std::shared_ptr<SipAuthentication>& authentication);
    ~SipPublishClient() override;

    // `activity` must be an RPID activity name (RFC 4480 §3.2); any other is
    // refused with a logged error, nothing is sent and the result is false.
    bool SendPublish(bool open, const std::string& activity, const std::string& note);

    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

    void onFirstHopAvailable() override;
    void OnSipTransportSelected(const Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override;
    void OnSipLocalAddressSelected(const Hop& hop) override;

protected:
    virtual void OnPublishResponse(const std::shared_ptr<SipResponse>& response);
    virtual void OnPublishFailed();

private:
    std::shared_ptr<SipFullClientTransactionCallback<SipPublishClient>> m_callback;
};

}  // namespace zor::sip
