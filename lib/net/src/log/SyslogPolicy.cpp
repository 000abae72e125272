#include "zor/net/log/SyslogPolicy.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zor/base/json/Value.h"
#include "zor/net/address_exception.h"

namespace zor::log {

namespace json = base::json;

ThreadAppenderFactory<SyslogPolicy> SyslogPolicy::m_Factory;

SyslogPolicy::SyslogPolicy(const Priority&, const json::Object& config) {
    const std::string text = config.get("address").asString().get();
    try {
        m_destination = net::inet_address::from_string(text);
    } catch (const net::invalid_inet_address_exception&) {
        throw Appender::CreateException();
    }
    m_destination.port(kPort);
    // Unbound: the first send takes an ephemeral port of the destination's
    // family, so no fixed local port can be taken from us beforehand.
    m_socket = ::socket(m_destination.family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
}

SyslogPolicy::~SyslogPolicy() {
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

std::string SyslogPolicy::FormatDatagram(const Priority& priority, const std::string& text) {
    const unsigned pri = static_cast<unsigned>(priority.GetSyslogPriority()) + kFacility;
    std::string datagram = "<" + std::to_string(pri) + "> log: ";
    datagram += text;
    if (datagram.size() > kMaxDatagram) {
        datagram.resize(kMaxDatagram - 3);
        datagram += "...";
    }
    return datagram;
}

void SyslogPolicy::DoAppend(const Priority& priority, const std::string& text) {
    if (m_socket < 0) {
        return;
    }
    const std::string datagram = FormatDatagram(priority, text);
    // Errors are ignored: the log must not fail the logger thread.
    (void)::sendto(m_socket, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                   &m_destination.base_address(), m_destination.base_address_length());
}

void SyslogPolicy::getConfiguration(json::Object& config) const {
    config.put("address", json::String(m_destination.to_address_string()));
}

std::string SyslogPolicy::getThreadName() const {
    return "Syslog-" + m_destination.to_address_string();
}

}  // namespace zor::log
