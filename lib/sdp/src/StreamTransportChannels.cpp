#include "zor/endpoint/StreamTransportChannels.h"

#include <cstdio>
#include <exception>
#include <future>
#include <utility>

#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/RTPacketIO.h"

namespace endpoint {

StreamTransportChannels::StreamTransportChannels(
    zor::net::InetTransportType type, std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher)
    : m_type(type), m_dispatcher(std::move(dispatcher)) {}

StreamTransportChannels::StreamTransportChannels(
    zor::net::InetTransportType type, std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher,
    std::shared_ptr<zor::net::RTPacketIO> rtp, std::shared_ptr<zor::net::RTPacketIO> rtcp)
    : m_type(type),
      m_dispatcher(std::move(dispatcher)),
      m_rtp(std::move(rtp)),
      m_rtcp(std::move(rtcp)) {}

StreamTransportChannels::~StreamTransportChannels() {
    if (!m_dispatcher) {
        return;
    }
    try {
        release_both();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "StreamTransportChannels: release failed: %s\n", e.what());
        std::terminate();
    } catch (...) {
        std::terminate();
    }
}

void StreamTransportChannels::rtp_io(std::shared_ptr<zor::net::RTPacketIO> rtp) {
    m_rtp = std::move(rtp);
}

void StreamTransportChannels::rtcp_io(std::shared_ptr<zor::net::RTPacketIO> rtcp) {
    m_rtcp = std::move(rtcp);
}

void StreamTransportChannels::ReleaseOnDispatcher(bool rtp, bool rtcp) {
    auto clear = [this, rtp, rtcp] {
        if (rtp) {
            m_rtp.reset();
        }
        if (rtcp) {
            m_rtcp.reset();
        }
    };
    if (zor::net::IOChannelDispatcher::GetCurrentDispatcher() == m_dispatcher.get()) {
        clear();
        return;
    }
    // The sockets are the dispatcher thread's: hand the drop over and wait,
    // so the caller never races the socket's own handlers.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    m_dispatcher->Post([&clear, &done] {
        try {
            clear();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

// Releasing a channel that is not set (or without a dispatcher) does nothing.
void StreamTransportChannels::release_rtp() {
    if (!m_dispatcher || !m_rtp) {
        return;
    }
    ReleaseOnDispatcher(true, false);
    if (!m_rtcp) {
        m_dispatcher.reset();
        m_type = zor::net::ITT_UNKNOWN;
    }
}

void StreamTransportChannels::release_rtcp() {
    if (!m_dispatcher || !m_rtcp) {
        return;
    }
    ReleaseOnDispatcher(false, true);
    if (!m_rtp) {
        m_dispatcher.reset();
        m_type = zor::net::ITT_UNKNOWN;
    }
}

void StreamTransportChannels::release_both() {
    if (m_dispatcher && (m_rtp || m_rtcp)) {
        ReleaseOnDispatcher(true, true);
    }
    m_dispatcher.reset();
    m_type = zor::net::ITT_UNKNOWN;
}

std::shared_ptr<StreamTransportChannels> StreamTransportChannels::nothing() {
    // A function-local static: initialised once even when first calls race.
    static const std::shared_ptr<StreamTransportChannels> empty =
        std::make_shared<StreamTransportChannels>(zor::net::ITT_UNKNOWN, nullptr);
    return empty;
}

}  // namespace endpoint
