/*
 * Declares the callbacks through which a call's progress reaches its observers, and a base class
 * with empty bodies for them. Each callback takes the call as its first argument, so one handler
 * can serve several calls and tell them apart. A new pure callback added to the interface also
 * needs an empty override in the default class, or handlers built on that class become abstract.
 */
#pragma once

#include <memory>
#include <string>

#include "endpoint/EndpointEventHandlerTypes.h"
#include "zor/base/EventSource.h"

// Reports of one call: state, information, remote camera control, transfer
// and presentation states.
class EndpointCallEventHandler : public events::EventsHandler {
public:
    // mode and nextMode share one type, so swapping them still compiles; overrides must keep this
    // order.
    virtual void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                             zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                             KDCallReasonCode reason, long sipResultCode) = 0;
    // info points to a mutable object, so a change made by one handler is seen by every other
    // holder of the pointer.
    virtual void OnUpdatedInfo(const std::shared_ptr<EndpointCall>& call,
                               const std::shared_ptr<EndpointObject::CallInfo>& info) = 0;
    // Carries no state value; a handler has to read it from the call.
    virtual void OnUpdatedFECCState(const std::shared_ptr<EndpointCall>& call) = 0;
    // Both strings are references, so a handler that needs them after it returns must copy them.
    virtual void OnTransferOffered(const std::shared_ptr<EndpointCall>& call,
                                   const std::string& targetUrl,
                                   const std::string& targetDisplayName) = 0;
    virtual void OnIncomingPresentationState(const std::shared_ptr<EndpointCall>& call,
                                             KDPresentationState state,
                                             KDPresentationReasonCode reason) = 0;
    virtual void OnTransferNegativeResponse(const std::shared_ptr<EndpointCall>& call) = 0;
    // Same parameters as the incoming report; only the method name tells the direction.
    virtual void OnOutgoingPresentationState(const std::shared_ptr<EndpointCall>& call,
                                             KDPresentationState state,
                                             KDPresentationReasonCode reason) = 0;
};

// Ignores every report; handlers override what they need.
class EndpointCallEventHandlerDefaultImpl : public EndpointCallEventHandler {
public:
    void OnCallState(const std::shared_ptr<EndpointCall>&, zor::sip::KDCallState,
                     zor::sip::KDCallMode, zor::sip::KDCallMode, KDCallReasonCode, long) override {}
    void OnUpdatedInfo(const std::shared_ptr<EndpointCall>&,
                       const std::shared_ptr<EndpointObject::CallInfo>&) override {}
    void OnUpdatedFECCState(const std::shared_ptr<EndpointCall>&) override {}
    void OnTransferOffered(const std::shared_ptr<EndpointCall>&, const std::string&,
                           const std::string&) override {}
    void OnIncomingPresentationState(const std::shared_ptr<EndpointCall>&, KDPresentationState,
                                     KDPresentationReasonCode) override {}
    void OnTransferNegativeResponse(const std::shared_ptr<EndpointCall>&) override {}
    void OnOutgoingPresentationState(const std::shared_ptr<EndpointCall>&, KDPresentationState,
                                     KDPresentationReasonCode) override {}
};
