#pragma once

// What the whole-conference real-peer tests share: the fixture whose
// endpoint has the conference collections and joins the SIPp engine's
// conference through them, and the engine's events of a connection joining.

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

// The endpoint "conf" with both conference collections and CSTA on; its
// calls and sessions speak as LocalUri().
class ConferencePeerFixture : public SippPeerFixture<ConferenceTestEndpoint, ConferenceTestParts> {
protected:
    // A test that added handlers to the conference takes them out first.
    void Drop() override {
        m_conference.reset();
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
            if (then) {
                then(settings);
            }
        });
    }
    std::string Local() const { return LocalUri(); }
    // Makes the conference for `engine` (then `made` runs on the loop) and
    // initializes it; its call, null on a refusal (the test's failure).
    std::shared_ptr<EndpointCall> Create(const SippConferenceEngine& engine,
                                         const std::function<void()>& made = {}) {
        std::shared_ptr<EndpointCall> call;
        OnLoop([&] {
            try {
                ASSERT_TRUE(m_services->Add(engine.Uri(), KDCST_CSTA));
                m_conference = m_conferences->CreateNewConference(engine.Uri());
                ASSERT_TRUE(m_conference);
                if (made) {
                    made();
                }
                call = m_conference->Initialize();
            } catch (const zor::base::Exception& e) {
                ADD_FAILURE() << e.GetDescription();
                call.reset();
            }
        });
        return call;
    }
    // The test endpoint has no media hardware: the call's media is ready
    // once it is prepared, as the desktop handler reports.
    bool MediaReady(const std::shared_ptr<EndpointCall>& call) {
        if (!WaitFor([&] {
                return OnLoop([&] { return call->GetState() == zor::sip::CALL_PREPARING; });
            })) {
            return false;
        }
        OnLoop([&] { call->onActiveStateSuccess(); });
        return true;
    }
    // Create, then the call's media up; `call` is the conference call.
    void Join(const SippConferenceEngine& engine, std::shared_ptr<EndpointCall>& call,
              const std::function<void()>& made = {}) {
        call = Create(engine, made);
        ASSERT_TRUE(call);
        ASSERT_TRUE(MediaReady(call)) << engine.Failure();
    }

    std::shared_ptr<ConferenceServices> m_services;
    std::shared_ptr<Conferences> m_conferences;
    std::shared_ptr<Conference> m_conference;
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
