#pragma once

// The CSTA flavour of a conference's blackboard: the conference's CSTA
// session, on which every request of the conference goes out and every event
// comes in, and what the setup learns of the conference engine. Used on the
// engine's dispatcher thread only.

#include <memory>
#include <string>

#include "conference/csta/SessionHelper.h"
#include "conference/csta/responses/SupportedFeatures.h"
#include "conference/fsm/StateContextBase.h"

class EndpointCSTASession;
class EndpointCSTASessionEventHandler;

namespace conference::fsm::csta {

class ConferenceStateContext : public StateContextBase, public conference::csta::CommandContext {
public:
    // `serviceURI` is the conference engine's CSTA address.
    ConferenceStateContext(EndpointBase* endpoint, std::string serviceURI);
    ~ConferenceStateContext() override;

    // Hangs the session up (unless a failed setup keeps its call), takes it
    // out of the endpoint's list and drops it, then ends the conference call.
    void Hangup() override;
    // The focus URI.
    std::string GetConferenceURIForCall() const override;

    // What the participant commands use: the session, the focus URI and the
    // conference's handler of internal reports.
    std::shared_ptr<conference::csta::CommandSession> GetCommandSession() const override;
    std::string GetFocusURI() const override { return GetConferenceURIForCall(); }
    internal::events::ConferenceStateEventHandler* GetConferenceStateHandler() const override;

    // A new session of its own towards the service, its call's networking
    // set up; not stored. Null without an endpoint or its session list;
    // throws what the list throws for a service URI that is no SIP URI.
    std::shared_ptr<EndpointCSTASession> CreateSession();
    // A new session on the dialog of `call`; null when none can be made.
    std::shared_ptr<EndpointCSTASession> CreateSessionForCall(
        const std::shared_ptr<EndpointCall>& call);
    // On the current session's events; nothing without a session.
    void AddSessionEventHandler(EndpointCSTASessionEventHandler* handler);
    void RemoveSessionEventHandler(EndpointCSTASessionEventHandler* handler);

    const std::shared_ptr<EndpointCSTASession>& GetCSTASession() const { return m_cstaSession; }
    void SetCSTASession(std::shared_ptr<EndpointCSTASession> session);
    const std::string& GetServiceURI() const { return m_serviceURI; }
    const std::string& GetMonitorCrossRefID() const { return m_monitorCrossRefID; }
    void SetMonitorCrossRefID(const std::string& id) { m_monitorCrossRefID = id; }
    const std::string& GetPrivateFocusURI() const { return m_privateFocusURI; }
    void SetPrivateFocusURI(const std::string& uri) { m_privateFocusURI = uri; }
    bool IsFocusURIPrivate() const { return m_isFocusURIPrivate; }
    void SetFocusURIPrivate(bool isPrivate) { m_isFocusURIPrivate = isPrivate; }
    conference::csta::responses::SupportedFeatures& GetSupportedFeatures() {
        return m_supportedFeatures;
    }
    const conference::csta::responses::SupportedFeatures& GetSupportedFeatures() const {
        return m_supportedFeatures;
    }

private:
    std::shared_ptr<EndpointCSTASession> m_cstaSession;
    std::string m_serviceURI;
    std::string m_monitorCrossRefID;
    std::string m_privateFocusURI;
    bool m_isFocusURIPrivate = false;
    conference::csta::responses::SupportedFeatures m_supportedFeatures;
};

// The context of a conference this endpoint creates itself.
class OutgoingConferenceStateContext : public ConferenceStateContext {
public:
    using ConferenceStateContext::ConferenceStateContext;
    ~OutgoingConferenceStateContext() override;
};

}  // namespace conference::fsm::csta
