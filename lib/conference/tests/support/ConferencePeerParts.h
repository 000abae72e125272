#pragma once

// What the whole-conference real-peer tests share: the local identity the
// test endpoint lacks, the fixture whose endpoint has the conference
// collections and joins the SIPp engine's conference through them, and the
// engine's events of a connection joining.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceTestEndpoint.h"
#include "SippConferenceEngine.h"
#include "SippPeerFixture.h"
#include "StateEventJournal.h"
#include "UaFixture.h"
#include "conference/Conference.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"

namespace conference::test {

// Gives each CSTA-only session the local user's address and contact, as
// the client's identity does (the test endpoint has none).
class LocalIdentity : public EndpointCSTASessionsEventHandlerDefaultImpl {
public:
    void OnCSTASessionCreated(const EndpointCSTASessionPtr& session) override {
        if (session->GetEndpointCall() != nullptr) {
            return;
        }
        zor::sip::CSTACall* call = session->GetCSTACall().get();
        call->setLocalAddress(zor::sip::test::MakeAddress(local));
        call->localContact = zor::sip::test::MakeContact(local);
    }
    std::string local;
};

// The endpoint "conf" with both conference collections and CSTA on; each
// CSTA-only session and the conference call carry "sip:alice@<us>".
class ConferencePeerFixture : public SippPeerFixture<ConferenceTestEndpoint, ConferenceTestParts> {
protected:
    // A test that added handlers to the conference takes them out first.
    void Drop() override {
        m_conference.reset();
        m_parts->cstaSessions->SessionsEvents::RemoveHandler(&m_identity);
        m_conferences->Terminate();
        m_services->Terminate();
        m_ep->conferences.reset();
        m_ep->services.reset();
    }
    void AfterDestroy() override {
        m_conferences.reset();
        m_services.reset();
    }
    // `then` runs on the loop once the collections are in place.
    void Begin(const std::function<void(const zor::base::SettingsIO&)>& then = {}) {
        StartEndpoint([&](const zor::base::SettingsIO& settings) {
            m_services = std::make_shared<ConferenceServices>(
                settings.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY), m_ep.get());
            m_ep->services = m_services;
            m_conferences = std::make_shared<Conferences>(m_ep.get());
            m_ep->conferences = m_conferences;
            ASSERT_TRUE(m_parts->cstaSessions->SetCSTASettings(true));
            m_identity.local = Local();
            m_parts->cstaSessions->SessionsEvents::AddHandler(&m_identity);
            if (then) {
                then(settings);
            }
        });
    }
    std::string Local() const { return "sip:alice@" + Me(); }
    // Makes the conference for `engine` (then `made` runs on the loop),
    // initializes it and brings its call's media up; `call` is the
    // conference call.
    void Join(const SippConferenceEngine& engine, std::shared_ptr<EndpointCall>& call,
              const std::function<void()>& made = {}) {
        OnLoop([&] {
            try {
                ASSERT_TRUE(m_services->Add(engine.Uri(), KDCST_CSTA));
                m_conference = m_conferences->CreateNewConference(engine.Uri());
                ASSERT_TRUE(m_conference);
                if (made) {
                    made();
                }
                call = m_conference->Initialize();
                ASSERT_TRUE(call);
                call->setLocalAddress(zor::sip::test::MakeAddress(Local()));
                call->localContact = zor::sip::test::MakeContact(Local());
            } catch (const zor::base::Exception& e) {
                FAIL() << e.GetDescription();
            }
        });
        ASSERT_TRUE(call);
        // The test endpoint has no media hardware: the call's media is
        // ready once it is prepared, as the desktop handler reports.
        ASSERT_TRUE(WaitFor([&] {
            return OnLoop([&] { return call->GetState() == zor::sip::CALL_PREPARING; });
        })) << engine.Failure();
        OnLoop([&] { call->onActiveStateSuccess(); });
    }

    std::shared_ptr<ConferenceServices> m_services;
    std::shared_ptr<Conferences> m_conferences;
    std::shared_ptr<Conference> m_conference;
    LocalIdentity m_identity;
};

// The engine's Originated and Established events of a connection `callId`
// that joins the conference: our own (`participantId` empty; `called` the
// focus the engine names, `us` our address) or another's (`called` its
// address, `participantId` its ID). `established` is added to the
// Established event's end (call characteristics and the like).
inline std::vector<EngineEvent> JoinEvents(const std::string& callId, const std::string& called,
                                           const std::string& us, const std::string& participantId,
                                           const std::string& established = "") {
    const std::string connected = "<localConnectionInfo>connected</localConnectionInfo>";
    const std::string originated =
        participantId.empty()
            ? Dev("callingDevice", us) + Dev("calledDevice", called) + connected +
                  "<cause>conference</cause>"
            : Dev("calledDevice", called) + connected +
                  "<correlatorData><private xmlns=\"\"><ParticipantID>" + participantId +
                  "</ParticipantID></private></correlatorData><cause>newCall</cause>";
    const std::string peer = participantId.empty() ? us : called;
    return {
        EventDocument("OriginatedEvent", Conn("originatedConnection", callId) + originated,
                      kMonitorCrossRefId),
        EventDocument("EstablishedEvent",
                      Conn("establishedConnection", callId) +
                          Dev("callingDevice", FocusUriTemplate()) + Dev("calledDevice", peer) +
                          connected + "<cause>normal</cause>" + established,
                      kMonitorCrossRefId),
    };
}

}  // namespace conference::test
