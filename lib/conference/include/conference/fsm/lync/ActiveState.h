#pragma once

// The running Lync conference. On entry it reports the roster gathered
// during setup and keeps following the focus's conference-info
// subscription: each later document is merged into the context's record by
// version (old ones and other conferences' ignored) and its users are
// reported again, deleted ones as disconnected, and after a full document
// also the users it dropped, as disconnected. A partial document after
// missed versions is dropped and the subscription refreshed, once while a
// refresh is outstanding, so that the focus's full document replaces the
// roster. Losing the subscription, or a refused refresh, ends the
// conference. Used on the engine's default dispatcher.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conference/fsm/ActiveState.h"
#include "zor/base/Clock.h"
#include "zor/msproto/ProtoEventHandler.h"

namespace conference::fsm::lync {

class ConferenceStateContext;

class ActiveState : public conference::fsm::ActiveState {
public:
    // The code the subscriber reports a failed or ended subscription with.
    static constexpr long kSubscriptionLost = 10003;
    // A refresh not followed by a full document for this long (a SIP
    // transaction's longest life, 64*T1) no longer holds back another.
    static constexpr std::chrono::seconds kRefreshWait{32};

    class ConferenceInfoConsumer : public zor::msproto::ProtoEventHandlerDefaultImpl {
    public:
        ConferenceInfoConsumer(ActiveState* state, ConferenceStateContext* context);

        void OnError(long code) override;
        void OnError(const SipStatusCode& status) override;
        void OnResponse(const std::string& document) override;
        using ProtoEventHandlerDefaultImpl::OnResponse;

        // Stops every report to the state.
        void Detach() { m_state = nullptr; }

    private:
        ActiveState* m_state;
        ConferenceStateContext* m_context;
    };

    ActiveState(StateMachine* machine, std::shared_ptr<StateContextBase> context);
    ~ActiveState() override;

    // The generic entry, then the calls kept from transfers that succeeded
    // during the setup are hung up.
    void Enter(State* previous) override;
    void Release() override;
    void OnConferenceInfoConsumerCreating() override;

    // The consumer listening on the subscriber while the state is current.
    ConferenceInfoConsumer* GetConferenceInfoConsumer() const { return m_consumer.get(); }

protected:
    // Later documents merge into the users gathered during setup.
    bool KeepsReportedUsers() const override { return true; }

private:
    friend class ConferenceInfoConsumer;
    void ReportUsers(const UserCollection& users);
    void ReleaseConsumer();
    // Refreshes the subscription for a full document unless a refresh is
    // outstanding.
    void AskForFullRoster();

    // When the outstanding refresh went out; none once a full document came.
    std::optional<zor::base::Clock::duration> m_refreshSent;

    std::shared_ptr<ConferenceInfoConsumer> m_consumer;
    // Let go of but kept: one may be reporting from inside its own call.
    std::vector<std::shared_ptr<ConferenceInfoConsumer>> m_retired;
};

}  // namespace conference::fsm::lync
