#pragma once

// An inner add operation for the Lync call-transfer operations: it notes its
// begin and executions and ends when told to, or by the base mapping of the
// protocol results it is handed. Used on the dispatcher thread.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conference/lync/AddParticipantOperations.h"

namespace conference::test {

using Method = fsm::AddParticipantOperation::InviteMethod;

// An add operation that journals its begin and executions and ends when
// told to (at once when it executes, if asked), or through the base mapping
// of protocol results.
class FakeAdd : public participants::lync::AddParticipantAsync {
public:
    FakeAdd(const std::shared_ptr<fsm::StateContextBase>& context,
            const std::shared_ptr<Participant>& participant, Method method,
            std::vector<std::string>* journal = nullptr,
            std::shared_ptr<EndpointCall> call = nullptr)
        : AddParticipantAsync(context, participant, true),
          m_method(method),
          m_journal(journal),
          m_call(std::move(call)) {}
    void Begin() override {
        Note("begin");
        AddParticipantAsync::Begin();
    }
    void Execute() override {
        Note("execute");
        ++executions;
        OnExecute();
        if (endOnExecute) {
            End(*endOnExecute);
        }
    }
    InviteMethod GetInviteMethod() const override { return m_method; }
    bool IsCallTransfer() const override { return m_call != nullptr; }
    std::shared_ptr<EndpointCall> GetTransferredCall() const override { return m_call; }
    void OnComplete(KDParticipantState state, KDParticipantReasonCode reason, long value,
                    const conference::UniErrorInfo*) override {
        Complete(state, reason, value, [] {}, [] {});
    }
    void End(KDParticipantReasonCode reason) {
        OnComplete(reason == KDPRC_Success ? KDPS_Connecting : KDPS_Disconnected, reason, 0,
                   nullptr);
    }
    int executions = 0;
    // Ends with this reason as soon as it executes.
    std::optional<KDParticipantReasonCode> endOnExecute;

private:
    void Note(const char* what) {
        if (m_journal != nullptr) {
            m_journal->push_back(std::string(what) + " " + GetTarget());
        }
    }
    Method m_method;
    std::vector<std::string>* m_journal;
    std::shared_ptr<EndpointCall> m_call;
};

}  // namespace conference::test
