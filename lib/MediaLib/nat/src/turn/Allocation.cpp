#include "zor/medialib/turn/Allocation.h"

#include <algorithm>

#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/flow_control_interface.h"

namespace zor::medialib::turn {

void Allocation::TURN_Command::operator()() const {
    if (const std::shared_ptr<Allocation> target = allocation.lock()) {
        target->onCommand(code);
    }
}

std::uint64_t Allocation::refreshDelayMs(std::uint64_t lifetimeSeconds) {
    constexpr std::uint64_t kMaxRefreshDelayMs = 24ULL * 3600 * 1000;
    if (lifetimeSeconds > kMaxRefreshDelayMs) {
        return kMaxRefreshDelayMs;
    }
    return std::min(lifetimeSeconds * 2000 / 3, kMaxRefreshDelayMs);
}

zor::net::inet_address Allocation::serverAddress() const {
    std::lock_guard lock(m_mutex);
    return m_server;
}

zor::net::inet_address Allocation::destination() const {
    std::lock_guard lock(m_mutex);
    return m_destination;
}

zor::net::inet_address Allocation::relayedAddress() const {
    std::lock_guard lock(m_mutex);
    return m_relayed;
}

zor::net::inet_address Allocation::relayedAddress6() const {
    std::lock_guard lock(m_mutex);
    return m_relayed6;
}

bool Allocation::isRelayedAddress(const zor::net::inet_address& local) const {
    if (!local.is_address_specified()) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    return local == m_relayed || local == m_relayed6;
}

zor::fwt::FWT_Addresses Allocation::firstResult() const {
    std::lock_guard lock(m_mutex);
    return m_first;
}

zor::fwt::FWT_Addresses Allocation::secondResult() const {
    std::lock_guard lock(m_mutex);
    return m_second;
}

void Allocation::setFlowControl(std::shared_ptr<zor::net::flow_control_interface> flowControl) {
    std::lock_guard lock(m_mutex);
    m_flowControl = std::move(flowControl);
}

std::shared_ptr<zor::net::flow_control_interface> Allocation::flowControl() const {
    std::lock_guard lock(m_mutex);
    return m_flowControl;
}

void Allocation::postCommand(zor::net::IOChannelDispatcher& dispatcher,
                             TURN_Command::Code code) const {
    dispatcher.Post(TURN_Command{m_self, code});
}

bool Allocation::postConnect(zor::net::IOChannelDispatcher& dispatcher,
                             std::uint8_t transports) const {
    if ((transports & TRANSPORT_TCP) != 0) {
        postCommand(dispatcher, TURN_Command::CONNECT_TCP);
    } else if ((transports & TRANSPORT_HTTP_PROXY) != 0) {
        postCommand(dispatcher, TURN_Command::CONNECT_HTTP);
    } else {
        return false;
    }
    return true;
}

void Allocation::terminateOn(zor::net::IOChannelDispatcher& dispatcher) {
    if (!IsOperative()) {
        return;
    }
    if (dispatcher.IsOwnThread()) {
        onCommand(TURN_Command::TERMINATE);
    } else {
        postCommand(dispatcher, TURN_Command::TERMINATE);
    }
}

void Allocation::terminateBlockingOn(zor::net::IOChannelDispatcher& dispatcher,
                                     std::shared_ptr<Allocation>& holder) {
    dispatcher.SyncCall([this, &holder] {
        // The last reference may go here, so the object dies on its
        // dispatcher (or with an outer frame that still holds it).
        std::shared_ptr<Allocation> keep = holder;
        onCommand(TURN_Command::TERMINATE);
        holder.reset();
    });
}

void Allocation::setServerAddress(const zor::net::inet_address& address) {
    std::lock_guard lock(m_mutex);
    m_server = address;
}

void Allocation::setDestinationAddress(const zor::net::inet_address& address) {
    std::lock_guard lock(m_mutex);
    m_destination = address;
}

void Allocation::setRelayedAddress(const zor::net::inet_address& address) {
    std::lock_guard lock(m_mutex);
    m_relayed = address;
}

void Allocation::setRelayedAddress6(const zor::net::inet_address& address) {
    std::lock_guard lock(m_mutex);
    m_relayed6 = address;
}

void Allocation::setFirstResult(const zor::fwt::FWT_Addresses& result) {
    std::lock_guard lock(m_mutex);
    m_first = result;
}

void Allocation::setSecondResult(const zor::fwt::FWT_Addresses& result) {
    std::lock_guard lock(m_mutex);
    m_second = result;
}

}  // namespace zor::medialib::turn
