/*
 * Reports the shutdown of the core through an event whose call operator runs OnShutdown on a
 * handler and logs a std::exception instead of passing it on, and gives connection callbacks empty
 * default bodies.
 */
#include "zor/sip/SipCoreHandler.h"

#include <exception>

#include "zor/log/Category.h"

namespace sipcore::events {

namespace {
zor::log::Category& EventsLog() {
    return zor::log::Category::GetInstance("sipcore.events");
}
}  // namespace

void SipCoreShutdownEvent::operator()(SipCoreEventHandler* handler) const {
    EventsLog().Notice("%s. => Try raise OnShutdown event.", "operator()");
    try {
        handler->OnShutdown();
    } catch (const std::exception&) {
        Failed();
    }
}

void SipCoreShutdownEvent::Failed() const {
    EventsLog().Error("%s: Failed to raise OnShutdown event", "Failed");
}

}  // namespace sipcore::events

void SipConnectionCallback::onConnected(const zor::sip::Hop& /*hop*/) {}
void SipConnectionCallback::onConnectFailed(const zor::sip::Hop& /*hop*/) {}
void SipConnectionCallback::onDisconnected(const zor::sip::Hop& /*hop*/) {}

// The object deletes itself after raising the event, so it must have been created with new and
// must not be touched once this returns.
void SipCoreHandler::OnCoreShutdown() {
    m_coreEvents.RaiseEvent(sipcore::events::SipCoreShutdownEvent());
    delete this;
}
