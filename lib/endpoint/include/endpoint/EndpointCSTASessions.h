#pragma once

// The endpoint's CSTA sessions and its CSTA switch ("EnableCSTA"): sessions
// are made for the three carriers (an outgoing CSTA-only call, an incoming
// CSTA INVITE, an existing call), found by session ID (the Call-ID) or
// position, removed, and ended together on reset or shut-down. Also the
// CSTA-only SIP call of a session, which answers the peer's in-dialog
// requests and passes the CSTA traffic, its state and its errors on.
//
// Runs on the SIP core's dispatcher thread; takes no locks.

#include <memory>
#include <string>
#include <vector>

#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCSTASession.h"
#include "zor/base/EventSource.h"
#include "zor/base/KDTError.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/sip/CSTACall.h"

class EndpointBase;
class EndpointCall;
class SipRequest;

namespace zor::log {
class Category;
}
namespace zor::sip {
class SipInviteService;
}

// The CSTA-only SIP call of one session.
class CallbacksCSTACall : public zor::sip::CSTACall {
public:
    // Outgoing, to `remote` (may be empty).
    CallbacksCSTACall(EndpointCSTASession& session, EndpointBase& endpoint,
                      const std::string& remote);
    // For the incoming INVITE the service holds.
    CallbacksCSTACall(EndpointCSTASession& session, EndpointBase& endpoint,
                      const zor::sip::SipInviteService& service);
    ~CallbacksCSTACall() override;

    // The session is going: nothing more reaches it.
    void DetachSession() { m_session = nullptr; }

    void onUpdatedContext() override {}
    void onError(Error error) override;
    void onGenericFailure(zor::sip::SipInviteClient* client,
                          const std::shared_ptr<SipResponse>& response) override;
    void onSipTransportSelected(zor::sip::SipInviteClient*, const zor::sip::Hop&) override {}
    void onSipLocalAddressSelected(zor::sip::SipInviteClient*, const zor::sip::Hop&) override {}
    bool retryOnIncompatibleTransportProtocol() override { return false; }
    void onCliInviteFinished(Dialog* dialog) override;
    void onCliInviteTimeout(Dialog* dialog) override;
    void onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) override;
    void onSrvInvite(Dialog* dialog) override;
    void onSrvAckTimeout(Dialog*) override {}
    void onSrvReinvite(Dialog* dialog) override;
    void onSrvReinviteAck(Dialog* dialog) override;
    void onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& request) override;
    void onInfo(Dialog* dialog) override;
    void onOptions(Dialog* dialog) override;
    void onRefer(Dialog* dialog) override;
    void onNotify(Dialog* dialog) override;
    void onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& response) override;
    void onInfoFailed(InfoClient* client) override;
    void onOptionsResponse(OptionsClient* client,
                           const std::shared_ptr<SipResponse>& response) override;
    void onOptionsFailed(OptionsClient* client) override;
    void onNewState() override;
    void onCliInviteResponse(const std::shared_ptr<SipResponse>& response) override;
    // A request queued behind another that the dialog's end left unsent fails
    // as an unanswered one does (408), with no CSeq of its own.
    void onQueuedInfoDropped(const PayloadPtr& payload) override;

    // The KDTError a call error becomes; OK with `known` false for the
    // numbers the session ignores.
    static KDTError ToKDTError(Error error, bool& known);

private:
    EndpointCSTASession* m_session;
    zor::log::Category& m_log;
};

class EndpointCSTASessions
    : public events::GenericEventsSource::EventsHandlerAdapter<EndpointCSTASessionsEventHandler*>,
      public endpoint::EndpointBaseCSTASessions {
public:
    using SessionsEvents =
        events::GenericEventsSource::EventsHandlerAdapter<EndpointCSTASessionsEventHandler*>;
    using SessionPtr = std::shared_ptr<EndpointCSTASession>;

    EndpointCSTASessions(EndpointBase* endpoint, const zor::base::SettingsIO& settings);
    ~EndpointCSTASessions() override;

    // The collection of that endpoint, when it is one of these.
    static std::shared_ptr<EndpointCSTASessions> Of(const EndpointBase& endpoint);

    // ---- the switch
    bool IsEnabled() const override { return m_enabled; }
    bool SetCSTASettings(bool enabled) override;

    // ---- making sessions
    SessionPtr CreateNewCSTASession(const std::string& remoteURL);
    // Throws InvalidStringParameterException when the text is no SIP URL.
    static void CreateNewCSTASession_Validate(const std::string& remoteURL);
    // The session already on that call when there is one.
    SessionPtr CreateCSTASessionForCall(const std::shared_ptr<EndpointCall>& call);
    SessionPtr CreateCSTASessionForCall(const std::string& callId);
    SessionPtr CreateCSTASessionForInvite(const zor::sip::SipInviteService& service,
                                          const std::shared_ptr<SipRequest>& request);

    // ---- finding
    SessionPtr GetCSTASessionByID(const std::string& id) const;
    SessionPtr GetCSTASession(const std::string& id) const { return GetCSTASessionByID(id); }
    // Throws InvalidIntegerParameterException when the index is not below the count.
    void GetItem(unsigned index, SessionPtr& out) const;
    std::size_t GetItem_Validate(unsigned index) const;
    void GetItem(const std::string& id, SessionPtr& out) const { out = GetCSTASessionByID(id); }
    bool HasItemWithKey(const std::string& id) const { return GetCSTASessionByID(id) != nullptr; }
    std::size_t GetCount() const { return m_sessions.size(); }

    // ---- removing and ending
    bool RemoveCSTASession(const EndpointCSTASession* session);
    bool RemoveTerminatedCSTASessions();
    void TerminateCSTASessions(const KDTError& error);

    // ---- announcements
    void OnSessionCreated(const SessionPtr& session);
    void OnSessionRemoved(const SessionPtr& session);

    // ---- endpoint::EndpointBaseCSTASessions
    void TerminateAllSessions(const KDTError& error) override { TerminateCSTASessions(error); }
    std::shared_ptr<recording::CstaSessionView> CreateSessionForCall(
        const std::shared_ptr<EndpointCall>& call) override;

private:
    void Append(const SessionPtr& session);

    EndpointBase* m_endpoint;
    zor::base::SettingsIO m_settings;
    bool m_enabled;
    std::vector<SessionPtr> m_sessions;
    zor::log::Category& m_log;
    zor::base::SequenceGuard m_sequence;
    events::GenericEventsSource m_events;
};
