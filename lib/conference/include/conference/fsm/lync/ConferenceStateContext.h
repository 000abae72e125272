#pragma once

// The Lync flavour of a conference's blackboard: the conference-info
// subscription and the local user's C3P session toward the focus; for a
// received invitation also the invitation and the call it belongs to; for a
// new conference the C3P client toward the focus factory. Used on the
// engine's default dispatcher only.
//
// Subscriptions and clients go only toward the host of the provisioned
// focus factory (the conference service's URI), with the registration's
// proxy and credentials; for any other host none is made. They speak as the
// conference's local address, or as the local user URI when the conference
// has none.

#include <memory>
#include <string>

#include "conference/fsm/StateContextBase.h"
#include "conference/lync/ConferenceInfoUtilities.h"

class EndpointCall;
class SipURL;

namespace zor::msproto {
class C3PServiceClient;
class ConfInfoSubscribeClient;
class ProtoEventHandler;
}  // namespace zor::msproto

namespace conference {
class InviteSession;
}

namespace conference::lync {
class UserSession;
}

namespace conference::fsm::lync {

class ConferenceStateContext : public StateContextBase {
public:
    explicit ConferenceStateContext(EndpointBase* endpoint);
    ~ConferenceStateContext() override;

    // Hangs the user session up, lets the conference information, the
    // subscriber, the user session and the kept transferred calls go, then
    // ends the conference call.
    void Hangup() override;
    // The audio-video MCU of the focus; empty before it is known.
    std::string GetConferenceURIForCall() const override;

    // A new subscriber to the conference URI, not stored; null when that URI
    // is not on the focus factory's host or does not parse.
    std::shared_ptr<zor::msproto::ConfInfoSubscribeClient> CreateConfInfoSubscriber();
    // Refreshes the stored conference-info subscription inside its dialog,
    // which makes the focus send its full state again (RFC 6665 §4.1.2.2,
    // RFC 4575 §4.1); false, and nothing sent, without one.
    virtual bool RefreshConfInfoSubscription();
    void AddConfInfoSubscriberEventHandler(zor::msproto::ProtoEventHandler* handler);
    void RemoveConfInfoSubscriberEventHandler(zor::msproto::ProtoEventHandler* handler);
    void AddUserSessionEventHandler(zor::msproto::ProtoEventHandler* handler);
    void RemoveAddUserSessionEventHandler(zor::msproto::ProtoEventHandler* handler);

    const std::shared_ptr<zor::msproto::ConfInfoSubscribeClient>& GetConfInfoSubscriber() const {
        return m_subscriber;
    }
    void SetConfInfoSubscriber(std::shared_ptr<zor::msproto::ConfInfoSubscribeClient> subscriber);
    const std::shared_ptr<conference::lync::UserSession>& GetUserSession() const {
        return m_userSession;
    }
    void SetUserSession(std::shared_ptr<conference::lync::UserSession> session);

protected:
    // Whether `url` names the provisioned focus factory's host; logs a
    // refusal for `what` otherwise.
    bool OnFocusFactoryHost(const SipURL& url, const char* what) const;
    // Keeps `object` alive until the dispatcher's next turn: a context is
    // often cleared from inside that object's own report.
    template <class T>
    static void ReleaseLater(std::shared_ptr<T> object);

private:
    std::shared_ptr<zor::msproto::ConfInfoSubscribeClient> m_subscriber;
    std::shared_ptr<conference::lync::UserSession> m_userSession;

public:
    // The entity and version of the roster the conference information holds.
    conference::lync::RosterMark& GetRosterMark() { return m_rosterMark; }

private:
    conference::lync::RosterMark m_rosterMark;
};

// The context of a conference joined through a received invitation.
class IncomingConferenceStateContext : public ConferenceStateContext {
public:
    using ConferenceStateContext::ConferenceStateContext;
    ~IncomingConferenceStateContext() override;

    // Ends the invitation, lets it and the correlated call go, then the
    // plain Lync hang-up.
    void Hangup() override;
    // Declines the invitation while it is offered and lets it and the
    // correlated call go; the conference call is left alone.
    void Reject() override;
    void DestroyInviteSession();
    void AddInviteSessionEventHandler(zor::msproto::ProtoEventHandler* handler);
    void RemoveInviteSessionEventHandler(zor::msproto::ProtoEventHandler* handler);

    const std::shared_ptr<conference::InviteSession>& GetInviteSession() const {
        return m_inviteSession;
    }
    void SetInviteSession(std::shared_ptr<conference::InviteSession> session) {
        m_inviteSession = std::move(session);
    }
    const std::shared_ptr<EndpointCall>& GetCorrelatedCall() const { return m_correlatedCall; }
    void SetCorrelatedCall(std::shared_ptr<EndpointCall> call) {
        m_correlatedCall = std::move(call);
    }

private:
    std::shared_ptr<conference::InviteSession> m_inviteSession;
    std::shared_ptr<EndpointCall> m_correlatedCall;
};

// The context of a conference this endpoint creates at the focus factory.
class OutgoingConferenceStateContext : public ConferenceStateContext {
public:
    using ConferenceStateContext::ConferenceStateContext;
    ~OutgoingConferenceStateContext() override;

    // Lets the C3P client go, then the plain Lync hang-up.
    void Hangup() override;
    // A new client toward the focus factory URI, not stored; null when that
    // URI is not the provisioned focus factory's host or does not parse.
    std::shared_ptr<zor::msproto::C3PServiceClient> CreateC3PServiceClient();
    void DestroyC3PServiceClient();
    void AddC3PServiceClientEventHandler(zor::msproto::ProtoEventHandler* handler);
    void RemoveC3PServiceClientEventHandler(zor::msproto::ProtoEventHandler* handler);

    const std::shared_ptr<zor::msproto::C3PServiceClient>& GetC3PServiceClient() const {
        return m_c3pClient;
    }
    void SetC3PServiceClient(std::shared_ptr<zor::msproto::C3PServiceClient> client);
    const std::string& GetFocusFactoryURI() const { return m_focusFactoryUri; }
    void SetFocusFactoryURI(const std::string& uri) { m_focusFactoryUri = uri; }
    bool IsPstnConferencingEnabled() const { return m_pstnEnabled; }
    void SetPstnConferencingEnabled(bool enabled) { m_pstnEnabled = enabled; }

private:
    std::shared_ptr<zor::msproto::C3PServiceClient> m_c3pClient;
    std::string m_focusFactoryUri;
    bool m_pstnEnabled = false;
};

}  // namespace conference::fsm::lync
