#pragma once

// OPTIONS inside a dialog (RFC 3261 §11).

#include <memory>

#include "zor/sip/SipClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

class SipPayload;
class SipResponse;

namespace zor::sip {

class SipOptionsClient : public SipClient {
public:
    // `element` is any element of the dialog, whose context the client shares.
    explicit SipOptionsClient(const CallElement& element);
    ~SipOptionsClient() override;

    void Options(const std::shared_ptr<SipPayload>& payload);

    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

protected:
    virtual void OnOptionsResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnOptionsFailed() = 0;

private:
    std::shared_ptr<SipClientGenericTransactionCallback<SipOptionsClient>> m_callback;
};

}  // namespace zor::sip
