#pragma once

// An endpoint handler that also takes the endpoint-level conference and
// mailbox events: those reach only the endpoint's handlers of this type.
// Every report does nothing unless overridden.

#include <memory>
#include <string>

#include "conference/IEndpointConferenceEventHandler.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/MWIMailboxEventHandler.h"

namespace conference {
class Conference;
class ConferenceService;
}  // namespace conference

class GlobalEndpointEventHandler : public EndpointEventHandlerDefaultImpl,
                                   public conference::IEndpointConferenceEventHandler,
                                   public MWI::IEndpointMWIMailboxEventHandler {
public:
    using EndpointEventHandlerDefaultImpl::OnIncomingCall;

    // An incoming call, with the conference it leads into or none.
    virtual void OnIncomingCall(const std::shared_ptr<EndpointCall>& /*call*/,
                                const std::shared_ptr<conference::Conference>& /*conference*/) {}

    void OnNewConferenceAllowedState(bool /*allowed*/,
                                     KDNewConferenceAllowedReasonCode /*reason*/) override {}
    void OnConferenceServiceProvisioned(
        const std::shared_ptr<conference::ConferenceService>& /*service*/) override {}
    void OnIncomingInvitationToConference(
        const std::shared_ptr<conference::Conference>& /*conference*/,
        const std::string& /*fromUri*/, const std::string& /*fromDisplayName*/,
        const std::shared_ptr<EndpointCall>& /*call*/) override {}
    void OnCalledIntoConference(const std::shared_ptr<conference::Conference>& /*conference*/,
                                const std::shared_ptr<EndpointCall>& /*call*/) override {}

    void OnMailboxStateChanged(KDMailboxState /*state*/, KDMailboxStateReason /*reason*/) override {
    }
    void OnMailboxUpdate(KDMessageType /*type*/, bool /*waiting*/,
                         const std::shared_ptr<MWI::MessagesSummary>& /*summary*/) override {}
    void OnMailboxServerChanged(const std::string& /*mailboxUri*/) override {}
};

namespace conference {

namespace detail {

// An endpoint-level event as the endpoint's source delivers it: only to the
// handlers that are GlobalEndpointEventHandlers.
template <class Event>
struct GlobalEndpointEvent {
    using handler_type = GlobalEndpointEventHandler;
    const Event& event;
    template <class... Args>
    void operator()(GlobalEndpointEventHandler* handler, const Args&... args) const {
        event(handler, args...);
    }
};

}  // namespace detail

// Raises an endpoint-level conference event over the endpoint's event
// source.
template <class Event, class... Args>
void RaiseEndpointConferenceEvent(EndpointBase& endpoint, const Event& event, Args&&... args) {
    endpoint.GetEventsSource().RaiseEvent(detail::GlobalEndpointEvent<Event>{event},
                                          std::forward<Args>(args)...);
}

}  // namespace conference
