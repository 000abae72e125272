#pragma once

// The state machine of one conference over the connection states: it owns
// its states, moves between them only along one table shared by every
// machine, defers transitions to the event loop it was built on, and is the
// source of the internal conference events its states and steps raise.
//
// Used on the engine's dispatcher thread (the loop current at construction),
// checked at every public entry in debug builds. Posted transitions hold the
// machine's liveness token, so none runs once the machine is gone.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "conference/ConferenceTypes.h"
#include "conference/ConferenceStateEventHandler.h"
#include "zor/base/EventSource.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
}

namespace conference::fsm {

class State;
class StateContextBase;

class StateMachine
    : private zor::base::NonCopyable,
      public ::events::GenericEventsSource::EventsHandlerAdapter<
          conference::internal::events::ConferenceStateEventHandler*> {
public:
    using Events = ::events::GenericEventsSource::EventsHandlerAdapter<
        conference::internal::events::ConferenceStateEventHandler*>;
    static constexpr int kStateCount = 8;
    // [from][to], by the numeric connection states.
    static const bool g_transitionAllowed[kStateCount][kStateCount];

    explicit StateMachine(std::shared_ptr<StateContextBase> context);
    virtual ~StateMachine();

    virtual std::shared_ptr<State> GetState() const;
    virtual void Update();
    // Values outside the table are never allowed.
    virtual bool CheckIsTransitionAllowed(KDConferenceConnectionState from,
                                          KDConferenceConnectionState to) const;
    // At once, when the table allows it from the current state.
    virtual void TransitionTo(KDConferenceConnectionState target);
    // From the loop, to the target last requested when the task runs.
    virtual void DelayTransitionTo(KDConferenceConnectionState target);
    // Makes a current state current without leaving the previous one.
    virtual void AddState(const std::shared_ptr<State>& state, bool makeCurrent);
    // Releases again the states that already released themselves.
    virtual void OnIdle();
    // Releases every state and forgets them; the current state stays.
    virtual void Release();

    const std::shared_ptr<StateContextBase>& GetContext() const { return m_context; }
    // The state value a machine without a current state counts as: Invalid.
    KDConferenceConnectionState GetCurrentStateValue() const;
    // States keep a back pointer that reads null once the machine is gone.
    const zor::base::SafetyFlag& GetSafetyFlag() const { return m_safety; }

private:
    void SubscribeActiveSpeaker();
    void RelayActiveSpeaker(std::uint64_t speaker, std::uint64_t previous);

    ::events::GenericEventsSource m_events;
    zor::log::Category& m_category;
    std::shared_ptr<State> m_current;
    KDConferenceConnectionState m_delayedTarget = KDCCS_Invalid;
    std::vector<std::shared_ptr<State>> m_states;
    std::shared_ptr<StateContextBase> m_context;
    boost::signals2::scoped_connection m_speakerConnection;
    zor::net::IOChannelDispatcher* m_dispatcher;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace conference::fsm
