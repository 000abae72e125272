/*
 * Attaches one monitor to the endpoint and to the calls it has when Start runs, and detaches it
 * again in Stop. The calls are remembered in m_followed through weak pointers, so following a call
 * does not keep it alive.
 */
#include "conference/fsm/CallsStateMonitor.h"

#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"

#include <utility>

namespace conference::fsm {

namespace {

std::vector<std::shared_ptr<EndpointCall>> CallsOf(const StateContextBase& context) {
    std::vector<std::shared_ptr<EndpointCall>> result;
    EndpointBase* endpoint = context.GetEndpoint();
    if (endpoint == nullptr || !endpoint->GetCalls()) {
        return result;
    }
    const auto& calls = endpoint->GetCalls();
    const std::size_t count = calls->GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        // An index that yields no call is skipped, so callers can use each entry without a null
        // check.
        if (std::shared_ptr<EndpointCall> call = calls->GetCall(i)) {
            result.push_back(std::move(call));
        }
    }
    return result;
}

}  // namespace

void CallsStateMonitor::Start(const std::shared_ptr<StateContextBase>& context) {
    if (!context) {
        return;
    }
    for (const std::shared_ptr<EndpointCall>& call : CallsOf(*context)) {
        call->AddHandler(this);
        m_followed.push_back(call);
    }
    context->AddEndpointEventHandler(this);
}

void CallsStateMonitor::Stop(const std::shared_ptr<StateContextBase>& context) {
    // The list is emptied before the handlers are removed, so a second Stop finds no calls to
    // detach from.
    for (const std::weak_ptr<EndpointCall>& followed : std::exchange(m_followed, {})) {
        if (const std::shared_ptr<EndpointCall> call = followed.lock()) {
            call->RemoveHandler(this);
        }
    }
    if (context) {
        context->RemoveEndpointEventHandler(this);
    }
}

}  // namespace conference::fsm
