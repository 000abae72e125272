#pragma once

// The per-dialog acceptors: the elements that turn an INVITE exchange (sent or
// received) or a REFER into a dialog.

#include <memory>
#include <utility>

#include "zor/sip/CallElement.h"

namespace zor::sip {

class DialogAcceptor : public CallElement {
public:
    explicit DialogAcceptor(std::shared_ptr<SipCallContext> context)
        : CallElement(std::move(context)) {}
    // Shares the context of the element (the dialog).
    explicit DialogAcceptor(const CallElement& element) : CallElement(element) {}
    ~DialogAcceptor() override;
};

// An acceptor of an INVITE exchange: of a received INVITE (a request
// acceptor) or of one fork of the responses to a sent INVITE.
class InviteAcceptor : public DialogAcceptor {
public:
    explicit InviteAcceptor(std::shared_ptr<SipCallContext> context)
        : DialogAcceptor(std::move(context)) {}
    explicit InviteAcceptor(const CallElement& element) : DialogAcceptor(element) {}
    ~InviteAcceptor() override;

    virtual bool IsRequestAcceptor() const = 0;
};

}  // namespace zor::sip
