#include "zor/medialib/turn/Allocation.h"

#include "zor/net/flow_control_interface.h"

namespace zor::medialib::turn {

void Allocation::TURN_Command::operator()() const {
    if (const std::shared_ptr<Allocation> target = allocation.lock()) {
        target->onCommand(code);
    }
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
