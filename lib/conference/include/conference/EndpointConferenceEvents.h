#pragma once

// The events of the endpoint-level conference announcements. They go to the
// endpoint's GlobalEndpointEventHandlers only; each invocation ignores a
// null handler, writes its trace line and turns anything the handler throws
// into its error line.

#include <memory>
#include <string>

#include "conference/ConferenceServiceTypes.h"

class EndpointCall;
class GlobalEndpointEventHandler;

namespace zor::log {
class Category;
}

namespace conference {

class Conference;
class ConferenceService;

class ConferenceAllowedEvent {
public:
    ConferenceAllowedEvent();
    virtual ~ConferenceAllowedEvent() = default;
    void operator()(GlobalEndpointEventHandler* handler, bool allowed,
                    KDNewConferenceAllowedReasonCode reason) const noexcept;

private:
    zor::log::Category& m_log;
};

class ConferenceServiceProvisionedEvent {
public:
    ConferenceServiceProvisionedEvent();
    virtual ~ConferenceServiceProvisionedEvent() = default;
    void operator()(GlobalEndpointEventHandler* handler,
                    const std::shared_ptr<ConferenceService>& service) const noexcept;

private:
    zor::log::Category& m_log;
};

class IncomingInvitationEvent {
public:
    IncomingInvitationEvent();
    virtual ~IncomingInvitationEvent() = default;
    void operator()(GlobalEndpointEventHandler* handler,
                    const std::shared_ptr<Conference>& conference, const std::string& fromUri,
                    const std::string& fromDisplayName,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

class IncomingCallEvent {
public:
    IncomingCallEvent();
    virtual ~IncomingCallEvent() = default;
    // The conference may be null: a call that leads into none.
    void operator()(GlobalEndpointEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
                    const std::shared_ptr<Conference>& conference) const noexcept;

private:
    zor::log::Category& m_log;
};

class CalledIntoConferenceEvent {
public:
    CalledIntoConferenceEvent();
    virtual ~CalledIntoConferenceEvent() = default;
    void operator()(GlobalEndpointEventHandler* handler,
                    const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

}  // namespace conference
