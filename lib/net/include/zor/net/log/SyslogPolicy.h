#pragma once

#include <cstddef>
#include <string>

#include "zor/log/ThreadAppender.h"
#include "zor/net/inet_address.h"

namespace zor::log {

// Output policy of "syslog": every laid-out line as one UDP datagram
// "<PRI> log: line" (facility 1, user-level; RFC 3164 section 4.1.1) to port
// 514 of the configured host, sent on logger thread 1.
//
// "address" is a numeric address text; a port in it is ignored. The socket
// has the destination's family and an ephemeral local port. A socket that
// cannot be opened leaves the appender silent.
class SyslogPolicy {
public:
    static constexpr LoggerThreadOrd Ordinal = LoggerThreadNetwork;
    static constexpr const char* TypeName = "syslog";
    static constexpr std::uint16_t kPort = 514;
    // Longer datagrams are cut to this length, the last three bytes "...".
    static constexpr std::size_t kMaxDatagram = 768;
    // Facility 1 (user-level messages) times 8.
    static constexpr unsigned kFacility = 8;

    // Throws Appender::CreateException when "address" is not an address.
    SyslogPolicy(const Priority& priority, const base::json::Object& config);
    ~SyslogPolicy();

    SyslogPolicy(const SyslogPolicy&) = delete;
    SyslogPolicy& operator=(const SyslogPolicy&) = delete;

    void DoReopen() {}
    void DoClose() {}
    void DoAppend(const Priority& priority, const std::string& text);
    void getConfiguration(base::json::Object& config) const;
    // The destination is fixed at creation.
    void UpdateConfiguration(const base::json::Object&) {}

    // "Syslog-" and the destination's address text.
    std::string getThreadName() const;

    const net::inet_address& GetDestination() const { return m_destination; }
    // False when the socket could not be opened (nothing is sent).
    bool IsOpen() const { return m_socket >= 0; }

    // The datagram text for one line at a priority.
    static std::string FormatDatagram(const Priority& priority, const std::string& text);

    static ThreadAppenderFactory<SyslogPolicy> m_Factory;

private:
    net::inet_address m_destination;
    int m_socket = -1;
};

}  // namespace zor::log
