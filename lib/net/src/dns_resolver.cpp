/*
 * Resolves host names through asio, either blocking in the caller's thread or asynchronously on a
 * loop thread that runs between start and stop. An asynchronous result is handed to a timer on the
 * caller's dispatcher, which then runs the callback there; without a dispatcher the callback runs
 * on the loop thread. The timers share a pending list that keeps request order and also serves to
 * cancel: stop clears it, and a timer no longer listed does not deliver. Both kinds of lookup
 * throw unless the resolver has been started.
 */
#include "zor/net/dns_resolver.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <system_error>
#include <thread>

#include "zor/base/Timer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/address_exception.h"

namespace zor::net {

namespace {

using boost::asio::ip::tcp;

class notify_timer;
using pending_list = std::list<std::shared_ptr<notify_timer>>;

// Carries one result from the loop thread to the caller's dispatcher: filled
// completely on the loop thread, then made to expire; the dispatcher thread
// reads it only when delivering.
//
// Results are delivered in the order asked. Lookups complete in that order,
// but timers armed at the same instant (always so under a simulated clock)
// may expire in any order; so an expiry first delivers the ready results at
// the front of the pending list, which is in request order.
class notify_timer : public zor::base::Timer, public std::enable_shared_from_this<notify_timer> {
public:
    notify_timer(boost::asio::io_context& loop, std::shared_ptr<pending_list> pending)
        : Timer(loop), m_pending(std::move(pending)) {}
    ~notify_timer() override { Shutdown(); }

    void deliver(bool success, std::string host, std::vector<inet_address> addresses,
                 dns_resolver::callback cb) {
        m_success = success;
        m_host = std::move(host);
        m_addresses = std::move(addresses);
        m_callback = std::move(cb);
        // Publishes the fields written above. Another timer's expiry may deliver this one before
        // its own, so the acquire load in OnExpired has to see them complete.
        m_ready.store(true, std::memory_order_release);
        expires_now();
    }

protected:
    // Say A and B were asked in that order, both are ready and B expires first. The front is A, so
    // A is delivered and removed; then B is the front and is delivered, which ends the loop. A's
    // own expiry later finds itself delivered. If the front is not ready, this timer delivers
    // itself rather than wait.
    void OnExpired() override {
        // A callback may stop or destroy the resolver, which clears the
        // pending list: what is no longer listed is not delivered.
        const auto self = shared_from_this();
        // A copy of the shared pointer, because a callback may destroy the resolver and with it
        // the resolver's reference to the list.
        const auto pending = m_pending;
        while (!m_delivered &&
               std::find(pending->begin(), pending->end(), self) != pending->end()) {
            const auto& front = pending->front();
            const auto next = front->m_ready.load(std::memory_order_acquire) ? front : self;
            next->run_callback(*pending);
        }
    }

private:
    void run_callback(pending_list& pending) {
        // Set before the callback runs, so that an expiry handled from within the callback does
        // not deliver the same result again.
        m_delivered = true;
        stop();  // when delivered by an earlier expiry than its own
        const auto self = shared_from_this();
        const auto cb = std::move(m_callback);
        cb(m_success, std::move(m_host), std::move(m_addresses));
        // Searched only now, since the callback may have cleared the list or added to it; an
        // iterator taken before the call could be invalid.
        const auto it = std::find(pending.begin(), pending.end(), self);
        if (it != pending.end()) {
            pending.erase(it);
        }
    }

    std::shared_ptr<pending_list> m_pending;
    std::atomic<bool> m_ready{false};
    bool m_delivered = false;  // dispatcher thread only
    bool m_success = false;
    std::string m_host;
    std::vector<inet_address> m_addresses;
    dns_resolver::callback m_callback;
};

// An empty optional means no restriction, so the lookup may return both IPv4 and IPv6 addresses. A
// value outside the enumeration throws.
std::optional<tcp> ProtocolOf(ip_address_family family) {
    switch (family) {
        case ip_address_family::ipv4:
            return tcp::v4();
        case ip_address_family::ipv6:
            return tcp::v6();
        case ip_address_family::any:
            return std::nullopt;
    }
    throw address_family_exception("not supported address family");
}

std::vector<inet_address> ToAddresses(const tcp::resolver::results_type& results) {
    std::vector<inet_address> addresses;
    for (const auto& entry : results) {
        const auto address = entry.endpoint().address();
        if (address.is_v4()) {
            if (!address.is_unspecified()) {
                addresses.emplace_back(std::array<std::uint8_t, 4>(address.to_v4().to_bytes()), 0);
            }
        } else if (address.is_v6()) {
            if (!address.is_unspecified()) {
                addresses.emplace_back(std::array<std::uint8_t, 16>(address.to_v6().to_bytes()), 0,
                                       0);
            }
        }
    }
    return addresses;
}

[[noreturn]] void ThrowNotStarted() {
    throw std::system_error(EBADMSG, std::generic_category(), "has not started");
}

}  // namespace

class dns_resolver::impl {
public:
    using guard_type = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    // Declared before the resolver, which refers to it, and therefore destroyed after it.
    boost::asio::io_context loop;
    tcp::resolver resolver{loop};
    // Keeps loop.run() from returning while there is no work. Its presence is also the started
    // state that the other methods test.
    std::optional<guard_type> guard;
    std::unique_ptr<std::thread> thread;
    // Shared with the timers, which may outlive this object. No lock guards it, so async_resolve,
    // stop and the deliveries must not run at the same time.
    std::shared_ptr<pending_list> pending = std::make_shared<pending_list>();

    ~impl() { stop(); }

    void start() {
        if (guard) {
            throw std::system_error(EALREADY, std::generic_category(), "already started");
        }
        // After an earlier stop the loop is in its stopped state, and run() would return at once
        // without this.
        loop.restart();
        guard.emplace(loop.get_executor());
        thread = std::make_unique<std::thread>([this] { loop.run(); });
    }

    // Does nothing when not started, so it may be called repeatedly. It joins the loop thread and
    // so must be called from another one.
    void stop() {
        if (!guard) {
            return;
        }
        guard.reset();
        // Returns once every lookup asked for has completed.
        thread->join();
        thread.reset();
        // Cleared after the join, when no lookup is left to complete. Timers that are armed but
        // not yet delivered then find themselves unlisted, and their callbacks are not called.
        pending->clear();
    }

    void async_resolve(const std::string& host, callback cb, IOChannelDispatcher* dispatcher,
                       ip_address_family family) {
        if (!guard) {
            ThrowNotStarted();
        }
        if (!cb) {
            throw std::system_error(EBADMSG, std::generic_category(), "callback is not specified");
        }
        // Checked before the timer is listed, so a family that throws leaves no entry behind that
        // would never be delivered.
        const auto protocol = ProtocolOf(family);
        std::shared_ptr<notify_timer> timer;
        if (dispatcher) {
            timer = std::make_shared<notify_timer>(*dispatcher, pending);
            // Listed before the lookup starts, on the caller's side; this fixes the delivery order
            // as the order of the calls.
            pending->push_back(timer);
        }
        // The request's state travels in a shared record: asio wants a handler
        // it can also call as const.
        struct request {
            std::string host;
            std::shared_ptr<notify_timer> timer;
            callback cb;
        };
        auto state = std::make_shared<request>(request{host, std::move(timer), std::move(cb)});
        auto completion = [state](const boost::system::error_code& error,
                                  const tcp::resolver::results_type& results) {
            const bool success = !error;
            auto addresses = success ? ToAddresses(results) : std::vector<inet_address>{};
            if (state->timer) {
                state->timer->deliver(success, std::move(state->host), std::move(addresses),
                                      std::move(state->cb));
                state->timer.reset();
            } else {
                state->cb(success, std::move(state->host), std::move(addresses));
            }
        };
        // Flags 0: no address-configured filter, no canonical name.
        const tcp::resolver::flags flags{};
        if (protocol) {
            resolver.async_resolve(*protocol, host, std::string(), flags, std::move(completion));
        } else {
            resolver.async_resolve(host, std::string(), flags, std::move(completion));
        }
    }

    // Blocks the calling thread and does not use the loop thread. A failed lookup gives an empty
    // list, the same as one without usable addresses.
    std::vector<inet_address> resolve(const std::string& host, ip_address_family family) {
        if (!guard) {
            ThrowNotStarted();
        }
        const auto protocol = ProtocolOf(family);
        // A resolver of its own: callers on several threads at once.
        tcp::resolver local(loop);
        boost::system::error_code error;
        const tcp::resolver::flags flags{};
        const auto results = protocol ? local.resolve(*protocol, host, std::string(), flags, error)
                                      : local.resolve(host, std::string(), flags, error);
        if (error) {
            return {};
        }
        return ToAddresses(results);
    }
};

dns_resolver::dns_resolver() : m_impl(std::make_unique<impl>()) {}

dns_resolver::~dns_resolver() = default;

dns_resolver::dns_resolver(dns_resolver&& other) noexcept = default;

// The old implementation is destroyed first, which stops it and waits for its outstanding lookups,
// before the other one is taken over. Without the self check, an object assigned to itself would
// lose its state.
dns_resolver& dns_resolver::operator=(dns_resolver&& other) noexcept {
    if (this != &other) {
        m_impl.reset();
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

void dns_resolver::start() {
    // An object that has been moved from has no implementation. Starting or resolving then throws
    // as if not started, while stop does nothing and is_started returns false.
    if (!m_impl) {
        ThrowNotStarted();
    }
    m_impl->start();
}

void dns_resolver::stop() {
    if (m_impl) {
        m_impl->stop();
    }
}

bool dns_resolver::is_started() const {
    return m_impl && m_impl->guard.has_value();
}

void dns_resolver::async_resolve(const std::string& host, callback cb,
                                 IOChannelDispatcher* dispatcher, ip_address_family family) {
    if (!m_impl) {
        ThrowNotStarted();
    }
    m_impl->async_resolve(host, std::move(cb), dispatcher, family);
}

std::vector<inet_address> dns_resolver::resolve(const std::string& host, ip_address_family family) {
    if (!m_impl) {
        ThrowNotStarted();
    }
    return m_impl->resolve(host, family);
}

std::size_t dns_resolver::PendingCountForTest() const {
    return m_impl ? m_impl->pending->size() : 0;
}

}  // namespace zor::net
