#include "conference/fsm/lync/ActiveState.h"

#include <utility>
#include <vector>

#include "conference/ConferenceInfo.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/fsm/CallUtils.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/ConferenceInfoUtilities.h"
#include "zor/log/Category.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::lync {

using conference::lync::ConferenceInfoUtilities;
using conference::lync::RosterState;

ActiveState::ConferenceInfoConsumer::ConferenceInfoConsumer(ActiveState* state,
                                                            ConferenceStateContext* context)
    : m_state(state), m_context(context) {}

void ActiveState::ConferenceInfoConsumer::OnResponse(const std::string& document) {
    if (m_state == nullptr || m_state->IsReleased()) {
        return;
    }
    const std::shared_ptr<conference::lync::RosterInfo> roster =
        ConferenceInfoUtilities::ReadRoster(document);
    if (!roster) {
        m_state->m_category.Debug("%s. Ignored a conference-info document that cannot be read",
                                  "OnResponse");
        return;
    }
    const std::shared_ptr<ConferenceInfo>& record = m_context->GetConfInfo();
    // A full document replaces the roster: whoever it drops has left.
    UserCollection before;
    if (record && roster->state == RosterState::Full) {
        before = record->users;
    }
    if (!record) {
        m_context->SetConfInfoUsers(
            ConferenceInfoUtilities::StartRecord(*roster, m_context->GetRosterMark()));
    } else if (!ConferenceInfoUtilities::Merge(*record, m_context->GetRosterMark(), *roster)) {
        if (m_context->GetRosterMark().missed) {
            m_state->AskForFullRoster();
        }
        return;
    } else {
        if (roster->isMuteAllPresent) {
            record->SetIsMuteAll(roster->muteAllState == 1, roster->muteAllList);
        }
        if (roster->isActiveSpeakerPresent) {
            record->SetActiveSpeaker(roster->activeSpeakerId, roster->previousActiveSpeakerId);
        }
    }
    if (!m_context->GetRosterMark().missed) {
        m_state->m_refreshSent.reset();
    }
    // The users the document names, as they are now held; deleted ones
    // leave the conference. Every held user equal to a named one, once: a
    // user the document added may have become equal to one it updated later.
    UserCollection touched;
    const UserCollection& now = m_context->GetConfInfo()->users;
    const conference::lync::UserIndex index(now, roster->users.size() + before.size());
    std::vector<bool> reported(now.size(), false);
    for (std::size_t i = 0; i < roster->users.size(); ++i) {
        User user = roster->users[i];
        const bool deleted = roster->state == RosterState::Deleted ||
                             (i < roster->userStates.size() &&
                              roster->userStates[i] == RosterState::Deleted);
        if (deleted) {
            user.state = KDPS_Disconnected;
            touched.push_back(std::move(user));
            continue;
        }
        bool held = false;
        for (const std::size_t position : index.Candidates(user)) {
            if (position < now.size() && now[position].identity &&
                now[position].identity->IsEqual(user.identity)) {
                held = true;
                if (!reported[position]) {
                    reported[position] = true;
                    touched.push_back(now[position]);
                }
            }
        }
        if (!held) {
            touched.push_back(std::move(user));
        }
    }
    for (const User& held : before) {
        if (!index.Find(now, held)) {
            User dropped = held;
            dropped.state = KDPS_Disconnected;
            touched.push_back(std::move(dropped));
        }
    }
    // Every applied document is reported, also one naming nobody.
    ActiveState* state = m_state;
    state->ReportUsers(touched);
    if (!state->IsReleased()) {
        state->Update();
    }
}

void ActiveState::ConferenceInfoConsumer::OnError(long code) {
    if (m_state == nullptr || code == 0) {
        return;
    }
    ActiveState* state = m_state;
    m_state = nullptr;
    if (code == kSubscriptionLost) {
        state->OnStepError(nullptr, KDCCRC_ForceDisconnect, kSubscriptionLost);
    } else {
        state->OnStepError(nullptr, KDCCRC_Err, code);
    }
}

void ActiveState::ConferenceInfoConsumer::OnError(const SipStatusCode& status) {
    // A refused refresh loses the subscription as surely as its own failure.
    if (m_state == nullptr) {
        return;
    }
    ActiveState* state = m_state;
    m_state = nullptr;
    state->OnStepError(nullptr, KDCCRC_ForceDisconnect, static_cast<long>(status.GetCode()));
}

ActiveState::ActiveState(StateMachine* machine, std::shared_ptr<StateContextBase> context)
    : conference::fsm::ActiveState(machine, std::move(context)) {}

ActiveState::~ActiveState() {
    ReleaseConsumer();
}

void ActiveState::Enter(State* previous) {
    conference::fsm::ActiveState::Enter(previous);
    // Their parties are in the conference now; a conference finished during
    // the entry has let them go already.
    for (const std::shared_ptr<EndpointCall>& call : GetContext()->TakeKeptTransferredCalls()) {
        CallUtils::Call_Hangup(call);
    }
    // Versions missed during the setup are mended now.
    auto* context = dynamic_cast<ConferenceStateContext*>(GetContext().get());
    if (!IsReleased() && context != nullptr && context->GetRosterMark().missed) {
        AskForFullRoster();
    }
}

void ActiveState::AskForFullRoster() {
    const zor::base::Clock::duration now = zor::base::MonotonicNow();
    if (m_refreshSent && now - *m_refreshSent < kRefreshWait) {
        m_category.Debug("%s. A refresh for the full conference state is outstanding",
                         "AskForFullRoster");
        return;
    }
    auto* context = dynamic_cast<ConferenceStateContext*>(GetContext().get());
    if (context == nullptr || !context->RefreshConfInfoSubscription()) {
        m_category.Error("%s. No conference-info subscription to ask for the full state",
                         "AskForFullRoster");
        return;
    }
    m_refreshSent = now;
    m_category.Info("%s. Refreshed the conference-info subscription for the full state",
                    "AskForFullRoster");
}

void ActiveState::OnConferenceInfoConsumerCreating() {
    auto* context = dynamic_cast<ConferenceStateContext*>(GetContext().get());
    if (context == nullptr) {
        return;
    }
    ReleaseConsumer();
    m_consumer = std::make_shared<ConferenceInfoConsumer>(this, context);
    context->AddConfInfoSubscriberEventHandler(m_consumer.get());
}

void ActiveState::ReportUsers(const UserCollection& users) {
    Raise<conference::internal::events::UsersStateChangedEvent>(users);
}

void ActiveState::Release() {
    conference::fsm::ActiveState::Release();
    ReleaseConsumer();
}

void ActiveState::ReleaseConsumer() {
    if (!m_consumer) {
        return;
    }
    m_consumer->Detach();
    if (auto* context = dynamic_cast<ConferenceStateContext*>(GetContext().get())) {
        context->RemoveConfInfoSubscriberEventHandler(m_consumer.get());
    }
    m_retired.push_back(std::move(m_consumer));
}

}  // namespace conference::fsm::lync
