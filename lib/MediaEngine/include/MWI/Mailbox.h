#pragma once

// The message-waiting state of the user's mailbox: enabled flag, preferred
// and announced mailbox URI, state with reason, and one summary per message
// type. It follows the endpoint's registration state, reads the
// message-summary NOTIFYs the endpoint receives and raises the mailbox
// events. Runs on the endpoint's dispatcher only.

#include <map>
#include <memory>
#include <string>

#include "MWI/MailboxEndpoint.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/MWIMailboxEventHandler.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/sip/SipURL.h"

namespace zor::log {
class Category;
}

namespace MWI {

class Summary;

class Mailbox : public zor::base::NonCopyable, public EndpointEventHandlerDefaultImpl {
public:
    static const char* const SETTINGS_KEY;
    static const char* const MWI_MAILBOX_ENABLED;
    static const char* const MWI_PREFERED_MAILBOXURI;
    // The default of MWI_PREFERED_MAILBOXURI.
    static const char* const DEFAULT_PREFERED_MAILBOXURI;

    // `endpoint` may be null (no events then); it must outlive the mailbox
    // or its Terminate.
    Mailbox(zor::base::SettingsIO settings, IMailboxEndpoint* endpoint);
    ~Mailbox() override;

    // Leaves the endpoint's event source; the queries still work.
    void Terminate();

    bool SetMailboxSettings(bool enabled, const std::string& preferredMailboxUri);

    bool IsMessageWaiting(KDMessageType type) const;
    // The mailbox's own summary (later updates show); empty outside 0 to 3.
    std::shared_ptr<MessagesSummary> GetMessagesSummary(KDMessageType type) const;
    // All counts 0, no event.
    void SummariesReset();
    // Copies the counts; whether any is not 0.
    static bool UpdateSummary(const std::shared_ptr<Summary>& parsed,
                              const std::shared_ptr<MessagesSummary>& target);

    bool IsEnabled() const { return m_bEnabled; }
    std::string GetPreferredMailboxURI() const;
    std::string GetMailboxURI() const;
    KDMailboxState GetState() const { return m_state; }
    KDMailboxStateReason GetStateReason() const { return m_reason; }

    void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                zor::sip::KDSIPRegistrationReasonCode reason, long sipCode,
                                const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
                                const std::string& stsUri) override;
    void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& request) override;

    // From the message-summary scanner of a NOTIFY body.
    void OnMessageAccount(const SipURL& account);
    void OnMessageSummary(const std::shared_ptr<Summary>& summary);

private:
    void setState(KDMailboxState state, KDMailboxStateReason reason);
    template <class Event, class... Args>
    void raise(const Event& event, const Args&... args);

    zor::log::Category& m_log;
    zor::base::SettingsIO m_settings;
    IMailboxEndpoint* m_pEndpoint;
    KDMailboxState m_state = KDMBS_Inactive;
    KDMailboxStateReason m_reason = KDMBR_Deactivated;
    bool m_bEnabled = true;
    SipURL m_preferredMailboxURI;
    SipURL m_mailboxURI;
    std::map<KDMessageType, std::shared_ptr<MessagesSummary>> m_summaries;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace MWI
