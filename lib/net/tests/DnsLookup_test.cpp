// Lookup objects against real DNS servers on loopback: dnsmasq, a responder
// with answers in a fixed order, and servers that never answer. Waits are
// real time (c-ares keeps its own clock).
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DnsHarness.h"
#include "DnsPeers.h"
#include "LogCapture.h"
#include "zor/net/dns/AresLookupService.h"
#include "zor/net/dns/AsyncDNSLookup.h"

namespace zor::net::dns {
namespace {

using AresWrapper::AresLookupService;
using AresWrapper::AsyncDNSLookup;
using test::Dnsmasq;
using test::DnsRecord;
using test::LoopbackDnsResponder;
using testing::ElementsAre;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

// Keeps the order of `lines`. compare() clamps its length to the end of the line, so a line
// shorter than the prefix just compares unequal and is dropped.
Strings StartingWith(const Strings& lines, const std::string& prefix) {
    Strings found;
    for (const auto& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// Creates, uses and destroys the lookup object on the dispatcher's thread: every access to
// `lookup` goes through dispatcher.Run or a listener callback. The lambdas capture by reference,
// so they count on Run not returning before they have finished.
class DnsLookupTest : public ::testing::Test {
protected:
    // Runs after the test body's locals, listeners included, are gone. A test that leaves a query
    // open therefore has to reset `lookup` itself before it ends. A second reset on an empty
    // pointer does nothing.
    void TearDown() override {
        dispatcher.Run([&] { lookup.reset(); });
    }

    // When `lookup` already holds an object, the new one is built before the assignment destroys
    // the old one, so both exist for a moment. Tests that must not mix the two reset it first.
    void Make(const IDNSLookupService::ServerList& servers) {
        dispatcher.Run([&] {
            lookup = std::make_unique<AsyncDNSLookup>(IDNSLookupService::default_group, servers);
        });
    }
    // The flag is raised only around the call, so a listener called back synchronously records
    // insideStart as true, which Answer then reports. The lookup gets a bare pointer: `to` has to
    // outlive the query or the lookup object.
    void LookupHost(const std::string& name, int family, test::RecordingListener& to) {
        dispatcher.Run([&] {
            to.SetInsideStart(true);
            lookup->lookup_host_name(name, &to, family);
            to.SetInsideStart(false);
        });
    }
    void LookupSrv(const std::string& name, test::RecordingListener& to) {
        dispatcher.Run([&] {
            to.SetInsideStart(true);
            lookup->lookup_srv(name, &to);
            to.SetInsideStart(false);
        });
    }
    // The one answer `to` got within `limit`.
    test::DnsResult Answer(test::RecordingListener& to,
                           std::chrono::milliseconds limit = test::kAnswerTime) {
        // EXPECT rather than ASSERT, because the fatal macros only work in functions returning
        // void. The size check below is what guards results[0]; on a mismatch the caller gets an
        // empty result and carries on.
        EXPECT_TRUE(to.WaitFor(1, limit));
        auto results = to.Results();
        if (results.size() != 1) {
            ADD_FAILURE() << results.size() << " answers";
            return {};
        }
        // Delivery has two rules, checked here for each test that uses this helper: it happens on
        // the dispatcher's thread, and not from within the call that started the lookup.
        EXPECT_EQ(results[0].thread, dispatcherThread);
        EXPECT_FALSE(results[0].insideStart);
        return results[0];
    }

    // Members die in reverse order, so this reference to the service is released last, after the
    // dispatcher and the resolver configuration.
    std::shared_ptr<AresLookupService> service = AresLookupService::get_instance();
    test::SystemResolvConf systemServers;  // none
    test::DispatcherThread dispatcher;
    // Initialised from `dispatcher`, so it has to stay declared after it.
    std::thread::id dispatcherThread = dispatcher.ThreadId();
    std::unique_ptr<AsyncDNSLookup> lookup;
};

TEST_F(DnsLookupTest, AnswersFromDnsmasqOnItsOwnPort) {
    // dnsmasq's srv-host lists target, port, priority and weight in that order, which matches the
    // expected SRVAnswer: sip1.example.test, 5062, 10, 20.
    Dnsmasq server({"--host-record=sip1.example.test,192.0.2.10,2001:db8::10",
                    "--host-record=v4only.example.test,192.0.2.11",
                    "--srv-host=_sip._tcp.example.test,sip1.example.test,5062,10,20"});
    ASSERT_TRUE(server.Running());
    ASSERT_NE(server.Port(), 53);  // answers prove that the port was kept
    Make({server.Entry()});

    // `error` counts only where `ok` is false, and the address and answer lists only where it is
    // true. The AF_UNSPEC row expects one address, since that name has no IPv6 record. Names the
    // server doesn't know end in `other`, not in a timeout.
    const struct {
        const char* name;
        int family;  // -1: SRV
        Strings addresses;
        std::vector<SRVAnswer> answers;
        bool ok;
        LookupError error;
    } cases[] = {
        {"sip1.example.test", AF_INET, {"192.0.2.10"}, {}, true, {}},
        {"sip1.example.test", AF_INET6, {"2001:db8::10"}, {}, true, {}},
        {"v4only.example.test", AF_UNSPEC, {"192.0.2.11"}, {}, true, {}},
        {"_sip._tcp.example.test", -1, {}, {{"sip1.example.test", 5062, 10, 20}}, true, {}},
        {"missing.example.test", AF_INET, {}, {}, false, LookupError::other},
        {"_sip._udp.example.test", -1, {}, {}, false, LookupError::other},
    };
    // Sized once and not grown afterwards: the lookups hold pointers to the elements, and a
    // reallocation would leave those dangling.
    std::vector<test::RecordingListener> listeners(std::size(cases));
    // Starts all six queries before waiting for the first, so they overlap on one lookup object.
    // Each has its own listener, so a mixed-up delivery shows as a wrong name or count.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].family < 0) {
            LookupSrv(cases[i].name, listeners[i]);
        } else {
            LookupHost(cases[i].name, cases[i].family, listeners[i]);
        }
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].name) + " family " + std::to_string(cases[i].family));
        // Waiting in table order is fine even if the answers arrive in another order, because each
        // listener keeps its own results.
        auto result = Answer(listeners[i]);
        EXPECT_EQ(result.name, cases[i].name);
        EXPECT_EQ(result.ok, cases[i].ok);
        if (cases[i].ok) {
            EXPECT_EQ(result.addresses, cases[i].addresses);
            EXPECT_EQ(result.answers, cases[i].answers);
        } else {
            EXPECT_EQ(result.error, cases[i].error);
        }
    }
}

TEST_F(DnsLookupTest, AnswersKeepTheServersOrder) {
    LoopbackDnsResponder server(
        [](const std::string& name, std::uint16_t type) -> std::optional<std::vector<DnsRecord>> {
            // DNS record type 33 is SRV and type 1 is A. A query for anything else gets an answer
            // with no records in it.
            if (name == "_sip._udp.example.test" && type == 33) {
                // Deliberately unsorted: priority 20 comes before the two with priority 10, so a
                // lookup that sorted by priority would move c.example.test off the first place.
                // The A records below run 3, 1, 2 for the same reason.
                return std::vector<DnsRecord>{DnsRecord::SRV(20, 0, 5060, "c.example.test"),
                                              DnsRecord::SRV(10, 60, 5061, "a.example.test"),
                                              DnsRecord::SRV(10, 40, 5062, "b.example.test")};
            }
            if (name == "multi.example.test" && type == 1) {
                return std::vector<DnsRecord>{DnsRecord::A("192.0.2.3"), DnsRecord::A("192.0.2.1"),
                                              DnsRecord::A("192.0.2.2")};
            }
            return std::vector<DnsRecord>{};
        });
    Make({server.Entry()});

    test::RecordingListener srv, host;
    LookupSrv("_sip._udp.example.test", srv);
    LookupHost("multi.example.test", AF_INET, host);

    auto srvResult = Answer(srv);
    ASSERT_TRUE(srvResult.ok);
    // The fields are ordered differently on the two sides. SRV(20, 0, 5060, "c.example.test")
    // gives priority, weight, port and target, and comes back as {"c.example.test", 5060, 20, 0}.
    EXPECT_THAT(srvResult.answers, ElementsAre(SRVAnswer{"c.example.test", 5060, 20, 0},
                                               SRVAnswer{"a.example.test", 5061, 10, 60},
                                               SRVAnswer{"b.example.test", 5062, 10, 40}));
    auto hostResult = Answer(host);
    ASSERT_TRUE(hostResult.ok);
    EXPECT_THAT(hostResult.addresses, ElementsAre("192.0.2.3", "192.0.2.1", "192.0.2.2"));
}

TEST_F(DnsLookupTest, NextServerAnswersWhenOneIsSilentOrRefuses) {
    LoopbackDnsResponder silent(LoopbackDnsResponder::Silent());
    Dnsmasq server({"--host-record=sip1.example.test,192.0.2.10"});
    ASSERT_TRUE(server.Running());
    // The order matters: the only server that knows the name is last, so an answer proves that
    // both entries before it were given up.
    Make({test::ClosedEntry(), silent.Entry(), server.Entry()});

    test::RecordingListener listener;
    LookupHost("sip1.example.test", AF_INET, listener);
    // The wait includes the time spent on the silent server, as the next one is reached only after
    // that has run out.
    auto result = Answer(listener, test::kAnswerTime + test::kSilentServerTime);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.addresses, Strings{"192.0.2.10"});
    // Shows that the silent server really was asked and not passed over.
    EXPECT_GE(silent.Queries(), 1);
}

TEST_F(DnsLookupTest, SystemServersAreAskedBeforeTheGroup) {
    // resolv.conf names no port, so the system's server has to sit on 53.
    std::unique_ptr<LoopbackDnsResponder> server;
    // Only the construction is inside the try block, so a runtime_error from later steps still
    // fails the test instead of skipping it.
    try {
        server = std::make_unique<LoopbackDnsResponder>(
            LoopbackDnsResponder::Fixed("sip1.example.test", 1, {DnsRecord::A("192.0.2.99")}),
            test::RandomLoopbackAddress(), 53);
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << e.what() << " (port 53 needs privileges)";
    }
    LoopbackDnsResponder& system = *server;
    test::SystemResolvConf resolv("nameserver " + system.Address() + "\n");
    Dnsmasq group({"--host-record=sip1.example.test,192.0.2.10"});
    ASSERT_TRUE(group.Running());
    Make({group.Entry()});

    test::RecordingListener listener;
    LookupHost("sip1.example.test", AF_INET, listener);
    auto result = Answer(listener);
    EXPECT_EQ(result.addresses, Strings{"192.0.2.99"});
    EXPECT_EQ(system.Queries(), 1);
}

TEST_F(DnsLookupTest, SilentServerTimesOut) {
    LoopbackDnsResponder silent(LoopbackDnsResponder::Silent());
    Make({silent.Entry()});

    test::RecordingListener listener;
    LookupSrv("_sip._udp.example.test", listener);
    // This test takes as long as the lookup needs to give up, in real time. The error has to be
    // `timeout`, which tells a server that stays silent from one that answers without a result
    // (`other`).
    auto result = Answer(listener, test::kSilentServerTime);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, LookupError::timeout);
    EXPECT_EQ(silent.Queries(), 3);  // tries
}

TEST_F(DnsLookupTest, ServersInUseAreLogged) {
    Dnsmasq group({});
    ASSERT_TRUE(group.Running());
    const std::string entry = group.Entry();
    const struct {
        const char* name;
        std::string resolvConf;
        Strings groupServers;
        // Lists the group's servers as they were passed in, so fe80::2%lo still shows here and is
        // missing only from `usingLine`. The separators differ too: a bare comma here, a comma and
        // a blank there.
        std::string tryLine;
        std::string usingLine;
        // Substrings of the warnings, in the order they are logged. Their number has to match
        // exactly, so an unexpected warning fails the row.
        Strings warnings;
    } cases[] = {
        {"resolved stub first",
         "nameserver 192.0.2.1\nnameserver 127.0.0.53\n",
         {entry, "[2001:db8::53]:5353", "2001:db8::54"},
         "Try to use system DNS '127.0.0.53' and default DNS '" + entry +
             ",[2001:db8::53]:5353,2001:db8::54'",
         "Using DNS servers: 127.0.0.53, " + entry + ", [2001:db8::53]:5353, 2001:db8::54",
         {}},
        {"file order, duplicates and scoped entries",
         "# comment\nnameserver 192.0.2.1\nnameserver fe80::1%lo\nnameserver 192.0.2.2\n"
         "nameserver 192.0.2.1\n",
         {"fe80::2%lo", entry},
         "Try to use system DNS '192.0.2.1,192.0.2.2' and default DNS 'fe80::2%lo," + entry + "'",
         "Using DNS servers: 192.0.2.1, 192.0.2.2, " + entry,
         {"Skipping system DNS server 'fe80::1%lo'", "Ignoring DNS server 'fe80::2%lo'"}},
        {"nothing at all",
         "",
         {},
         "Try to use system DNS '' and default DNS ''",
         "Using DNS servers: ",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The configuration and the capture both have to exist before Make, because the lines are
        // checked right after it, without any lookup having been started.
        test::SystemResolvConf resolv(c.resolvConf);
        test::LogCapture log("net.dnslookup", log::Priority::Debug);
        Make(c.groupServers);
        EXPECT_THAT(StartingWith(log.Messages(), "Try to use"), ElementsAre(c.tryLine));
        EXPECT_THAT(StartingWith(log.Messages(), "Using DNS servers:"), ElementsAre(c.usingLine));
        Strings warnings = log.Messages(log::Priority::Warn);
        // Fatal, so that the loop below can't index past the end of c.warnings.
        ASSERT_EQ(warnings.size(), c.warnings.size());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_THAT(warnings[i], HasSubstr(c.warnings[i]));
        }
        // Ends this row's object while its own configuration and capture are still in place.
        // Otherwise the next Make would destroy it during the following row's capture.
        dispatcher.Run([&] { lookup.reset(); });
    }
}

TEST_F(DnsLookupTest, WithoutServersOnlyTheHostsFileAnswers) {
    Make({});
    test::RecordingListener local, unknown, service;
    LookupHost("localhost", AF_INET, local);
    LookupHost("sip1.example.test", AF_INET, unknown);
    LookupSrv("_sip._udp.example.test", service);

    auto result = Answer(local);  // still through the dispatcher, never inside the call
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.addresses, Strings{"127.0.0.1"});
    // With no server to ask, the lookup fails with `other` instead of running into a timeout.
    EXPECT_EQ(Answer(unknown).error, LookupError::other);
    EXPECT_EQ(Answer(service).error, LookupError::other);
}

TEST_F(DnsLookupTest, DestroyedLookupObjectTellsNoListener) {
    LoopbackDnsResponder silent(LoopbackDnsResponder::Silent());
    test::RecordingListener inFlight, posted;
    Make({silent.Entry()});
    LookupHost("sip1.example.test", AF_INET, inFlight);
    // Doesn't use LookupHost, because the start, the pause and the reset have to share one
    // handler. Nothing else can run on the dispatcher's thread in between.
    dispatcher.Run([&] {
        // Answered from the hosts file at once; the lookup thread posts the
        // delivery while this handler still runs.
        lookup->lookup_host_name("localhost", &posted, AF_INET);
        // Gives the lookup thread time to post its delivery, which has to queue behind this
        // handler. The reset therefore comes after the posting but before the delivery.
        usleep(200 * 1000);
        lookup.reset();
    });
    // Lets the already queued delivery run, so that an empty `posted` means it was dropped and not
    // merely late.
    dispatcher.Flush();
    EXPECT_FALSE(inFlight.WaitFor(1, std::chrono::milliseconds(300)));
    EXPECT_TRUE(posted.Results().empty());
}

TEST_F(DnsLookupTest, ListenerMayDestroyTheLookupObject) {
    Make({});
    test::RecordingListener listener;
    // Called during a delivery, so the object is destroyed while it is in the middle of telling
    // its listener.
    listener.then = [&](const test::DnsResult&) { lookup.reset(); };
    dispatcher.Run([&] {
        lookup->lookup_host_name("localhost", &listener, AF_INET);
        lookup->lookup_host_name("localhost", &listener, AF_INET);
        usleep(100 * 1000);  // both answered before the delivery runs
    });
    ASSERT_TRUE(listener.WaitFor(1, test::kAnswerTime));
    dispatcher.Flush();
    // WaitFor counts results from the start, so false here means that the second answer, ready
    // when the object died, was not delivered.
    EXPECT_FALSE(listener.WaitFor(2, std::chrono::milliseconds(300)));
}

TEST_F(DnsLookupTest, ListenerMayStartTheNextLookup) {
    Dnsmasq server(
        {"--host-record=a.example.test,192.0.2.1", "--host-record=b.example.test,192.0.2.2"});
    ASSERT_TRUE(server.Running());
    Make({server.Entry()});
    test::RecordingListener listener;
    // Already runs on the dispatcher's thread, so it calls the lookup directly. The name check
    // ends the chain after two lookups; without it each answer for b would start another query for
    // b.
    listener.then = [&](const test::DnsResult& result) {
        if (result.name == "a.example.test") {
            lookup->lookup_host_name("b.example.test", &listener, AF_INET);
        }
    };
    LookupHost("a.example.test", AF_INET, listener);
    // Twice the usual time, as the second lookup starts only once the first has been answered.
    // Being fatal, it also guarantees that results[1] exists.
    ASSERT_TRUE(listener.WaitFor(2, 2 * test::kAnswerTime));
    auto results = listener.Results();
    EXPECT_EQ(results[1].addresses, Strings{"192.0.2.2"});
}

TEST_F(DnsLookupTest, WorksWithDescriptorsAbove1024) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The soft limit can be raised up to the hard limit without privileges, but no further, so a
    // low hard limit leaves no room for this test.
    if (limit.rlim_max < 2048) {
        GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
    }
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

    Dnsmasq server({"--host-record=sip1.example.test,192.0.2.10"});
    ASSERT_TRUE(server.Running());
    // Every descriptor up to 1100 taken: whatever the lookup opens lies above.
    std::vector<int> taken;
    // The kernel hands out the lowest free number each time, so the values climb and fill the
    // gaps. After 1099 the loop goes on, and at 1100 it stops with everything below taken.
    // select() can't handle numbers from 1024 on.
    for (int fd = -1; fd < 1100;) {
        fd = eventfd(0, EFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        taken.push_back(fd);
    }
    Make({server.Entry()});
    test::RecordingListener listener;
    LookupHost("sip1.example.test", AF_INET, listener);
    auto result = Answer(listener);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.addresses, Strings{"192.0.2.10"});

    // Resets here instead of leaving it to TearDown, so that the lookup's high descriptors are
    // closed before the old limit returns.
    dispatcher.Run([&] { lookup.reset(); });
    for (int fd : taken) {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace zor::net::dns
