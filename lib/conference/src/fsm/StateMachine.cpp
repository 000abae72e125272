/*
 * Drives a conference through its connection states: states are added with AddState, and
 * TransitionTo checks the table, exits the current state and enters the next. Transitions may
 * nest, since a state can ask for another from its Enter. State changes belong to one sequence, so
 * work from elsewhere is handed to the dispatcher, guarded against the machine's end. The machine
 * also relays active speaker changes from the call's audio channel.
 */
#include "conference/fsm/StateMachine.h"

#include <string>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "conference/ConferenceTypes.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/ConferenceStateEvents.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::fsm {

namespace {
constexpr bool T = true;
constexpr bool F = false;
}  // namespace

// Nothing leads into InitializationPending, AcceptPending or Connecting:
// AddState alone makes them current.
const bool StateMachine::g_transitionAllowed[kStateCount][kStateCount] = {
    //  Inv InP Ini AcP Acc Con Act Fin
    {F, F, F, F, F, F, F, F},  // Invalid
    {F, F, T, F, F, F, F, T},  // InitializationPending
    {F, F, F, F, F, F, T, T},  // Initializing
    {F, F, F, F, T, F, F, T},  // AcceptPending
    {F, F, F, F, F, F, T, T},  // Accepting
    {F, F, F, F, F, F, T, T},  // Connecting
    {F, F, F, F, F, F, F, T},  // Active
    {F, F, F, F, F, F, F, F},  // Finished
};

StateMachine::StateMachine(std::shared_ptr<StateContextBase> context)
    : Events(m_events),
      m_category(zor::log::Category::GetInstance("conference.statemachine")),
      m_context(std::move(context)),
      m_dispatcher(zor::net::IOChannelDispatcher::GetCurrentDispatcher()),
      m_sequence(m_dispatcher) {
    m_category.Trace("StateMachine");
    // Runs once, here, so the context needs its call and audio channel by now for speaker changes
    // to be relayed.
    SubscribeActiveSpeaker();
}

StateMachine::~StateMachine() {
    m_category.Trace("%s. Total items = %d ", "~StateMachine", static_cast<int>(m_states.size()));
    m_speakerConnection.disconnect();
}

std::shared_ptr<State> StateMachine::GetState() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_current;
}

void StateMachine::Update() {}

bool StateMachine::CheckIsTransitionAllowed(KDConferenceConnectionState from,
                                            KDConferenceConnectionState to) const {
    // The unsigned cast turns a negative value into a huge one, so the single upper bound check
    // covers both ends of the table.
    const auto f = static_cast<std::uint32_t>(from);
    const auto t = static_cast<std::uint32_t>(to);
    return f < kStateCount && t < kStateCount && g_transitionAllowed[f][t];
}

KDConferenceConnectionState StateMachine::GetCurrentStateValue() const {
    return m_current ? m_current->GetStateValue() : KDCCS_Invalid;
}

// Enters the first added state with the target value if the table allows it. From Initializing, a
// request for Active passes; from Active, a request for Initializing changes nothing. An unknown
// or forbidden target is no error to the caller.
void StateMachine::TransitionTo(KDConferenceConnectionState target) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Trace("%s(%s)", "TransitionTo", ConnectionState::ToString(target));
    // A snapshot: an Enter may release the machine or nest a transition.
    const std::vector<std::shared_ptr<State>> states = m_states;
    for (const std::shared_ptr<State>& next : states) {
        if (next->GetStateValue() != target) {
            continue;
        }
        if (!CheckIsTransitionAllowed(GetCurrentStateValue(), target)) {
            continue;
        }
        m_category.Trace("Transition allowed");
        // Keeps the old state alive through its Exit and the next state's Enter, although
        // m_current is replaced in between.
        const std::shared_ptr<State> previous = m_current;
        if (previous) {
            previous->Exit(next.get());
        }
        m_current = next;
        // Enter sees the new state current; a transition it asks for nests.
        next->Enter(previous.get());
        // Nothing of the machine is touched after Enter, since a nested transition may have moved
        // it on by now.
        return;
    }
}

void StateMachine::DelayTransitionTo(KDConferenceConnectionState target) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_delayedTarget = target;
    if (m_dispatcher == nullptr) {
        m_category.Error("%s: no dispatcher to defer the transition to", "DelayTransitionTo");
        return;
    }
    // The task reads m_delayedTarget when it runs, so the latest request wins: asking for Active
    // and then Finished before the loop turns makes both tasks ask for Finished.
    m_dispatcher->Post(m_safety.Guard([this] {
        if (m_delayedTarget != KDCCS_Invalid) {
            TransitionTo(m_delayedTarget);
        }
    }));
}

void StateMachine::AddState(const std::shared_ptr<State>& state, bool makeCurrent) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!state) {
        return;
    }
    m_category.Trace("Added State = %s. Make Current = %d",
                     ConnectionState::ToString(state->GetStateValue()), makeCurrent ? 1 : 0);
    // Listed before Enter runs. The table is not consulted and a former current state gets no
    // Exit.
    m_states.push_back(state);
    if (makeCurrent) {
        m_current = state;
        state->Enter(nullptr);
    }
}

void StateMachine::OnIdle() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Copied because a Release may change m_states during the loop.
    const std::vector<std::shared_ptr<State>> states = m_states;
    for (const std::shared_ptr<State>& state : states) {
        if (state->IsReleased()) {
            state->Release();
        }
    }
}

void StateMachine::Release() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Trace("Trying to release state machine. Total states Count = %d",
                     static_cast<int>(m_states.size()));
    // With the list emptied first, a transition asked for by a state's Release finds no target and
    // does nothing.
    std::vector<std::shared_ptr<State>> states = std::move(m_states);
    m_states.clear();
    for (const std::shared_ptr<State>& state : states) {
        state->Release();
    }
}

void StateMachine::SubscribeActiveSpeaker() {
    if (!m_context || !m_context->GetCall()) {
        return;
    }
    const std::shared_ptr<FilterGraphs::MediaChannelHolder> holder =
        m_context->GetCall()->GetMediaChannelHolder();
    if (!holder) {
        return;
    }
    const auto channel = std::dynamic_pointer_cast<FilterGraphs::AudioChannel>(
        holder->GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0));
    if (!channel) {
        return;
    }
    // The graph may signal on a media thread: the change is handed to the
    // machine's loop and dropped there once the machine is gone.
    zor::net::IOChannelDispatcher* dispatcher = m_dispatcher;
    zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    // The lambda itself may run on another thread, so it only wraps the values in a guarded task
    // and leaves the members to RelayActiveSpeaker.
    m_speakerConnection = channel->GetCodecGraph().connect(
        [this, dispatcher, alive](std::uint64_t speaker, std::uint64_t previous) {
            auto relay = alive.Guard([this, speaker, previous] {
                RelayActiveSpeaker(speaker, previous);
            });
            if (dispatcher != nullptr) {
                dispatcher->Dispatch(std::move(relay));
            } else {
                // Without a dispatcher the relay runs directly on the signalling thread.
                relay();
            }
        });
}

void StateMachine::RelayActiveSpeaker(std::uint64_t speaker, std::uint64_t previous) {
    // The context decides whether speakers are relayed; StateContextBase itself answers no.
    if (!m_context || !m_context->RelaysActiveSpeaker()) {
        return;
    }
    // The ids go out as decimal text, so 42 becomes "42".
    RaiseEvent(conference::internal::events::ConferenceActiveSpeakerChangedEvent(),
               std::to_string(speaker), std::to_string(previous));
}

}  // namespace conference::fsm
