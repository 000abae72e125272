// Interim stand-ins until the address types and dispatchers land.
#include <arpa/inet.h>

#include <boost/asio/post.hpp>
#include <cstring>
#include <stdexcept>

#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/inet_address.h"

namespace zor::net {

std::optional<inet_address> inet_address::from_string(std::string_view input, bool& error) {
    error = false;
    std::string text(input);
    std::string host = text, port;
    if (!text.empty() && text[0] == '[') {
        auto close = text.rfind("]:");
        if (close == std::string::npos) {
            error = true;
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    }
    inet_address result;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.m_storage);
    std::string h6 = host.substr(0, host.find('%'));
    if (inet_pton(AF_INET6, h6.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(atoi(port.c_str())));
        return result;
    }
    auto colon = text.rfind(':');
    host = text.substr(0, colon);
    port = colon == std::string::npos ? "" : text.substr(colon + 1);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&result.m_storage);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(atoi(port.c_str())));
        return result;
    }
    error = true;
    return std::nullopt;
}

inet_address inet_address::from_string(std::string_view text) {
    bool error;
    auto r = from_string(text, error);
    if (!r) {
        throw std::invalid_argument("address " + std::string(text) + " is invalid");
    }
    return *r;
}

std::string inet_address::to_address_string() const {
    char b[64] = {};
    if (is_v4()) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_addr, b, 64);
    } else {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_addr, b, 64);
    }
    return b;
}

std::uint16_t inet_address::port() const {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_port);
}

std::string inet_address::to_string() const {
    return is_v4() ? to_address_string() + ":" + std::to_string(port())
                   : "[" + to_address_string() + "]:" + std::to_string(port());
}

bool operator==(const inet_address& a, const inet_address& b) {
    return std::memcmp(&a.m_storage, &b.m_storage, sizeof a.m_storage) == 0;
}

namespace {
thread_local IOChannelDispatcher* t_current = nullptr;
}

IOChannelDispatcher::IOChannelDispatcher() : m_work(get_executor()) {}

IOChannelDispatcher::~IOChannelDispatcher() {
    if (m_thread.joinable()) {
        boost::asio::post(*this, [this] {
            m_work.reset();
            stop();
        });
        m_thread.join();
    }
    if (m_sameThread) {
        t_current = nullptr;
    }
}

std::unique_ptr<IOChannelDispatcher> IOChannelDispatcher::Create(std::string, int) {
    auto d = std::make_unique<IOChannelDispatcher>();
    auto* raw = d.get();
    d->m_thread = std::thread([raw] {
        t_current = raw;
        raw->run();
    });
    return d;
}

std::unique_ptr<IOChannelDispatcher> IOChannelDispatcher::CreateSameThread() {
    auto d = std::make_unique<IOChannelDispatcher>();
    d->m_sameThread = true;
    t_current = d.get();
    return d;
}

IOChannelDispatcher* IOChannelDispatcher::GetCurrentDispatcher() {
    return t_current;
}

}  // namespace zor::net
