#pragma once

// MESSAGE outside a dialog (RFC 3428), with a text/plain body.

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

class SipMessageClient : public SipFullClient {
public:
    SipMessageClient(const IEndpointInfo* endpointInfo, const SipAddress& from,
                     const SipAddress& to, const SipURL* proxy,
                     const std::shared_ptr<SipAuthentication>& authentication);
    ~SipMessageClient() override;

    // The MESSAGE is built once the first hop is available; the body is the
    // text up to its first NUL.
    void SendMessage(const std::string& text);

    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

    void onFirstHopAvailable() override;
    void OnSipTransportSelected(const Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override;

protected:
    virtual void OnMessageResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnMessageFailed() = 0;

private:
    std::shared_ptr<SipFullClientTransactionCallback<SipMessageClient>> m_callback;
    std::string m_message;
};

}  // namespace zor::sip
