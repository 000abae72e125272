/*
 * Tracks the message-waiting state of one mailbox: its enabled flag, state, URIs and one set of
 * counters per message type. Registration changes drive the state, and while it is active the body
 * of a notify request is scanned for a new account or new counters. Changes are announced through
 * the endpoint's event source. The endpoint is borrowed, not owned, and once Terminate has cleared
 * it no more events go out. Settings, registration and notify calls must come on one sequence.
 */
#include "MWI/Mailbox.h"

#include "MWI/MailboxEvents.h"
#include "MWI/SimpleMessageSummaryScanner.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "zor/base/RegExp.h"
#include "zor/log/Category.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURLParser.h"

namespace MWI {

namespace {

// The constructor makes one summary for each type listed here. For other types the lookup returns
// null and incoming counters are dropped.
constexpr KDMessageType kTypes[] = {KDMBT_Audio, KDMBT_Video, KDMBT_Message, KDMBT_Fax};

// A mailbox event as the endpoint's source delivers it: only to the handlers
// that are GlobalEndpointEventHandlers.
template <class Event>
struct GlobalEvent {
    using handler_type = GlobalEndpointEventHandler;
    // Held by reference, and raise is called with temporaries, so the event exists only until that
    // raise call returns.
    const Event& event;
    template <class... Args>
    void operator()(GlobalEndpointEventHandler* handler, const Args&... args) const {
        event(handler, args...);
    }
};

// The text of the request's body: its first part's, else its own.
const std::string* BodyText(const SipRequest& request) {
    // When the request has parts, only the first counts: if it is null or has no payload the
    // result is null, with no fallback to the request's own payload.
    const auto& parts = request.GetParts();
    const SipPayload* payload = !parts.empty()
                                    ? (parts.front() ? parts.front()->m_pPayload.get() : nullptr)
                                    : request.m_pPayload.get();
    // The pointer leads into the request's payload, so the request must outlive its use.
    return payload != nullptr ? &payload->GetData() : nullptr;
}

// The URI of the text, or an empty one when it does not parse.
SipURL ParseURI(const std::string& text) {
    // Only these two parsing exceptions become an empty URI; others pass through to the caller.
    try {
        const zor::sip::SipURLParser parser(text);
        return parser.GetURL();
    } catch (const SipParsingException&) {
    } catch (const zor::base::RegExpException&) {
    }
    return SipURL();
}

}  // namespace

const char* const Mailbox::SETTINGS_KEY = "MWIMailbox";
const char* const Mailbox::MWI_MAILBOX_ENABLED = "Enabled";
const char* const Mailbox::MWI_PREFERED_MAILBOXURI = "PreferedMailboxURI";
const char* const Mailbox::DEFAULT_PREFERED_MAILBOXURI = "sip:123@localhost";

Mailbox::Mailbox(zor::base::SettingsIO settings, IMailboxEndpoint* endpoint)
    : m_log(zor::log::Category::GetInstance("MWI.mailbox")),
      m_settings(std::move(settings)),
      m_pEndpoint(endpoint) {
    m_bEnabled = m_settings.ReadBoolean(MWI_MAILBOX_ENABLED, true);
    if (m_pEndpoint != nullptr) {
        m_pEndpoint->GetEventsSource().AddHandler(this);
    }
    // The default applies when the setting is absent. If the text is empty or cannot be parsed,
    // both URIs stay as they were default-constructed.
    const std::string preferred =
        m_settings.ReadString(MWI_PREFERED_MAILBOXURI, DEFAULT_PREFERED_MAILBOXURI);
    SipURL uri;
    if (!preferred.empty() && uri.FromString(preferred)) {
        m_preferredMailboxURI = uri;
        m_mailboxURI = uri;
    }
    // Summaries are created once and changed in place from then on, so a pointer handed out
    // earlier keeps showing current counters.
    for (const KDMessageType type : kTypes) {
        m_summaries.emplace(type, std::make_shared<MessagesSummary>());
    }
}

Mailbox::~Mailbox() {
    Terminate();
}

// Clearing the endpoint makes a second call harmless, which matters because the destructor calls
// this again after an explicit Terminate.
void Mailbox::Terminate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pEndpoint != nullptr) {
        m_pEndpoint->GetEventsSource().RemoveHandler(this);
        m_pEndpoint = nullptr;
    }
}

template <class Event, class... Args>
void Mailbox::raise(const Event& event, const Args&... args) {
    if (m_pEndpoint != nullptr) {
        m_pEndpoint->GetEventsSource().RaiseEvent(GlobalEvent<Event>{event}, args...);
    }
}

void Mailbox::setState(KDMailboxState state, KDMailboxStateReason reason) {
    // The members are stored before the event goes out, so a handler that asks the mailbox sees
    // the new state.
    m_state = state;
    m_reason = reason;
    raise(MailboxStateChangedEvent(), m_state, m_reason);
}

// Both settings are written before any member changes, and a failed write returns false with the
// members untouched. A URI that does not parse is no failure: the text is stored and the member
// URIs become empty.
bool Mailbox::SetMailboxSettings(bool enabled, const std::string& preferredMailboxUri) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const SipURL preferred = ParseURI(preferredMailboxUri);

    long error = 0;
    if (!m_settings.WriteBoolean(MWI_MAILBOX_ENABLED, enabled, error)) {
        m_log.Error("%s. Can't set \"Enabled\" settings value. Error = %d", "SetMailboxSettings",
                    static_cast<int>(error));
        return false;
    }
    if (!m_settings.WriteString(MWI_PREFERED_MAILBOXURI, preferredMailboxUri, error)) {
        m_log.Error("%s. Can't set \"PreferedMailboxURI\" settings value. Error = %d",
                    "SetMailboxSettings", static_cast<int>(error));
        return false;
    }
    if (enabled != m_bEnabled) {
        SummariesReset();
        // The registration state is optional. With no registration it compares unequal to
        // KD_Registered, so enabling the mailbox then leaves it inactive until a registration
        // event arrives.
        const bool registered = enabled && m_pEndpoint != nullptr &&
                                m_pEndpoint->GetSIPRegistrationState() == zor::sip::KD_Registered;
        m_bEnabled = enabled;
        if (registered) {
            setState(KDMBS_Active, KDMBR_Undefined);
        } else {
            setState(KDMBS_Inactive, KDMBR_Deactivated);
        }
    }
    m_bEnabled = enabled;
    m_preferredMailboxURI = preferred;
    // The URI in use returns to the preferred one, replacing an account learned from an earlier
    // notify.
    m_mailboxURI = m_preferredMailboxURI;
    return true;
}

bool Mailbox::IsMessageWaiting(KDMessageType type) const {
    const auto summary = GetMessagesSummary(type);
    return summary && summary->AnyWaiting();
}

std::shared_ptr<MessagesSummary> Mailbox::GetMessagesSummary(KDMessageType type) const {
    const auto it = m_summaries.find(type);
    return it != m_summaries.end() ? it->second : nullptr;
}

void Mailbox::SummariesReset() {
    for (auto& [type, summary] : m_summaries) {
        summary->Reset();
    }
}

// Copies the four counters into the existing target instead of replacing it. Returns whether
// anything is waiting afterwards, and false without copying when either pointer is null.
bool Mailbox::UpdateSummary(const std::shared_ptr<Summary>& parsed,
                            const std::shared_ptr<MessagesSummary>& target) {
    if (!parsed || !target) {
        return false;
    }
    target->newMessages = parsed->newMessages;
    target->newUrgentMessages = parsed->newUrgentMessages;
    target->oldMessages = parsed->oldMessages;
    target->oldUrgentMessages = parsed->oldUrgentMessages;
    return target->AnyWaiting();
}

std::string Mailbox::GetPreferredMailboxURI() const {
    return m_preferredMailboxURI.IsEmpty() ? std::string() : m_preferredMailboxURI.ToString();
}

std::string Mailbox::GetMailboxURI() const {
    return m_mailboxURI.IsEmpty() ? std::string() : m_mailboxURI.ToString();
}

void Mailbox::OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                     zor::sip::KDSIPRegistrationReasonCode, long,
                                     const std::shared_ptr<zor::net::CertificateWrapper>&,
                                     const std::string&) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // While disabled, registration changes are ignored; SetMailboxSettings asks for the current
    // registration state when the mailbox is enabled again.
    if (!m_bEnabled) {
        return;
    }
    switch (state) {
        case zor::sip::KD_NotRegistered:
            m_state = KDMBS_Inactive;
            m_reason = KDMBR_Deactivated;
            break;
        case zor::sip::KD_Registering:
            m_state = KDMBS_Subscribing;
            m_reason = KDMBR_Undefined;
            break;
        case zor::sip::KD_Registered:
            m_state = KDMBS_Active;
            m_reason = KDMBR_Undefined;
            break;
        // A state not listed changes nothing, yet the event below still goes out with the values
        // already held.
        default:
            break;
    }
    raise(MailboxStateChangedEvent(), m_state, m_reason);
}

void Mailbox::OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Notifies count only in the active state, so one that arrives before registration completes
    // or while the mailbox is disabled is dropped.
    if (m_state != KDMBS_Active || !request) {
        return;
    }
    const std::string* body = BodyText(*request);
    if (body == nullptr) {
        return;
    }
    // The scanner is given this mailbox, whose OnMessageAccount and OnMessageSummary take in what
    // a body contains.
    SimpleMessageSummaryScanner scanner(this);
    scanner.Scan(*body);
}

// An account equal to the URI in use raises nothing, so repeated notifies for the same mailbox
// stay silent.
void Mailbox::OnMessageAccount(const SipURL& account) {
    if (account == m_mailboxURI) {
        return;
    }
    m_mailboxURI = account;
    raise(MailboxServerChangedEvent(), GetMailboxURI());
}

void Mailbox::OnMessageSummary(const std::shared_ptr<Summary>& summary) {
    // The summary is dereferenced at once and must not be null.
    const auto target = GetMessagesSummary(summary->GetType());
    if (!target) {
        return;
    }
    // The counters are updated before the event is raised, because handlers receive the shared
    // target itself and read the new values from it.
    const bool waiting = UpdateSummary(summary, target);
    raise(MailboxUpdateEvent(), summary->GetType(), waiting, target);
}

}  // namespace MWI
