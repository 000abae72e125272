#pragma once

// The running CSTA conference: on entry it starts the CSTA event monitor on
// the conference, with the event intake listening on the conference's CSTA
// session for as long as the state is current. The conference call ending
// disconnects the conference.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceTypes.h"
#include "conference/User.h"
#include "conference/fsm/ActiveState.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"

namespace conference::csta::ccevents {
class CSTAEventMediaClassEvent;
class CallInformationEvent;
class DtmfDetectedEvent;
class EventDocument;
class EstablishedEvent;
class FailedEvent;
class NetworkCapabilitiesChangedEvent;
class OriginatedEvent;
class PrivateEvent;
class RecordEvent;
class SpeakerMuteEvent;
}  // namespace conference::csta::ccevents

namespace conference::fsm::csta {

class ConferenceStateContext;

class ActiveState : public conference::fsm::ActiveState {
public:
    // The intake of the conference engine's reports on the CSTA session. It
    // answers every request (events and the microphone request with an
    // empty body, any other request with a CSTA error), keeps only the
    // events of this conference's monitor and turns them into internal
    // events on the machine. It also takes the monitor's start: the answer
    // to the request the state sent (same text and CSeq) gives the monitor's
    // identifier, or its failure ends the conference.
    class ConferenceInfoConsumer : public EndpointCSTASessionEventHandlerDefaultImpl {
    public:
        ConferenceInfoConsumer(ActiveState* owner, StateContextBase* context,
                               std::uint64_t requestKey, bool userActionPending);

        // The CSeq number the monitor-start request left with.
        void SetRequestCSeq(long cseq) { m_requestCSeq = cseq; }
        bool IsUserActionPending() const { return m_userActionPending; }

        void OnIncomingRequest(const EndpointCSTASessionPtr& session, long id,
                               const std::string& request) override;
        void OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                                const std::string& request, const std::string& response) override;
        void OnIncomingResponseFailure(const EndpointCSTASessionPtr& session, long id,
                                       const std::string& request, long sipCode) override;

    private:
        bool IsMonitorStart(long id, const std::string& request) const;
        // An event of this conference's monitor, while the owner is current.
        bool IsOurs(const std::string& monitorCrossRefId) const;
        bool Live() const;
        // Ends the conference after marking the failure.
        void Fail(KDConferenceConnectionReasonCode reason, long code);
        template <class Event, class... Args>
        void Raise(Args&&... args);
        // Stores a new list of that one user and announces it unless told not to.
        void NewUserList(const User& user, bool announce = true);

        void Handle(int kind, const conference::csta::ccevents::EventDocument& document);
        void OnCallInformation(const conference::csta::ccevents::CallInformationEvent& event);
        void OnOriginated(const conference::csta::ccevents::OriginatedEvent& event);
        void OnNetworkCapabilitiesChanged(
            const conference::csta::ccevents::NetworkCapabilitiesChangedEvent& event);
        void OnEstablished(const conference::csta::ccevents::EstablishedEvent& event);
        void OnMedia(const std::string& callId,
                     const conference::csta::ccevents::CSTAEventMediaClassEvent& event);
        void OnSpeakerMute(const conference::csta::ccevents::SpeakerMuteEvent& event);
        void OnPrivate(const conference::csta::ccevents::PrivateEvent& event);
        void OnFailed(const conference::csta::ccevents::FailedEvent& event);
        void OnRecord(const conference::csta::ccevents::RecordEvent& event);
        void OnDtmfDetected(const conference::csta::ccevents::DtmfDetectedEvent& event);
        void OnMicrophoneRequest(const std::string& text);
        // The participant's address, or the local user's URI when the
        // address names this endpoint under another form.
        std::string LocalOrParticipant(const std::string& address) const;

        ActiveState* m_owner;
        ConferenceStateContext* m_context;
        const std::uint64_t m_requestKey;
        long m_requestCSeq = -1;
        bool m_userActionPending;
    };

    ActiveState(StateMachine* machine, std::shared_ptr<StateContextBase> context);
    ~ActiveState() override;

    void Release() override;
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long code) override;
    void OnConferenceInfoConsumerCreating() override;

private:
    void ReleaseConsumer();

    std::shared_ptr<ConferenceInfoConsumer> m_consumer;
    // Let go of but kept: one may be reporting from inside its own call.
    std::vector<std::shared_ptr<ConferenceInfoConsumer>> m_retired;
    // The session the intake went to, which the context may have changed.
    std::weak_ptr<EndpointCSTASession> m_consumerSession;
    std::uint64_t m_requestKey = 0;
};

}  // namespace conference::fsm::csta
