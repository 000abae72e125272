#pragma once

// The base of every client that sends requests of a dialog or of a call
// context. Owned through shared pointers; remembers the request it sent last
// and makes every request it creates anonymous when the local From URI is a
// bare IP address.

#include <memory>

#include "zor/base/SafetyFlag.h"
#include "zor/sip/CallElement.h"

class SipRequest;
class SipTransaction;

namespace zor::sip {

class SipClient : public CallElement, public std::enable_shared_from_this<SipClient> {
public:
    explicit SipClient(std::shared_ptr<SipCallContext> context);
    // Shares the context of an existing element (a dialog).
    explicit SipClient(const CallElement& element);
    ~SipClient() override;

    std::shared_ptr<SipRequest> CreateRequest(
        const SipMethod& method, const SipHeader::HeaderVector& extraHeaders = {}) override;

    // The transactions working for the client; nothing is kept here.
    virtual void AddTransaction(SipTransaction* transaction);
    virtual void RemoveTransaction(SipTransaction* transaction);

    // Alive until the concrete client's destructor begins; the adaptors its
    // transactions report through forward only while it is.
    const zor::base::SafetyFlag& GetSafetyFlag() const { return m_safety; }

    // The request sent last; CANCEL and ACK are built from it.
    std::shared_ptr<SipRequest> m_request;

protected:
    // Marked dead first thing by each client destructor that hands out an
    // adaptor.
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::sip
