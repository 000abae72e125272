/*
 * Passes endpoint-wide conference news, such as an incoming call or a newly provisioned service,
 * to one GlobalEndpointEventHandler. Each event object looks up its log category when constructed,
 * and its operator hands a trace step, a failure text and the handler call to
 * DeliverToEndpointHandler. That helper decides whether to trace and keeps handler exceptions from
 * leaving the noexcept operators.
 */
#include "conference/EndpointConferenceEvents.h"

#include "PublicEventTexts.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "conference/Utils.h"
#include "endpoint/EndpointCall.h"

namespace conference {

using events_detail::kOperator;
using events_detail::UriOf;

namespace {

constexpr const char* kCategory = "conference.events";

// A null handler is ignored; the failure line names the operation.
template <class Trace, class Call>
void DeliverToEndpointHandler(zor::log::Category& log, const void* handler, Trace&& trace,
                              zor::log::FormatString<const char*> failed, Call&& call) noexcept {
    // Tested before the trace, so an ignored handler leaves no "Try raise" line in the log.
    if (handler == nullptr) {
        return;
    }
    // The trace lambdas build strings from URIs and call IDs; the level check spares that work
    // when nothing would be written.
    if (log.IsEnabledFor(zor::log::Priority::Trace)) {
        trace();
    }
    try {
        // Only the handler call is guarded here. The catch takes any type, so handlers may throw
        // things that are not standard exceptions.
        call();
    } catch (...) {
        // The text needs one %s, filled with the operation's name; its FormatString type is
        // declared for a single const char* argument.
        log.Error(failed, kOperator);
    }
}

// A null call gives an empty ID, so the trace lines can be written for events without a call.
std::string CallIdOf(const std::shared_ptr<EndpointCall>& call) {
    return call ? call->GetCallId() : std::string();
}

}  // namespace

ConferenceAllowedEvent::ConferenceAllowedEvent()
    : m_log(zor::log::Category::GetInstance(kCategory)) {}

void ConferenceAllowedEvent::operator()(GlobalEndpointEventHandler* handler, bool allowed,
                                        KDNewConferenceAllowedReasonCode reason) const noexcept {
    DeliverToEndpointHandler(
        m_log, handler,
        [&] {
            // Both values are written as text, so the log shows names instead of a number for the
            // reason.
            m_log.Trace(
                "%s. => Try raise OnNewConferenceAllowedState event. State = %s. Reason = %s",
                kOperator, Utils::BooleanToString(allowed),
                service::NewConferenceAllowedReasonCode::ToString(reason));
        },
        "%s: Failed to raise OnNewConferenceAllowedState event",
        [&] { handler->OnNewConferenceAllowedState(allowed, reason); });
}

ConferenceServiceProvisionedEvent::ConferenceServiceProvisionedEvent()
    : m_log(zor::log::Category::GetInstance(kCategory)) {}

void ConferenceServiceProvisionedEvent::operator()(
    GlobalEndpointEventHandler* handler,
    const std::shared_ptr<ConferenceService>& service) const noexcept {
    DeliverToEndpointHandler(
        m_log, handler,
        [&] {
            // Held in a local because c_str() points into it and must stay valid until Trace
            // returns.
            const std::string uri = UriOf(service);
            m_log.Trace("%s. => Try raise OnConferenceServiceProvisioned event. Service URI = %s",
                        kOperator, uri.c_str());
        },
        "%s: Failed to raise OnConferenceServiceProvisioned event",
        [&] { handler->OnConferenceServiceProvisioned(service); });
}

IncomingInvitationEvent::IncomingInvitationEvent()
    : m_log(zor::log::Category::GetInstance(kCategory)) {}

void IncomingInvitationEvent::operator()(GlobalEndpointEventHandler* handler,
                                         const std::shared_ptr<Conference>& conference,
                                         const std::string& fromUri,
                                         const std::string& fromDisplayName,
                                         const std::shared_ptr<EndpointCall>& call) const noexcept {
    DeliverToEndpointHandler(
        m_log, handler,
        [&] {
            const std::string conf = UriOf(conference);
            // The call is passed to the handler but not traced, so this line identifies an
            // invitation by conference and caller only.
            m_log.Trace(
                "%s. => Try raise OnIncomingInvitationToConference event. Conf. URI = %s. From "
                "URI = %s. From Displ. Name = %s",
                kOperator, conf.c_str(), fromUri.c_str(), fromDisplayName.c_str());
        },
        "%s: Failed to raise OnIncomingInvitationToConference event",
        [&] {
            handler->OnIncomingInvitationToConference(conference, fromUri, fromDisplayName, call);
        });
}

IncomingCallEvent::IncomingCallEvent() : m_log(zor::log::Category::GetInstance(kCategory)) {}

// Takes the call first and the conference second, the reverse of CalledIntoConferenceEvent. The
// conference may be null.
void IncomingCallEvent::operator()(GlobalEndpointEventHandler* handler,
                                   const std::shared_ptr<EndpointCall>& call,
                                   const std::shared_ptr<Conference>& conference) const noexcept {
    DeliverToEndpointHandler(
        m_log, handler,
        [&] {
            const std::string id = CallIdOf(call);
            // An incoming call without a conference is traced as "Unknown", while the handler
            // still receives the null pointer.
            const std::string conf = conference ? conference->GetURI() : std::string("Unknown");
            m_log.Trace("%s. => Try raise OnIncomingCall event. Call ID = %s. Conf. URI = %s. ",
                        kOperator, id.c_str(), conf.c_str());
        },
        "%s: Failed to raise OnIncomingCall event",
        [&] { handler->OnIncomingCall(call, conference); });
}

CalledIntoConferenceEvent::CalledIntoConferenceEvent()
    : m_log(zor::log::Category::GetInstance(kCategory)) {}

void CalledIntoConferenceEvent::operator()(
    GlobalEndpointEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<EndpointCall>& call) const noexcept {
    DeliverToEndpointHandler(
        m_log, handler,
        [&] {
            const std::string conf = UriOf(conference);
            // A null call shows up as an empty ID at the end of the line.
            const std::string id = CallIdOf(call);
            m_log.Trace(
                "%s. => Try raise OnCalledIntoConference event. Conf. URI = %s. Call ID = %s",
                kOperator, conf.c_str(), id.c_str());
        },
        "%s: Failed to raise OnCalledIntoConference event",
        [&] { handler->OnCalledIntoConference(conference, call); });
}

}  // namespace conference
