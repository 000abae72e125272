/*
 * Checks host name syntax and list parsing as plain string functions, then name resolution against
 * a fake DNS server. The resolver tests isolate the network first, start the server, add records
 * and then compare results, log lines and the queries received. A record can carry a callback that
 * runs during the lookup; moving a simulated clock there makes a lookup look slow without real
 * waiting. The last test combines this with a watched dispatcher, to show that a slow lookup
 * doesn't count as a deadlock.
 */
#include "zor/net/HostUtils.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "FakeDnsServer.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "zor/base/dispatcher_deadlock_detector.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;

// Returns the address in network byte order, the form in which GetHostByName delivers addresses.
// The result of inet_pton isn't checked, so pass well-formed dotted literals only.
std::uint32_t Net(const char* dotted) {
    in_addr a;
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

TEST(HostUtilsTest, HostNameValidity) {
    const std::string label63(63, 'a');
    // Three labels of 63, three dots and a last label of 61 make 253 characters, the longest name
    // accepted. Adding one "a" in the table gives 254 while the last label has only 62, so that
    // row fails for its total length alone.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + label63.substr(2);
    // Some rows differ in just one respect. A port may have leading zeros within five digits
    // (00080), but six digits fail, as do 0 and 65536. In 2001:db8::1:5060:1:2:3:4 there are
    // already eight groups, which leaves nothing for the "::" to stand for.
    struct {
        std::string text;
        bool valid;
    } cases[] = {
        // host names
        {"alpha", true},
        {"alpha.beta-2.gamma:5061", true},
        {"1host.example.com", true},
        {"a", true},
        {"a-b.c", true},
        {"x1.example", true},
        {"123.example", true},
        {label63 + ".com", true},
        {name253, true},
        {std::string(64, 'a') + ".com", false},
        {name253 + "a", false},
        {"a-.b", false},
        {"-a.b", false},
        {"host_1", false},
        {"host.", false},
        {".host", false},
        {"a..b", false},
        {"", false},
        {"example.123", false},  // a last label of digits only
        {"h\xC3\xA9.example", false},
        {"host name", false},
        // IPv4
        {"10.0.0.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255:65535", true},
        {"256.1.1.1", false},
        {"01.2.3.4", false},
        {"1.2.3.04", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        // ports
        {"alpha:1", true},
        {"10.0.0.1:5060", true},
        {"alpha:00080", true},
        {"10.0.0.1:99999", false},
        {"10.0.0.1:65536", false},
        {"alpha:0", false},
        {"alpha:", false},
        {"alpha:123456", false},
        {"alpha:5x", false},
        {":5060", false},
        // IPv6: bare without a port, or bracketed
        {"::1", true},
        {"2001:db8::1", true},
        {"::ffff:10.0.0.1", true},
        {"[2001:db8::1]", true},
        {"[2001:db8::1]:5061", true},
        {"[::1]:65536", false},
        {"[::1]:", false},
        {"[::1]5060", false},
        {"[alpha]:5060", false},
        {"[10.0.0.1]", false},
        {"2001:db8::1:5060:1:2:3:4", false},
        {"2001:db8::g", false},
        {"::1]", false},
    };
    for (const auto& c : cases) {
        // The quotes make an empty text or a blank visible in the failure message.
        EXPECT_EQ(isValidHostName(c.text), c.valid) << '"' << c.text << '"';
    }
}

TEST(HostUtilsTest, ListValidationAndNormalising) {
    // `valid` belongs to the form that only checks, `normalisedValid` and `normalised` to the one
    // that also writes the list. They disagree on ",,": empty entries are skipped, so the check
    // passes, but no name is left to return and the second form refuses. An empty string fails in
    // both.
    struct {
        const char* list;
        bool valid;
        bool normalisedValid;
        const char* normalised;
    } cases[] = {
        {"alpha , beta.gamma ,,", true, true, "alpha,beta.gamma"},
        {"  alpha:5060  ", true, true, "alpha:5060"},
        {"alpha,10.0.0.1:5060,[::1]:5", true, true, "alpha,10.0.0.1:5060,[::1]:5"},
        {"", false, false, ""},
        {",,", true, false, ""},
        {" , ", true, false, ""},
        {"alpha,bad_name,gamma", false, false, ""},
        {"alpha, be ta", false, false, ""},
        {"alpha,\tbeta", false, false, ""},  // only " " counts as a blank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(HostNameListValidate(c.list), c.valid);
        // A marker to show that the output is written only on success; after a refused list it
        // must still be there.
        std::string out = "untouched";
        EXPECT_EQ(HostNameListValidate(c.list, out), c.normalisedValid);
        EXPECT_EQ(out, c.normalisedValid ? c.normalised : "untouched");
    }
}

// Trims in place and treats only the space character as a blank: tabs stay, and so does the space
// inside "a b". A text made of spaces alone becomes empty.
TEST(HostUtilsTest, TrimSpaceRemovesOnlyOuterBlanks) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"  a b  ", "a b"}, {"", ""}, {"   ", ""}, {"\ta\t", "\ta\t"}, {"x", "x"}};
    for (const auto& c : cases) {
        std::string text = c.in;
        trimSpace(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(HostUtilsTest, SimpleHostNameIsTheLocalNameUpToTheFirstDot) {
    VELMORA_NET_ISOLATED(.hostName = "alpha.beta.example");
    EXPECT_EQ(GetSimpleHostName(), "alpha");
}

// The resolver tests run against FakeDnsServer in an isolated network whose
// host name is "velmora-test-host".
class ResolverTest : public ::testing::Test {
protected:
    static constexpr const char* kHost = "velmora-test-host";

    // Starts the DNS server; false when it cannot listen.
    bool StartDns() {
        // Called from the setup macro after the network has been isolated, so the server listens
        // on port 53 in there and not on the host's own.
        m_dns = std::make_unique<test::FakeDnsServer>();
        return m_dns->Started();
    }

    std::unique_ptr<test::FakeDnsServer> m_dns;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper method it
// would leave the test body running. For the same reason it has to come first in a test.
#define RESOLVER_TEST_SETUP()                                                     \
    VELMORA_NET_ISOLATED(.localResolver = true, .hostName = ResolverTest::kHost); \
    if (!StartDns()) {                                                            \
        GTEST_SKIP() << "cannot listen on 127.0.0.1:53";                          \
    }

TEST_F(ResolverTest, DottedAddressesNeedNoLookup) {
    RESOLVER_TEST_SETUP();
    // The broadcast address is answered with the word "Broadcast" in place of a name. Its value,
    // all bits set, is the same in either byte order.
    struct {
        const char* name;
        const char* canonical;
        std::uint32_t address;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7", Net("192.0.2.7")},
        {"255.255.255.255", "Broadcast", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        std::string canonical;
        std::vector<std::uint32_t> addresses;
        GetHostByName(c.name, canonical, addresses);
        EXPECT_EQ(canonical, c.canonical);
        EXPECT_EQ(addresses, std::vector<std::uint32_t>{c.address});
    }
    const auto resolved = ResolveInetAddresses("192.0.2.7:5060");
    EXPECT_EQ(resolved, std::vector<inet_address>{inet_address::from_string("192.0.2.7:5060")});
    // Covers the calls above as a whole: neither function sent a single query for a dotted
    // address.
    EXPECT_TRUE(m_dns->Queries().empty());
}

TEST_F(ResolverTest, AnyAddressAnswersTheLocalCanonicalName) {
    RESOLVER_TEST_SETUP();
    m_dns->Add(kHost, {"host.example.test", {"198.51.100.20"}, {}});
    EXPECT_EQ(GetCanonicalHostName(), "host.example.test");
    std::string canonical;
    std::vector<std::uint32_t> addresses;
    GetHostByName("0.0.0.0", canonical, addresses);
    EXPECT_EQ(canonical, "host.example.test");
    EXPECT_EQ(addresses, std::vector<std::uint32_t>{0u});
}

TEST_F(ResolverTest, CanonicalNameFallsBackToTheLocalName) {
    RESOLVER_TEST_SETUP();
    // No record is added for the local name, so its lookup fails. The caller still gets a usable
    // name, and the failure shows only as one error in the log.
    test::LogCapture log("net.hostutils");
    EXPECT_EQ(GetCanonicalHostName(), kHost);
    EXPECT_EQ(log.Messages(log::Priority::Error),
              std::vector<std::string>{std::string("[") + kHost +
                                       "] canonical name lookup failed - using local name "
                                       "instead"});
}

TEST_F(ResolverTest, LookupFollowsTheCanonicalNameAndAppendsEveryAddress) {
    RESOLVER_TEST_SETUP();
    m_dns->Add("sip.example.test",
               {"proxy.example.test", {"198.51.100.1", "198.51.100.2", "198.51.100.3"}, {}});
    // Both outputs start out filled, to show the difference: the name is replaced, while the
    // addresses are appended after the 42.
    std::string canonical = "old";
    std::vector<std::uint32_t> addresses = {42};
    GetHostByName("sip.example.test", canonical, addresses);
    EXPECT_EQ(canonical, "proxy.example.test");
    EXPECT_EQ(addresses, (std::vector<std::uint32_t>{42, Net("198.51.100.1"), Net("198.51.100.2"),
                                                     Net("198.51.100.3")}));

    // Without a port in the text, each address comes back with port 0.
    EXPECT_EQ(ResolveInetAddresses("sip.example.test"),
              (std::vector<inet_address>{inet_address::from_string("198.51.100.1:0"),
                                         inet_address::from_string("198.51.100.2:0"),
                                         inet_address::from_string("198.51.100.3:0")}));
    // Only A queries: the lookup asks for IPv4 alone.
    for (const std::string& q : m_dns->Queries()) {
        EXPECT_EQ(q, "sip.example.test");
    }
}

TEST_F(ResolverTest, FailedLookupIsLoggedAndChangesNothing) {
    RESOLVER_TEST_SETUP();
    test::LogCapture log("net.hostutils");
    std::string canonical = "old";
    std::vector<std::uint32_t> addresses = {42};
    GetHostByName("missing.example.test", canonical, addresses);
    EXPECT_EQ(canonical, "old");
    EXPECT_EQ(addresses, std::vector<std::uint32_t>{42});
    // Checked before the ResolveInetAddresses calls below, so that only GetHostByName's message
    // counts.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{
                                  "[missing.example.test] Hostname lookup failed (0 seconds)"});
    EXPECT_TRUE(ResolveInetAddresses("missing.example.test").empty());
    // An empty name also gives an empty list instead of an error to handle.
    EXPECT_TRUE(ResolveInetAddresses("").empty());
}

TEST_F(ResolverTest, SlowLookupsAreLoggedFromThreeSeconds) {
    RESOLVER_TEST_SETUP();
    // The callbacks advance this clock while a lookup is under way, so 2999 ms and 3 s fall
    // exactly on either side of the threshold.
    base::test::SimulatedClock clock;
    m_dns->Add("slow.example.test", {"", {"198.51.100.9"}, [&] { clock.Advance(3s); }});
    m_dns->Add("late.example.test", {"", {"198.51.100.8"}, [&] { clock.Advance(2999ms); }});
    test::LogCapture log("net.hostutils");
    std::string canonical;
    std::vector<std::uint32_t> addresses;
    GetHostByName("late.example.test", canonical, addresses);
    EXPECT_TRUE(log.Messages().empty());
    GetHostByName("slow.example.test", canonical, addresses);
    // The record has an empty canonical name, and the lookup then reports the name that was asked
    // for.
    EXPECT_EQ(canonical, "slow.example.test");
    // Holds both addresses because the vector wasn't cleared between the two calls.
    EXPECT_EQ(addresses, (std::vector<std::uint32_t>{Net("198.51.100.8"), Net("198.51.100.9")}));
    EXPECT_EQ(log.Messages(log::Priority::Warn),
              std::vector<std::string>{"[slow.example.test] Long hostname lookup time, 3 seconds"});
}

TEST(ResolverWorstCaseTest, FollowsTheResolverConfiguration) {
    VELMORA_NET_ISOLATED(.localResolver = true,
                         .resolverConf =
                             "nameserver 127.0.0.1\nnameserver 127.0.0.2\n"
                             "options timeout:2 attempts:3\nsearch a.test b.test\n");
    // Three names (as given, then each search domain), each tried three
    // times at both servers with 2, 4 and 8 seconds.
    EXPECT_EQ(ResolverWorstCase(), 84s);
}

TEST_F(ResolverTest, LookupInAWatchedHandlerAnnouncesTheResolversWorstCase) {
    RESOLVER_TEST_SETUP();
    // The time spent below is this same second. With a different worst case the test would no
    // longer show that the announced time is long enough.
    ASSERT_EQ(ResolverWorstCase(), 1s);
    base::test::SimulatedClock clock;
    // Atomic, as the detector may call back on a thread other than the test's.
    std::atomic<int> fired{0};
    auto watched =
        IOChannelDispatcher::Create("watched", base::Thread::Normal, 300ms, [&] { ++fired; });
    base::dispatcher_deadlock_detector* detector = watched->GetDeadlockDetector();
    ASSERT_NE(detector, nullptr);
    // Lets `total` pass tick by tick, each tick handled before the next.
    const auto spend = [&, period = detector->get_period()](std::chrono::nanoseconds total) {
        // Advancing all at once would give the detector no chance to act on the ticks in between.
        // The empty SyncCall returns only after the detector's dispatcher has worked through what
        // was queued before it. A total that isn't a multiple of the period is rounded up to the
        // next tick.
        for (std::chrono::nanoseconds t{0}; t < total; t += period) {
            clock.Advance(period);
            if (auto own = detector->GetOwnDispatcherForTest()) {
                own->SyncCall([] {});
            }
        }
    };
    // Runs while the watched handler is blocked in the lookup, so for the detector that handler
    // hangs for a whole second, well over its 300 ms.
    m_dns->Add("slow.example.test", {"", {"198.51.100.9"}, [&] { spend(1s); }});

    std::string canonical;
    std::vector<std::uint32_t> addresses;
    // SyncCall waits for the handler, so the locals captured by reference stay valid and can be
    // read right after it.
    watched->SyncCall([&] { GetHostByName("slow.example.test", canonical, addresses); });
    EXPECT_EQ(addresses, std::vector<std::uint32_t>{Net("198.51.100.9")});
    EXPECT_EQ(fired.load(), 0);

    // The same time in a handler that announced nothing trips the detector.
    watched->SyncCall([&] { spend(1s); });
    // One second is more than three times the 300 ms limit, yet a single stuck handler is reported
    // once. The count is still 1 in total, so the lookup before it added nothing.
    EXPECT_EQ(fired.load(), 1);
}

}  // namespace
}  // namespace zor::net
