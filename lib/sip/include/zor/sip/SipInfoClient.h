#pragma once

// INFO inside a dialog (RFC 6086).

#include <memory>

#include "zor/sip/SipClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

class SipPayload;
class SipResponse;

namespace zor::sip {

class SipInfoClient : public SipClient {
public:
    // `element` is any element of the dialog, whose context the client shares.
    explicit SipInfoClient(const CallElement& element);
    ~SipInfoClient() override;

    // `shortTimeout` gives up after at most 1000 ms without a final response.
    void Info(const std::shared_ptr<SipPayload>& payload, bool shortTimeout);

    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

protected:
    virtual void OnInfoResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnInfoFailed() = 0;

private:
    std::shared_ptr<SipClientGenericTransactionCallback<SipInfoClient>> m_callback;
};

}  // namespace zor::sip
