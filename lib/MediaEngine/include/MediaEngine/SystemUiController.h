#pragma once

// Decides when the computer may not go idle: on while a call is offered or
// placed, a conference is created, and after every call state change while
// the endpoint has an active call; off after a call state change or a
// conference's removal when none is active. The desktop endpoint registers
// it for its endpoint and conference-list events; it follows each call it
// hears of until the call ends. Every decision asks the endpoint afresh.
// Handlers run on the thread that raises the event (the engine's default
// dispatcher).

#include <memory>
#include <vector>

#include "conference/ConferencesEventHandler.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "endpoint/EndpointEventHandler.h"

namespace zor::log {
class Category;
}

class SystemUiController : public EndpointEventHandlerDefaultImpl,
                           public EndpointCallEventHandlerDefaultImpl,
                           public conference::ConferencesEventHandler {
public:
    // A user of the process's SystemUi while it lives.
    SystemUiController();
    // Leaves the calls it still follows; the last controller shuts the
    // SystemUi down (its inhibition released, its worker joined).
    ~SystemUiController() override;
    SystemUiController(const SystemUiController&) = delete;
    SystemUiController& operator=(const SystemUiController&) = delete;

    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call) override;
    void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) override;
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long sipResultCode) override;
    void OnConferenceCreated(const std::shared_ptr<conference::Conference>& conference) override;
    void OnConferenceRemoved(const std::shared_ptr<conference::Conference>& conference) override;

private:
    void Follow(const std::shared_ptr<EndpointCall>& call);
    void Leave(const std::shared_ptr<EndpointCall>& call);

    zor::log::Category& m_log;
    // The calls whose events it hears.
    std::vector<std::weak_ptr<EndpointCall>> m_calls;
};
