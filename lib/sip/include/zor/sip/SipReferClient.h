#pragma once

// REFER inside a dialog (RFC 3515), optionally without the implicit
// subscription (RFC 4488).

#include <memory>

#include "zor/sip/SipAddress.h"
#include "zor/sip/SipClient.h"
#include "zor/sip/SipTransactionCallbacks.h"
#include "zor/sip/SipValues.h"

class SipResponse;

namespace zor::sip {

class SipReferClient : public SipClient {
public:
    // `element` is any element of the dialog, whose context the client shares.
    explicit SipReferClient(const CallElement& element);
    ~SipReferClient() override;

    // Returns the CSeq of the REFER: the id of the NOTIFYs that report on it.
    SipCSeq Refer(const SipAddress& target, bool noReferSub);

    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

protected:
    virtual void OnReferResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnReferFailed() = 0;

private:
    std::shared_ptr<SipClientGenericTransactionCallback<SipReferClient>> m_callback;
};

}  // namespace zor::sip
