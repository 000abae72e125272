#pragma once

// The running CSTA conference: on entry it starts the CSTA event monitor on
// the conference, with the event intake listening on the conference's CSTA
// session for as long as the state is current. The conference call ending
// disconnects the conference.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conference/fsm/ActiveState.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"

namespace conference::fsm::csta {

class ConferenceStateContext;

class ActiveState : public conference::fsm::ActiveState {
public:
    // The intake of the conference engine's reports on the CSTA session.
    // Here it takes the monitor's start: the answer to the request the
    // state sent (same text and CSeq) gives the monitor's identifier, or its
    // failure ends the conference.
    class ConferenceInfoConsumer : public EndpointCSTASessionEventHandlerDefaultImpl {
    public:
        ConferenceInfoConsumer(ActiveState* owner, StateContextBase* context,
                               std::uint64_t requestKey, bool userActionPending);

        // The CSeq number the monitor-start request left with.
        void SetRequestCSeq(long cseq) { m_requestCSeq = cseq; }

        void OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                                const std::string& request, const std::string& response) override;
        void OnIncomingResponseFailure(const EndpointCSTASessionPtr& session, long id,
                                       const std::string& request, long sipCode) override;

    private:
        bool IsMonitorStart(long id, const std::string& request) const;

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
