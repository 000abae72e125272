#include "conference/fsm/CallsStateMonitor.h"

#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCall.h"

namespace conference::fsm {

CallsStateMonitor::CallsStateMonitor(Listener& listener)
    : m_callEvents(listener), m_endpointEvents(listener) {}

CallsStateMonitor::~CallsStateMonitor() {
    Unregister();
}

void CallsStateMonitor::Start(const std::shared_ptr<StateContextBase>& context) {
    EndpointBase* endpoint = context ? context->GetEndpoint() : nullptr;
    if (m_started || endpoint == nullptr) {
        return;
    }
    m_started = true;
    m_context = context;
    if (const std::shared_ptr<endpoint::EndpointBaseCalls>& calls = endpoint->GetCalls()) {
        const std::size_t count = calls->GetCount();
        for (std::size_t i = 0; i < count; ++i) {
            if (std::shared_ptr<EndpointCall> call = calls->GetCall(i)) {
                call->EndpointCall::CallEvents::AddHandler(&m_callEvents);
                m_calls.push_back(call);
            }
        }
    }
    context->AddEndpointEventHandler(&m_endpointEvents);
}

void CallsStateMonitor::Stop(const std::shared_ptr<StateContextBase>& /*context*/) {
    Unregister();
}

void CallsStateMonitor::Unregister() {
    if (!m_started) {
        return;
    }
    m_started = false;
    for (const std::weak_ptr<EndpointCall>& weak : m_calls) {
        if (const std::shared_ptr<EndpointCall> call = weak.lock()) {
            call->EndpointCall::CallEvents::RemoveHandler(&m_callEvents);
        }
    }
    m_calls.clear();
    if (const std::shared_ptr<StateContextBase> context = m_context.lock()) {
        context->RemoveEndpointEventHandler(&m_endpointEvents);
    }
    m_context.reset();
}

}  // namespace conference::fsm
