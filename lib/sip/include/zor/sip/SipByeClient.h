#pragma once

// BYE of a dialog (RFC 3261 §15.1.1).

#include <cstdint>
#include <memory>
#include <string>

#include "zor/sip/SipClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

class SipResponse;

namespace zor::sip {

class SipByeClient : public SipClient {
public:
    // `element` is the dialog, whose context the client shares.
    explicit SipByeClient(const CallElement& element);
    ~SipByeClient() override;

    // A negative `code` travels with `text` in a Zelvane.ErrorCode header.
    void Bye(int32_t code, const std::string& text);

    // The BYE transaction's events.
    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

protected:
    virtual void OnByeResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnByeFailed() = 0;

private:
    using Adaptor = SipClientGenericTransactionCallback<SipByeClient>;

    std::shared_ptr<Adaptor> m_adaptor;
};

}  // namespace zor::sip
