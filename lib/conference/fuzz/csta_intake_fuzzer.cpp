// Gives the input, cut at each NUL into at most eight requests, to the CSTA
// event intake of an active test conference whose monitor is "m1" and whose
// user action is pending. Nothing may escape; the monitor's identifier is
// never changed by a request; the conference is still active, or finished
// with the failed local connection's reason after the failure was marked.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/csta/ActiveState.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr int kMaxRequests = 8;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Counts what reaches the conference.
class Counting : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    void OnUsersStateChanged(const conference::UserCollection& users) override {
        check(users.size() == 1);
        ++reports;
    }
    void on_user_action_completed(KDConferenceControlReasonCode, const std::string&) override {
        ++reports;
    }
    int reports = 0;
};

zor::net::IOChannelDispatcher& Loop() {
    static const std::unique_ptr<zor::net::IOChannelDispatcher> loop =
        zor::net::IOChannelDispatcher::CreateSameThread();
    return *loop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    using namespace conference::fsm;
    zor::net::IOChannelDispatcher& loop = Loop();
    auto context = std::make_shared<csta::ConferenceStateContext>(nullptr, "sip:engine@192.0.2.2");
    context->SetConferenceURI("sip:focus@192.0.2.2");
    context->SetLocalUserAddress("sip:alice@192.0.2.1");
    context->SetLocalUserURI("sip:alice@example.com");
    context->SetLocalUserID("self-1");
    context->SetMonitorCrossRefID("m1");
    Counting conference;
    auto machine = std::make_shared<StateMachine>(context);
    machine->AddHandler(&conference);
    machine->AddState(std::make_shared<FinishedState>(machine.get(), context), false);
    auto active = std::make_shared<csta::ActiveState>(machine.get(), context);
    machine->AddState(active, true);
    check(machine->GetCurrentStateValue() == KDCCS_Active);
    {
        csta::ActiveState::ConferenceInfoConsumer intake(active.get(), context.get(), 0, true);
        const std::string input(reinterpret_cast<const char*>(data), size);
        std::size_t begin = 0;
        for (int n = 0; n < kMaxRequests && begin <= input.size(); ++n) {
            std::size_t end = input.find('\0', begin);
            if (end == std::string::npos) {
                end = input.size();
            }
            intake.OnIncomingRequest(nullptr, n + 1, input.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    check(context->GetMonitorCrossRefID() == "m1");
    const KDConferenceConnectionState state = machine->GetCurrentStateValue();
    check(state == KDCCS_Active || state == KDCCS_Finished);
    if (state == KDCCS_Finished) {
        check(context->IsFailureResponse());
        check(context->GetReasonCode() == KDCCRC_Err_ConnectingToConferenceFailed);
    }
    machine->RemoveHandler(&conference);
    machine->Release();
    machine.reset();
    active.reset();
    loop.poll();
    loop.restart();
    return 0;
}
