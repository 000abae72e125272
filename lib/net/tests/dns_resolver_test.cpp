#include "zor/net/dns_resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sstream>
#include <system_error>
#include <thread>

#include "DispatcherFixture.h"
#include "DnsPeers.h"
#include "IsolatedNetwork.h"
#include "TestFiles.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    bool success = false;
    std::string host;
    std::vector<std::string> addresses;  // address texts
    bool allPortsZero = true;
    IOChannelDispatcher* dispatcher = nullptr;  // where the callback ran
    std::thread::id thread;
};

std::vector<std::string> Texts(const std::vector<inet_address>& addresses) {
    std::vector<std::string> texts;
    for (const auto& a : addresses) {
        texts.push_back(a.to_address_string());
    }
    return texts;
}

class DnsResolverTest : public test::DispatcherFixture {
protected:
    dns_resolver m_resolver;

    void SetUp() override { m_resolver.start(); }
    // Its dispatcher-bound results are delivered there: it stops there too.
    void TearDown() override {
        m_dispatcher->SyncCall([&] { m_resolver.stop(); });
    }

    // An asynchronous lookup and its outcome; the request is made on the
    // dispatcher's thread, as callers with a dispatcher do.
    Outcome Lookup(const std::string& host, ip_address_family family, bool onDispatcher = true) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        auto cb = [promise](bool success, std::string&& name, std::vector<inet_address>&& list) {
            Outcome outcome;
            outcome.success = success;
            outcome.host = std::move(name);
            outcome.addresses = Texts(list);
            for (const auto& a : list) {
                outcome.allPortsZero = outcome.allPortsZero && a.port() == 0;
            }
            outcome.dispatcher = IOChannelDispatcher::GetCurrentDispatcher();
            outcome.thread = std::this_thread::get_id();
            promise->set_value(std::move(outcome));
        };
        IOChannelDispatcher* dispatcher = onDispatcher ? m_dispatcher.get() : nullptr;
        m_dispatcher->SyncCall([&] { m_resolver.async_resolve(host, cb, dispatcher, family); });
        if (future.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "no callback for " << host;
            return {};
        }
        return future.get();
    }
};

struct NumericCase {
    const char* host;
    ip_address_family family;
    bool success;
    std::vector<std::string> addresses;
};

// Address literals need no name server; unspecified addresses are left out
// of a successful answer.
TEST_F(DnsResolverTest, AddressLiteralsBothWays) {
    const NumericCase cases[] = {
        {"192.0.2.7", ip_address_family::any, true, {"192.0.2.7"}},
        {"192.0.2.7", ip_address_family::ipv4, true, {"192.0.2.7"}},
        {"2001:db8::1", ip_address_family::any, true, {"2001:db8::1"}},
        {"2001:db8::1", ip_address_family::ipv6, true, {"2001:db8::1"}},
        {"::1", ip_address_family::ipv4, false, {}},
        {"192.0.2.7", ip_address_family::ipv6, false, {}},
        {"0.0.0.0", ip_address_family::any, true, {}},
        {"::", ip_address_family::ipv6, true, {}},
        {"", ip_address_family::any, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " family " + std::to_string(static_cast<int>(c.family)));
        EXPECT_EQ(Texts(m_resolver.resolve(c.host, c.family)), c.addresses);
        const Outcome outcome = Lookup(c.host, c.family);
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.host, c.host);
        EXPECT_EQ(outcome.addresses, c.addresses);
        EXPECT_TRUE(outcome.allPortsZero);
        EXPECT_EQ(outcome.dispatcher, m_dispatcher.get());
    }
}

TEST_F(DnsResolverTest, WithoutADispatcherTheCallbackRunsOnTheLoopThread) {
    const Outcome outcome = Lookup("192.0.2.8", ip_address_family::ipv4, false);
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.addresses, std::vector<std::string>{"192.0.2.8"});
    EXPECT_EQ(outcome.dispatcher, nullptr);
    EXPECT_NE(outcome.thread, std::this_thread::get_id());
    EXPECT_NE(outcome.thread, m_dispatcher->SyncCall([] { return std::this_thread::get_id(); }));
}

TEST_F(DnsResolverTest, ResultsOnOneDispatcherArriveInTheOrderAsked) {
    std::vector<std::string> order;
    std::promise<void> last;
    m_dispatcher->SyncCall([&] {
        for (int i = 1; i <= 6; ++i) {
            const std::string host = "192.0.2." + std::to_string(i);
            m_resolver.async_resolve(
                host,
                [&, i](bool, std::string&& name, std::vector<inet_address>&&) {
                    order.push_back(name);
                    if (i == 6) {
                        last.set_value();
                    }
                },
                m_dispatcher.get(), ip_address_family::any);
        }
        EXPECT_EQ(m_resolver.PendingCountForTest(), 6u);
    });
    ASSERT_EQ(last.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4",
                                               "192.0.2.5", "192.0.2.6"}));
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return m_resolver.PendingCountForTest(); }), 0u);
}

// stop() on the dispatcher's thread: the lookup completes on the loop thread,
// but its delivery to the busy dispatcher is dropped.
TEST_F(DnsResolverTest, StopDropsResultsNotYetDelivered) {
    std::atomic<int> calls{0};
    m_dispatcher->SyncCall([&] {
        m_resolver.async_resolve(
            "192.0.2.9", [&](bool, std::string&&, std::vector<inet_address>&&) { ++calls; },
            m_dispatcher.get(), ip_address_family::ipv4);
        EXPECT_EQ(m_resolver.PendingCountForTest(), 1u);
        m_resolver.stop();
        EXPECT_FALSE(m_resolver.is_started());
        EXPECT_EQ(m_resolver.PendingCountForTest(), 0u);
    });
    Advance(1s);
    Settle();
    EXPECT_EQ(calls.load(), 0);
}

// A callback may end the resolver (on the dispatcher's thread): results
// still waiting are then dropped, and nothing touches the resolver after.
TEST_F(DnsResolverTest, CallbackMayDestroyTheResolver) {
    auto resolver = std::make_unique<dns_resolver>();
    resolver->start();
    std::vector<std::string> delivered;
    m_dispatcher->SyncCall([&] {
        for (const char* host : {"192.0.2.21", "192.0.2.22", "192.0.2.23"}) {
            resolver->async_resolve(
                host,
                [&](bool, std::string&& name, std::vector<inet_address>&&) {
                    delivered.push_back(name);
                    resolver.reset();
                },
                m_dispatcher.get(), ip_address_family::any);
        }
    });
    for (int i = 0; i < 100 && m_dispatcher->SyncCall([&] { return delivered.empty(); }); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    Advance(1s);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return delivered; }),
              std::vector<std::string>{"192.0.2.21"});
}

void ExpectSystemError(const std::function<void()>& f, int code, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::error_code(code, std::generic_category()));
        EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
    }
}

TEST_F(DnsResolverTest, MisuseIsRefused) {
    const auto noop = [](bool, std::string&&, std::vector<inet_address>&&) {};
    ExpectSystemError([&] { m_resolver.start(); }, EALREADY, "already started");
    EXPECT_TRUE(m_resolver.is_started());
    EXPECT_EQ(Texts(m_resolver.resolve("192.0.2.1", ip_address_family::any)),
              std::vector<std::string>{"192.0.2.1"});
    ExpectSystemError(
        [&] { m_resolver.async_resolve("192.0.2.1", {}, nullptr, ip_address_family::any); },
        EBADMSG, "callback is not specified");
    for (int family : {0, 4, 7, -1}) {
        try {
            m_resolver.async_resolve("192.0.2.1", noop, nullptr,
                                     static_cast<ip_address_family>(family));
            ADD_FAILURE() << family;
        } catch (const address_family_exception& e) {
            EXPECT_STREQ(e.what(), "not supported address family");
        }
        EXPECT_THROW(m_resolver.resolve("192.0.2.1", static_cast<ip_address_family>(family)),
                     address_family_exception);
    }
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return m_resolver.PendingCountForTest(); }), 0u);

    dns_resolver idle;
    EXPECT_FALSE(idle.is_started());
    ExpectSystemError([&] { idle.resolve("192.0.2.1", ip_address_family::any); }, EBADMSG,
                      "has not started");
    ExpectSystemError(
        [&] { idle.async_resolve("192.0.2.1", noop, nullptr, ip_address_family::any); }, EBADMSG,
        "has not started");
    m_resolver.stop();
    m_resolver.stop();
    ExpectSystemError([&] { m_resolver.resolve("192.0.2.1", ip_address_family::any); }, EBADMSG,
                      "has not started");
}

TEST_F(DnsResolverTest, MovingHandsOverTheRunningResolver) {
    dns_resolver moved(std::move(m_resolver));
    EXPECT_TRUE(moved.is_started());
    EXPECT_FALSE(m_resolver.is_started());
    EXPECT_EQ(Texts(moved.resolve("192.0.2.3", ip_address_family::ipv4)),
              std::vector<std::string>{"192.0.2.3"});

    dns_resolver other;
    other.start();
    other = std::move(moved);  // the old one of `other` is stopped and released
    EXPECT_TRUE(other.is_started());
    EXPECT_EQ(Texts(other.resolve("192.0.2.4", ip_address_family::ipv4)),
              std::vector<std::string>{"192.0.2.4"});
    m_resolver = std::move(other);
    EXPECT_TRUE(m_resolver.is_started());
}

// The name tests run in an isolated network whose resolver asks a responder
// of the test's on 127.0.0.1:53.
std::optional<std::vector<test::DnsRecord>> Zone(const std::string& name, std::uint16_t type) {
    using test::DnsRecord;
    if (name == "dual.test" && type == 1) {
        return std::vector<DnsRecord>{DnsRecord::A("192.0.2.10"), DnsRecord::A("192.0.2.11"),
                                      DnsRecord::A("0.0.0.0")};
    }
    if (name == "dual.test" && type == 28) {
        return std::vector<DnsRecord>{DnsRecord::AAAA("2001:db8::10")};
    }
    if (name == "v6only.test" && type == 28) {
        return std::vector<DnsRecord>{DnsRecord::AAAA("2001:db8::20")};
    }
    return std::vector<DnsRecord>{};  // NXDOMAIN
}

// getaddrinfo's own order for a name (getent ahosts, one line per address).
std::vector<std::string> GetentOrder(const std::string& name) {
    const auto result = zor::test::RunTool("getent ahosts " + zor::test::ShellQuote(name), 20);
    std::vector<std::string> addresses;
    std::istringstream lines(result.output);
    std::string address;
    std::string kind;
    std::string rest;
    while (lines >> address >> kind && std::getline(lines, rest)) {
        if (kind == "STREAM") {
            addresses.push_back(address);
        }
    }
    return addresses;
}

TEST_F(DnsResolverTest, NamesResolveInTheSystemsOrder) {
    VELMORA_NET_ISOLATED(.localResolver = true);
    test::LoopbackDnsResponder dns(Zone, "127.0.0.1", 53);
    const auto both = GetentOrder("dual.test");
    ASSERT_EQ(both.size(), 4u);  // getent keeps 0.0.0.0
    std::vector<std::string> expected;
    for (const auto& a : both) {
        if (a != "0.0.0.0") {
            expected.push_back(a);
        }
    }
    struct Case {
        const char* host;
        ip_address_family family;
        bool success;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"dual.test", ip_address_family::any, true, expected},
        {"dual.test", ip_address_family::ipv4, true, {"192.0.2.10", "192.0.2.11"}},
        {"dual.test", ip_address_family::ipv6, true, {"2001:db8::10"}},
        {"v6only.test", ip_address_family::ipv4, false, {}},
        {"v6only.test", ip_address_family::any, true, {"2001:db8::20"}},
        {"missing.test", ip_address_family::any, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " family " + std::to_string(static_cast<int>(c.family)));
        EXPECT_EQ(Texts(m_resolver.resolve(c.host, c.family)), c.addresses);
        const Outcome outcome = Lookup(c.host, c.family);
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.addresses, c.addresses);
        EXPECT_TRUE(outcome.allPortsZero);
        EXPECT_EQ(outcome.dispatcher, m_dispatcher.get());
    }
}

TEST_F(DnsResolverTest, StopWaitsForAnOutstandingLookup) {
    VELMORA_NET_ISOLATED(.localResolver = true);
    std::promise<void> seen;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> answered{false};
    std::atomic<bool> first{true};
    test::LoopbackDnsResponder dns(
        [&](const std::string& name,
            std::uint16_t type) -> std::optional<std::vector<test::DnsRecord>> {
            if (name == "slow.test" && type == 1) {
                if (first.exchange(false)) {
                    seen.set_value();
                    released.wait_for(10s);
                }
                answered = true;
                return std::vector<test::DnsRecord>{test::DnsRecord::A("192.0.2.30")};
            }
            return std::vector<test::DnsRecord>{};
        },
        "127.0.0.1", 53);
    std::atomic<int> calls{0};
    std::promise<bool> answeredWhenStopped;
    m_dispatcher->Post([&] {
        m_resolver.async_resolve(
            "slow.test", [&](bool, std::string&&, std::vector<inet_address>&&) { ++calls; },
            m_dispatcher.get(), ip_address_family::ipv4);
        m_resolver.stop();
        answeredWhenStopped.set_value(answered.load());
    });
    ASSERT_EQ(seen.get_future().wait_for(20s), std::future_status::ready);
    // A stop that did not wait would return meanwhile.
    std::this_thread::sleep_for(100ms);
    release.set_value();
    auto stopped = answeredWhenStopped.get_future();
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    Settle();
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace zor::net
