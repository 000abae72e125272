#pragma once

// The base of every dialog-level element of the user agent (clients, servers,
// services, dialogs): it shares the dialog's SipCallContext with the other
// elements of the dialog, builds requests, responses, CANCEL and ACK through
// it, sends requests and replies in generic transactions, and drives the
// context's dialog state.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/sip/Hop.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipValues.h"

class SipAddress;
class SipRequest;
class SipResponse;

namespace zor::log {
class Category;
}

namespace zor::sip {

class SipCallContext;

enum class CallDialogState : std::int32_t {
    INITIAL = 0,
    EARLY = 1,
    SERVER_ACCEPTED = 2,
    ESTABLISHED = 3,
    REINVITE_PENDING = 4,
    REINVITE_ACCEPTED = 5,
    SERVER_TIMED_OUT = 6,
    FINISHED_PENDING = 7,
    FINISHED = 8,
};

// "INITIAL" ... "FINISHED"; "UnknownDialogState" for any other value.
const char* GetStateName(CallDialogState state);

class CallElement {
public:
    explicit CallElement(std::shared_ptr<SipCallContext> context);
    // Shares the context of the source.
    CallElement(const CallElement& other);
    CallElement& operator=(const CallElement&) = delete;
    virtual ~CallElement();

    // No transition is refused here; logged at debug with the Call-ID.
    void SwitchToDialogState(CallDialogState state);
    CallDialogState GetDialogState() const;
    void AddPendingTransaction();
    // At zero pending transactions FINISHED_PENDING becomes FINISHED.
    void RemovePendingTransaction();

    // A new request of the context with the next local CSeq number; the
    // extra headers follow the context's own (shared, not cloned).
    virtual std::shared_ptr<SipRequest> CreateRequest(
        const SipMethod& method, const SipHeader::HeaderVector& extraHeaders = {});

    // To, From, Call-ID, CSeq, Record-Route and Via of the request (To gets
    // `toTag` unless tagged), Allow, User-Agent, then Contact (not for
    // MESSAGE), Warning (when the status carries one) and the
    // authentication's response headers.
    std::shared_ptr<SipResponse> CreateResponse(const std::shared_ptr<SipRequest>& request,
                                                const SipStatusCode& status,
                                                const std::string& toTag);
    // As CreateResponse, with Contact `target` and without the local Contact
    // and Warning.
    std::shared_ptr<SipResponse> CreateRedirectResponse(const std::shared_ptr<SipRequest>& request,
                                                        const SipStatusCode& status,
                                                        const std::string& toTag,
                                                        const SipAddress& target);
    // The CANCEL of a request this side sent: its CSeq number, a copy of its
    // first Via. Null when the request has no CSeq.
    std::shared_ptr<SipRequest> CreateCancel(const std::shared_ptr<SipRequest>& request);
    // The ACK of a 2xx to this side's INVITE, with the response's CSeq
    // number; a bare-IP From URI is made anonymous. Null without CSeq.
    std::shared_ptr<SipRequest> CreateAck(const std::shared_ptr<SipResponse>& response);

    // Sends the request in a new generic client transaction on the
    // context's remote hop; the outcome reaches `callback` (may be null).
    virtual void SinkRequest(
        const std::shared_ptr<SipRequest>& request,
        const std::shared_ptr<SipClientGenericTransaction::Callback>& callback);
    // A final reply in a new generic server transaction on `hop`.
    virtual void ReplyWithStatus(const Hop& hop, const std::shared_ptr<SipRequest>& request,
                                 const SipStatusCode& status,
                                 const SipHeader::HeaderVector& extraHeaders = {});
    // A provisional reply in a new generic server transaction on `hop`; the
    // transaction is returned (it lives on in the transaction layer).
    virtual SipServerGenericTransaction* ReplyProvisionalWithStatus(
        const Hop& hop, const std::shared_ptr<SipRequest>& request, const SipStatusCode& status,
        const SipHeader::HeaderVector& extraHeaders = {});

    const std::shared_ptr<SipCallContext>& GetContext() const { return context; }

protected:
    // The local tag, or a fresh one (not stored) while it is empty.
    std::string ReplyTag() const;

    zor::log::Category& m_elementLog;  // "sip.call.element"
    std::shared_ptr<SipCallContext> context;
};

}  // namespace zor::sip
