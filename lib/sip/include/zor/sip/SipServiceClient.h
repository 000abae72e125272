#pragma once

// SERVICE, the Microsoft extension method, outside a dialog.

#include <memory>
#include <vector>

#include "zor/sip/SipAddress.h"
#include "zor/sip/SipFullClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

class SipAuthentication;
class SipHeader;
class SipPayload;
class SipResponse;
class SipURL;

namespace zor::sip {

class IEndpointInfo;

class SipServiceClient : public SipFullClient {
public:
    SipServiceClient(const IEndpointInfo* endpointInfo, const SipAddress& from,
                     const SipAddress& to, const SipURL* proxy,
                     const std::shared_ptr<SipAuthentication>& authentication);
    ~SipServiceClient() override;

    // Takes ownership of `payload` (may be null); `headers` follow the
    // context's own headers in the given order.
    void ServiceRequest(SipPayload* payload,
                        const std::vector<std::shared_ptr<SipHeader>>& headers);

    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

    void onFirstHopAvailable() override;
    void OnSipTransportSelected(const Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override;
    void OnSipLocalAddressSelected(const Hop& hop) override;

protected:
    virtual void OnServiceResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnServiceFailed() = 0;

private:
    std::shared_ptr<SipFullClientTransactionCallback<SipServiceClient>> m_callback;
};

}  // namespace zor::sip
