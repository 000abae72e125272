#include "endpoint/EndpointCallEvents.h"

#include "EndpointEventsSupport.h"
#include "endpoint/EndpointCall.h"

namespace endpointcall::events {

using endpoint::events::detail::Bits;
using endpoint::events::detail::kOperator;

namespace {

const char* CallIdOf(const EndpointCall& call) {
    return call.GetCallId().c_str();
}

}  // namespace

CallStateChangedEvent::CallStateChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void CallStateChangedEvent::operator()(EndpointCallEventHandler* handler,
                                       const std::shared_ptr<EndpointCall>& call,
                                       zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                                       zor::sip::KDCallMode nextMode, KDCallReasonCode reason,
                                       long sipResultCode) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace("%s. => Try raise OnCallState event. Call ID = %s", kOperator, CallIdOf(*call));
    try {
        handler->OnCallState(call, state, mode, nextMode, reason, sipResultCode);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCallState event", kOperator);
    }
}

CallInfoUpdatedEvent::CallInfoUpdatedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void CallInfoUpdatedEvent::operator()(
    EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
    const std::shared_ptr<EndpointObject::CallInfo>& info) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace("%s. => Try raise OnUpdatedInfo event. Call ID = %s", kOperator, CallIdOf(*call));
    try {
        handler->OnUpdatedInfo(call, info);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnUpdatedInfo event", kOperator);
    }
}

FECCStateUpdatedEvent::FECCStateUpdatedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void FECCStateUpdatedEvent::operator()(EndpointCallEventHandler* handler,
                                       const std::shared_ptr<EndpointCall>& call) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace("%s. => Try raise OnUpdatedFECCState event. Call ID = %s", kOperator,
                CallIdOf(*call));
    try {
        handler->OnUpdatedFECCState(call);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnUpdatedFECCState event", kOperator);
    }
}

TransferOfferedEvent::TransferOfferedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void TransferOfferedEvent::operator()(EndpointCallEventHandler* handler,
                                      const std::shared_ptr<EndpointCall>& call,
                                      const std::string& targetUrl,
                                      const std::string& targetDisplayName) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace(
        "%s. => Try raise OnTransferOffered event. Call ID = %s. Target URI = %s. Target DisplName "
        "= %s",
        kOperator, CallIdOf(*call), targetUrl.c_str(), targetDisplayName.c_str());
    try {
        handler->OnTransferOffered(call, targetUrl, targetDisplayName);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnTransferOffered event", kOperator);
    }
}

TransferNegativeResponseEvent::TransferNegativeResponseEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void TransferNegativeResponseEvent::operator()(
    EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace("%s. => Try raise TransferNegativeResponseEvent event. Call ID = %s", kOperator,
                CallIdOf(*call));
    try {
        handler->OnTransferNegativeResponse(call);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnTransferNegativeResponse event", kOperator);
    }
}

IncomingPresentationStateChangedEvent::IncomingPresentationStateChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void IncomingPresentationStateChangedEvent::operator()(
    EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
    KDPresentationState state, KDPresentationReasonCode reason) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace(
        "%s. => Try raise OnIncomingPresentationState event. Call ID = %s. Presentation State = "
        "%d. Reason = %d",
        kOperator, CallIdOf(*call), state, reason);
    try {
        handler->OnIncomingPresentationState(call, state, reason);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnIncomingPresentationState event", kOperator);
    }
}

OutgoingPresentationStateChangedEvent::OutgoingPresentationStateChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void OutgoingPresentationStateChangedEvent::operator()(
    EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
    KDPresentationState state, KDPresentationReasonCode reason) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace(
        "%s. => Try raise OnOutgoingPresentationState event. Call ID = %s. Presentation State = "
        "%d. Reason = %d",
        kOperator, CallIdOf(*call), state, reason);
    try {
        handler->OnOutgoingPresentationState(call, state, reason);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnOutgoingPresentationState event", kOperator);
    }
}

}  // namespace endpointcall::events
