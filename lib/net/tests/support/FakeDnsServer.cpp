#include "FakeDnsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zor::net::test {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void Put16(std::string& out, unsigned value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void Put32(std::string& out, unsigned value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

std::string EncodeName(const std::string& name) {
    std::string out;
    std::size_t begin = 0;
    while (begin < name.size()) {
        const std::size_t end = std::min(name.find('.', begin), name.size());
        out += static_cast<char>(end - begin);
        out.append(name, begin, end - begin);
        begin = end + 1;
    }
    out += '\0';
    return out;
}

}  // namespace

FakeDnsServer::FakeDnsServer() {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_socket >= 0 &&
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(m_socket);
        m_socket = -1;
    }
    if (m_socket >= 0) {
        m_thread = std::thread([this] { Serve(); });
    }
}

FakeDnsServer::~FakeDnsServer() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_socket >= 0) {
        close(m_socket);
    }
}

void FakeDnsServer::Add(const std::string& name, Entry entry) {
    std::lock_guard lock(m_mutex);
    m_entries[Lower(name)] = std::move(entry);
}

std::vector<std::string> FakeDnsServer::Queries() const {
    std::lock_guard lock(m_mutex);
    return m_queries;
}

void FakeDnsServer::Serve() {
    unsigned char buffer[1500];
    while (!m_stop) {
        pollfd p{m_socket, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        sockaddr_storage from;
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) {
            continue;
        }
        const std::string reply = Answer(buffer, static_cast<std::size_t>(n));
        if (!reply.empty()) {
            sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
    }
}

std::string FakeDnsServer::Answer(const unsigned char* query, std::size_t length) {
    // Header (12 bytes), then QNAME labels, QTYPE, QCLASS.
    if (length < 12) {
        return {};
    }
    std::size_t at = 12;
    std::string name;
    while (at < length && query[at] != 0) {
        const std::size_t label = query[at];
        if (label > 63 || at + 1 + label > length) {
            return {};
        }
        if (!name.empty()) {
            name += '.';
        }
        name.append(reinterpret_cast<const char*>(query + at + 1), label);
        at += 1 + label;
    }
    if (at + 5 > length) {
        return {};
    }
    const std::size_t questionEnd = at + 5;
    const unsigned type = (query[at + 1] << 8) | query[at + 2];

    Entry entry;
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        m_queries.push_back(name);
        const auto it = m_entries.find(Lower(name));
        if (it != m_entries.end()) {
            entry = it->second;
            found = true;
        }
    }
    if (entry.beforeAnswer) {
        entry.beforeAnswer();
    }

    const bool answerA = found && type == 1;
    const bool cname =
        answerA && !entry.canonicalName.empty() && Lower(entry.canonicalName) != Lower(name);
    const unsigned answers =
        answerA ? static_cast<unsigned>(entry.addresses.size()) + (cname ? 1 : 0) : 0;

    std::string reply(reinterpret_cast<const char*>(query), 2);  // id
    Put16(reply, found ? 0x8180 : 0x8183);  // response, RD, RA; NXDOMAIN when unknown
    Put16(reply, 1);
    Put16(reply, answers);
    Put16(reply, 0);
    Put16(reply, 0);
    reply.append(reinterpret_cast<const char*>(query + 12), questionEnd - 12);

    std::string owner = "\xC0\x0C";  // the question's name
    if (cname) {
        const std::string target = EncodeName(entry.canonicalName);
        reply += owner;
        Put16(reply, 5);
        Put16(reply, 1);
        Put32(reply, 60);
        Put16(reply, static_cast<unsigned>(target.size()));
        const std::size_t targetAt = reply.size();
        reply += target;
        owner.clear();
        Put16(owner, 0xC000 | static_cast<unsigned>(targetAt));
    }
    if (answerA) {
        for (const std::string& a : entry.addresses) {
            in_addr address;
            inet_pton(AF_INET, a.c_str(), &address);
            reply += owner;
            Put16(reply, 1);
            Put16(reply, 1);
            Put32(reply, 60);
            Put16(reply, 4);
            reply.append(reinterpret_cast<const char*>(&address), 4);
        }
    }
    return reply;
}

}  // namespace zor::net::test
