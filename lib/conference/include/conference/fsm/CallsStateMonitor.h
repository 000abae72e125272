#pragma once

// Follows, for a call step, every call the endpoint holds when it starts and
// the endpoint's media hardware, and passes their reports on to its
// listener. Registered from Start until Stop (or its destruction).

#include <memory>
#include <vector>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "endpoint/EndpointEventHandler.h"
#include "zor/base/NonCopyable.h"

class EndpointBase;

namespace conference::fsm {

class StateContextBase;

class CallsStateMonitor : private zor::base::NonCopyable {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnCallState(const std::shared_ptr<EndpointCall>& call,
                                 zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                                 zor::sip::KDCallMode nextMode, KDCallReasonCode reason,
                                 long code) = 0;
        virtual void OnNewHardwareState(HardwareHandler::State state) = 0;
    };

    explicit CallsStateMonitor(Listener& listener);
    virtual ~CallsStateMonitor();

    // On the calls the endpoint holds now (later calls are not followed)
    // and on the endpoint; nothing without an endpoint. Again: nothing.
    virtual void Start(const std::shared_ptr<StateContextBase>& context);
    // Off everything Start registered on.
    virtual void Stop(const std::shared_ptr<StateContextBase>& context);

    bool IsStarted() const { return m_started; }

private:
    class CallEvents : public EndpointCallEventHandlerDefaultImpl {
    public:
        explicit CallEvents(Listener& listener) : m_listener(listener) {}
        void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                         zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                         KDCallReasonCode reason, long code) override {
            m_listener.OnCallState(call, state, mode, nextMode, reason, code);
        }

    private:
        Listener& m_listener;
    };
    class EndpointEvents : public EndpointEventHandlerDefaultImpl {
    public:
        explicit EndpointEvents(Listener& listener) : m_listener(listener) {}
        void OnNewHardwareState(HardwareHandler::State state) override {
            m_listener.OnNewHardwareState(state);
        }

    private:
        Listener& m_listener;
    };

    void Unregister();

    CallEvents m_callEvents;
    EndpointEvents m_endpointEvents;
    std::vector<std::weak_ptr<EndpointCall>> m_calls;
    std::weak_ptr<StateContextBase> m_context;
    bool m_started = false;
};

}  // namespace conference::fsm
