/*
 * Pins down the behaviour of inet_address and ip_address: parsing and printing, family checks,
 * conversion from socket structures and Asio endpoints, and ordering. Parsing is driven by a table
 * built at run time, because the valid interface names and indexes depend on the machine. Rows
 * that parse are printed and read back, which ties from_string, to_string and equality together.
 * Flow information is the one part that the text form does not carry, so tests that need it build
 * a sockaddr_in6 directly. The ordering tests compare each pair from a list sorted by hand.
 */
#include "zor/net/inet_address.h"
#include "zor/net/ip_address_family.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace zor::net {
namespace {

using namespace std::string_literals;

// The name of the loopback interface and its index, for scoped addresses.
struct Loopback {
    std::string name;
    unsigned index;
};

// Tries the Linux name and then the BSD and macOS one. if_nametoindex returns 0 for an unknown
// name, so an index of 0 in the result means that neither exists, and callers skip their scoped
// cases.
Loopback loopback() {
    for (const char* name : {"lo", "lo0"}) {
        if (unsigned index = if_nametoindex(name)) {
            return {name, index};
        }
    }
    return {"", 0};
}

// An index no interface has.
unsigned unused_index() {
    // if_indextoname writes the name here and requires room for IF_NAMESIZE characters, including
    // the closing NUL.
    char name[IF_NAMESIZE];
    // Starts high, where an interface is unlikely, and moves up until the system has no name for
    // the index.
    for (unsigned i = 9999;; ++i) {
        if (if_indextoname(i, name) == nullptr) {
            return i;
        }
    }
}

// One row of the parsing table. If valid is false, just text and valid are used; the other fields
// are placeholders.
struct ParseCase {
    std::string text;
    bool valid;
    int family;
    std::string address;  // to_address_string()
    // In host byte order, as port() returns it.
    std::uint16_t port;
    // Checked for IPv6 rows alone, since asking an IPv4 value for its scope throws.
    std::uint32_t scope;
    std::string printed;  // to_string()
};

// A row for text that both forms of from_string must reject.
ParseCase Bad(std::string text) {
    return {std::move(text), false, 0, "", 0, 0, ""};
}

// Builds the rows afresh on each call, since those for link-local scopes depend on the interfaces
// present.
std::vector<ParseCase> parse_cases() {
    const Loopback lo = loopback();
    const std::string unused = std::to_string(unused_index());
    // Numeric scopes are read up to the first character that is not a digit: "%7abc" gives 7 and
    // "%abc" gives 0, and neither is an error. A number that does not fit 32 bits is an error:
    // 4294967295 is accepted, 4294967296 is not. Ports are stricter, as "5060x" is rejected, and
    // their digits are counted with leading zeros: "00080" has five and gives 80.
    std::vector<ParseCase> cases = {
        // IPv4, with and without port
        {"192.0.2.10", true, AF_INET, "192.0.2.10", 0, 0, "192.0.2.10:0"},
        {"192.0.2.10:5060", true, AF_INET, "192.0.2.10", 5060, 0, "192.0.2.10:5060"},
        {"0.0.0.0:0", true, AF_INET, "0.0.0.0", 0, 0, "0.0.0.0:0"},
        {"255.255.255.255:65535", true, AF_INET, "255.255.255.255", 65535, 0,
         "255.255.255.255:65535"},
        {"192.0.2.10:00080", true, AF_INET, "192.0.2.10", 80, 0, "192.0.2.10:80"},
        // port rules: 1-5 digits, at most 65535, nothing else
        Bad("192.0.2.10:"),
        Bad("192.0.2.10:x"),
        Bad("192.0.2.10:5060x"),
        Bad("192.0.2.10:65536"),
        Bad("192.0.2.10:70000"),
        Bad("192.0.2.10:123456"),
        Bad("192.0.2.10:-1"),
        Bad("192.0.2.10:+80"),
        Bad("192.0.2.10: 80"),
        Bad("192.0.2.10::80"),
        // malformed IPv4
        Bad(""),
        Bad("localhost"),
        Bad("256.1.1.1"),
        Bad("01.2.3.4"),
        Bad("1.2.3"),
        Bad("1.2.3.4.5"),
        Bad(" 1.2.3.4"),
        Bad("1.2.3.4\0"s),
        Bad("1.2.3.4\0:80"s),
        Bad("[192.0.2.10]:80"),
        // IPv6
        {"2001:db8::1", true, AF_INET6, "2001:db8::1", 0, 0, "[2001:db8::1]:0"},
        {"[2001:db8::1]:5061", true, AF_INET6, "2001:db8::1", 5061, 0, "[2001:db8::1]:5061"},
        {"[::]:0", true, AF_INET6, "::", 0, 0, "[::]:0"},
        {"::1", true, AF_INET6, "::1", 0, 0, "[::1]:0"},
        {"2001:DB8:0:0:0:0:0:1", true, AF_INET6, "2001:db8::1", 0, 0, "[2001:db8::1]:0"},
        // no brackets: the last group is part of the address, not a port
        {"2001:db8::1:5060", true, AF_INET6, "2001:db8::1:5060", 0, 0, "[2001:db8::1:5060]:0"},
        // an IPv4-mapped address stays IPv6
        {"[::ffff:192.0.2.1]:80", true, AF_INET6, "::ffff:192.0.2.1", 80, 0,
         "[::ffff:192.0.2.1]:80"},
        Bad("[2001:db8::1]"),
        Bad("[2001:db8::1]:"),
        Bad("[2001:db8::1]:65536"),
        Bad("[2001:db8::1]:5x"),
        Bad("2001:db8::1]:5061"),
        Bad("[2001:db8::g]:5061"),
        Bad("2001:db8:::1"),
        // scopes: a number for addresses that are not link-local
        {"2001:db8::1%7", true, AF_INET6, "2001:db8::1%7", 0, 7, "[2001:db8::1%7]:0"},
        {"[2001:db8::1%7]:5060", true, AF_INET6, "2001:db8::1%7", 5060, 7, "[2001:db8::1%7]:5060"},
        {"2001:db8::1%7abc", true, AF_INET6, "2001:db8::1%7", 0, 7, "[2001:db8::1%7]:0"},
        {"2001:db8::1%abc", true, AF_INET6, "2001:db8::1", 0, 0, "[2001:db8::1]:0"},
        {"ff05::1%3", true, AF_INET6, "ff05::1%3", 0, 3, "[ff05::1%3]:0"},
        {"2001:db8::1%4294967295", true, AF_INET6, "2001:db8::1%4294967295", 0, 4294967295u,
         "[2001:db8::1%4294967295]:0"},
        Bad("2001:db8::1%4294967296"),
        // link-local without such an interface: the number is used as it is
        {"fe80::1%" + unused, true, AF_INET6, "fe80::1%" + unused, 0,
         static_cast<std::uint32_t>(std::stoul(unused)), "[fe80::1%" + unused + "]:0"},
        {"fe80::1%nosuchif0", true, AF_INET6, "fe80::1", 0, 0, "[fe80::1]:0"},
        // more than 63 characters before "%"
        Bad(std::string(64, '0') + "%1"),
    };
    // These rows need a real interface, so they are left out where no loopback interface was
    // found.
    if (lo.index != 0) {
        const std::string idx = std::to_string(lo.index);
        // Here the scope is given by name: it parses to the interface index and prints as the name
        // again.
        cases.push_back({"fe80::1%" + lo.name, true, AF_INET6, "fe80::1%" + lo.name, 0, lo.index,
                         "[fe80::1%" + lo.name + "]:0"});
        cases.push_back({"[fe80::1%" + lo.name + "]:5060", true, AF_INET6, "fe80::1%" + lo.name,
                         5060, lo.index, "[fe80::1%" + lo.name + "]:5060"});
        // A number that is an interface index prints as the interface name.
        cases.push_back({"fe80::1%" + idx, true, AF_INET6, "fe80::1%" + lo.name, 0, lo.index,
                         "[fe80::1%" + lo.name + "]:0"});
        // Link-local multicast (ff02::/16) is scoped by interface too.
        cases.push_back({"ff02::1%" + lo.name, true, AF_INET6, "ff02::1%" + lo.name, 0, lo.index,
                         "[ff02::1%" + lo.name + "]:0"});
        // Not link-local: an interface name is no scope.
        cases.push_back(
            {"2001:db8::1%" + lo.name, true, AF_INET6, "2001:db8::1", 0, 0, "[2001:db8::1]:0"});
    }
    return cases;
}

TEST(InetAddressTest, ParsesAndPrintsTheTableOfTexts) {
    for (const ParseCase& c : parse_cases()) {
        SCOPED_TRACE("text: " + c.text);
        bool error = false;
        // This overload reports failure through the flag and an empty optional, while the one with
        // a single argument throws. Both are run on invalid rows so that they cannot drift apart.
        const auto parsed = inet_address::from_string(c.text, error);
        // Has to be an ASSERT, because parsed is dereferenced further down. It leaves the test at
        // the first mismatch, so later rows are not run.
        ASSERT_EQ(parsed.has_value(), c.valid);
        EXPECT_EQ(error, !c.valid);
        if (!c.valid) {
            try {
                inet_address::from_string(c.text);
                ADD_FAILURE() << "no exception";
            } catch (const invalid_inet_address_exception& e) {
                // what() is a C string: compared up to an embedded NUL
                EXPECT_STREQ(e.what(), ("address " + c.text + " is invalid").c_str());
            }
            // An invalid row has no parsed value for the checks below.
            continue;
        }
        EXPECT_EQ(parsed->family(), c.family);
        EXPECT_EQ(parsed->to_address_string(), c.address);
        EXPECT_EQ(parsed->port(), c.port);
        EXPECT_EQ(parsed->to_port_string(), std::to_string(c.port));
        EXPECT_EQ(parsed->to_string(), c.printed);
        // The scope and flow fields exist for IPv6 alone; ipv6_scope_id() throws on an IPv4 value.
        if (c.family == AF_INET6) {
            EXPECT_EQ(parsed->ipv6_scope_id(), c.scope);
            // Text has no place for flow information, so a parsed value must have zero there.
            // Equality takes the field into account, so junk in it would break the comparison with
            // an address parsed again.
            EXPECT_EQ(parsed->ipv6_address().sin6_flowinfo, 0u);
        }
        // What is printed reads back as the same value.
        EXPECT_EQ(inet_address::from_string(c.printed), *parsed);
    }
}

TEST(InetAddressTest, ErrorFlagIsClearedOnSuccess) {
    // Starts as true so that the test fails if a successful parse leaves the flag untouched.
    bool error = true;
    EXPECT_TRUE(inet_address::from_string("192.0.2.1", error));
    EXPECT_FALSE(error);
}

TEST(InetAddressTest, IpAddressTakesNoPortAndNoBrackets) {
    struct {
        const char* text;
        bool valid;
        std::string printed;
    } cases[] = {
        {"192.0.2.1", true, "192.0.2.1"},
        {"192.0.2.1:5060", false, ""},
        {"2001:db8::1", true, "2001:db8::1"},
        {"[2001:db8::1]", false, ""},
        {"[2001:db8::1]:5060", false, ""},
        {"2001:db8::1%9", true, "2001:db8::1%9"},
        {"", false, ""},
        {"host", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool error = false;
        const auto parsed = ip_address::from_string(c.text, error);
        // Stops the test on a mismatch, since a valid row dereferences parsed next.
        ASSERT_EQ(parsed.has_value(), c.valid);
        EXPECT_EQ(error, !c.valid);
        if (c.valid) {
            EXPECT_EQ(parsed->to_string(), c.printed);
            // The printed form must read back as an equal value, including the scope in
            // "2001:db8::1%9".
            EXPECT_EQ(ip_address::from_string(parsed->to_string()), *parsed);
        } else {
            EXPECT_THROW(ip_address::from_string(c.text), invalid_inet_address_exception);
        }
    }
}

TEST(InetAddressTest, ConvertsToIpAddress) {
    const ip_address v4 = inet_address::from_string("192.0.2.10:5060").ip_address();
    EXPECT_TRUE(v4.is_v4());
    EXPECT_EQ(v4.scope_id(), 0u);
    EXPECT_EQ(v4.to_string(), "192.0.2.10");
    // An IPv4 address takes the first four bytes, most significant first. The initializer leaves
    // the other twelve at zero, and the comparison covers all sixteen.
    const std::array<std::uint8_t, 16> v4bytes = {192, 0, 2, 10};
    EXPECT_EQ(v4.bytes(), v4bytes);

    const ip_address v6 = inet_address::from_string("[2001:db8::1%5]:9").ip_address();
    EXPECT_TRUE(v6.is_v6());
    EXPECT_EQ(v6.scope_id(), 5u);
    // The port 9 is dropped in the conversion but the scope 5 is kept, and equality of ip_address
    // includes the scope.
    EXPECT_EQ(v6, ip_address::from_string("2001:db8::1%5"));

    // A default ip_address is the IPv4 any address, not an empty state.
    EXPECT_EQ(ip_address().to_string(), "0.0.0.0");
    try {
        (void)inet_address(99, 1).ip_address();
        ADD_FAILURE() << "no exception";
    } catch (const address_family_exception& e) {
        EXPECT_STREQ(e.what(), "wrong address family");
    }
}

TEST(InetAddressTest, SpecifiedMeansAddressAndPort) {
    struct {
        const char* text;
        bool address;
        bool port;
    } cases[] = {
        {"0.0.0.0:5060", false, true}, {"192.0.2.10:0", true, false}, {"192.0.2.10:1", true, true},
        {"[::]:5060", false, true},    {"[::1]:0", true, false},      {"[::1]:1", true, true},
        {"0.0.0.0", false, false},     {"[::]:0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const inet_address a = inet_address::from_string(c.text);
        EXPECT_EQ(a.is_address_specified(), c.address);
        EXPECT_EQ(a.is_port_specified(), c.port);
        EXPECT_EQ(a.is_specified(), c.address && c.port);
    }
}

TEST(InetAddressTest, FamilyChecksRaiseWithTheirMessages) {
    // Turns the outcome of a call into text that can be compared. A call that does not throw gives
    // "no exception" and fails the comparison, while an exception of another type passes through
    // and fails the test. The text is returned as a std::string, because what() points into an
    // exception that ends with the handler.
    const auto message_of = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const address_family_exception& e) {
            return e.what();
        }
        return "no exception";
    };
    const inet_address v4 = inet_address::from_string("192.0.2.1:1");
    const inet_address v6 = inet_address::from_string("[::1]:1");
    EXPECT_EQ(message_of([&] { (void)v4.ipv6_scope_id(); }), "wrong address family");
    EXPECT_EQ(message_of([&] { (void)v6.ipv4_to_ulong(); }), "wrong address family");
    EXPECT_EQ(message_of([] { (void)inet_address::any_from(99, 0); }),
              "not supported address family - 99");
    inet_address::sock_addr_union raw;
    // Clears the whole union, since just the family is set below and the constructors may read
    // other bytes.
    std::memset(&raw, 0, sizeof raw);
    raw.base.sa_family = AF_UNIX;
    EXPECT_EQ(message_of([&] { inet_address a(raw); }),
              "not supported address family - " + std::to_string(AF_UNIX));
    // The family is still AF_UNIX here, yet the message is about the length: a length that fits
    // neither sockaddr_in nor sockaddr_in6 is reported ahead of an unsupported family.
    EXPECT_EQ(message_of([&] { inet_address a(&raw.base, 20); }), "wrong sockaddr_len");
    // The cast makes a value that to_os_family has no mapping for; the message prints its number.
    EXPECT_EQ(message_of([] { (void)to_os_family(static_cast<ip_address_family>(7)); }),
              "not supported address family - 7");

    EXPECT_EQ(v4.ipv4_to_ulong(), 0xC0000201u);
    EXPECT_EQ(to_os_family(ip_address_family::ipv4), AF_INET);
    EXPECT_EQ(to_os_family(ip_address_family::ipv6), AF_INET6);
    EXPECT_EQ(to_os_family(ip_address_family::any), AF_UNSPEC);
}

TEST(InetAddressTest, FactoriesAndReset) {
    // Address and port are both in host order here, and both in network order in the next call.
    // The two must give the same result.
    EXPECT_EQ(inet_address::host_addr_to_ipv4(0xC000020Au, 5060).to_string(), "192.0.2.10:5060");
    EXPECT_EQ(inet_address::net_addr_to_ipv4(htonl(0xC000020Au), htons(5060)).to_string(),
              "192.0.2.10:5060");
    EXPECT_EQ(inet_address::v4_any(7).to_string(), "0.0.0.0:7");
    EXPECT_EQ(inet_address::v6_any(7).to_string(), "[::]:7");
    // The three ways to get an empty IPv4 value agree with v4_none: default_any(), the default
    // constructor and, below, reset() on an IPv4 value.
    EXPECT_EQ(inet_address::default_any(), inet_address::v4_none);
    EXPECT_EQ(inet_address(), inet_address::v4_none);
    // With port 0, the any address of a family equals the constant for that family.
    EXPECT_EQ(inet_address::any_from(AF_INET6, 0), inet_address::v6_none);
    EXPECT_EQ(inet_address({192, 0, 2, 1}, 80).to_string(), "192.0.2.1:80");
    EXPECT_EQ(inet_address(std::array<std::uint8_t, 16>{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 1},
                           0, 80)
                  .to_string(),
              "[fe80::1]:80");

    inet_address v6 = inet_address::from_string("[2001:db8::1%4]:5060");
    // Clears address, scope and port but keeps the family, so an IPv6 value becomes v6_none and
    // not v4_none.
    v6.reset();
    EXPECT_EQ(v6, inet_address::v6_none);
    inet_address v4 = inet_address::from_string("192.0.2.1:5060");
    v4.reset();
    EXPECT_EQ(v4, inet_address::v4_none);

    // The port setter changes nothing else.
    inet_address a = inet_address::from_string("[2001:db8::1%4]:5060");
    a.port(1);
    EXPECT_EQ(a, inet_address::from_string("[2001:db8::1%4]:1"));
}

TEST(InetAddressTest, SocketAddressesCopyAsTheyAre) {
    sockaddr_in v4;
    std::memset(&v4, 0xEE, sizeof v4);  // junk in sin_zero
    v4.sin_family = AF_INET;
    v4.sin_port = htons(5060);
    inet_pton(AF_INET, "192.0.2.1", &v4.sin_addr);
    const inet_address fromV4(v4);
    EXPECT_EQ(fromV4, inet_address::from_string("192.0.2.1:5060"));
    // The pointer form needs the length that belongs to the family, here that of sockaddr_in.
    EXPECT_EQ(inet_address(reinterpret_cast<const sockaddr*>(&v4), sizeof v4), fromV4);

    sockaddr_in6 v6;
    // Zeroed first so that fields not set below have a known value.
    std::memset(&v6, 0, sizeof v6);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(5061);
    // Flow information stays in network byte order in the structure and is returned that way, so
    // both sides of the check use htonl.
    v6.sin6_flowinfo = htonl(0x12345);
    v6.sin6_scope_id = 3;
    inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
    const inet_address fromV6(v6);
    EXPECT_EQ(fromV6.ipv6_address().sin6_flowinfo, htonl(0x12345));
    EXPECT_EQ(fromV6.ipv6_scope_id(), 3u);
    // The size of sockaddr_in6: 2 bytes family, 2 port, 4 flow information, 16 address and 4
    // scope.
    EXPECT_EQ(fromV6.base_address_length(), 28u);
    EXPECT_EQ(inet_address(reinterpret_cast<const sockaddr*>(&v6), sizeof v6), fromV6);
    // The text form loses the flow information.
    EXPECT_NE(fromV6, inet_address::from_string("[2001:db8::1%3]:5061"));

    inet_address::sock_addr_union u;
    u.v6 = v6;
    EXPECT_EQ(inet_address(u), fromV6);
    // Starts as an IPv4 value, takes a sockaddr_in, then a union holding IPv6. The last step shows
    // that assignment replaces the family along with the rest.
    inet_address assigned;
    assigned = v4;
    EXPECT_EQ(assigned, fromV4);
    assigned = u;
    EXPECT_EQ(assigned, fromV6);
}

TEST(InetAddressTest, TakesAsioEndpoints) {
    namespace ip = boost::asio::ip;
    EXPECT_EQ(inet_address(ip::udp::endpoint(ip::make_address("192.0.2.1"), 5060)),
              inet_address::from_string("192.0.2.1:5060"));
    EXPECT_EQ(inet_address(ip::tcp::endpoint(ip::make_address("2001:db8::1"), 443)),
              inet_address::from_string("[2001:db8::1]:443"));
    const Loopback lo = loopback();
    if (lo.index != 0) {
        // For a link-local address Asio turns the interface name into its index, which must match
        // the scope that from_string finds for the same name.
        const auto scoped = ip::make_address("fe80::1%" + lo.name);
        EXPECT_EQ(inet_address(ip::udp::endpoint(scoped, 5060)),
                  inet_address::from_string("[fe80::1%" + lo.name + "]:5060"));
    }
}

// Values in ascending order under operator<, none equal to another.
std::vector<inet_address> ordered_inet_addresses() {
    // Goes through the socket structure, because flow information cannot be written in the text
    // form.
    sockaddr_in6 flow = inet_address::from_string("[2001:db8::1]:5060").ipv6_address();
    flow.sin6_flowinfo = htonl(1);
    // For IPv6 the port counts first, then the flow information, the address and the scope. That
    // is why [2001:db8::1]:5060 with flow 1 comes after [2001:db8::2]:5060 with flow 0, and
    // [::]:5061 comes after both. A value added here must go in its exact place, since the test
    // takes the position as the expected order.
    return {
        inet_address::from_string("0.0.0.0:0"),
        inet_address::from_string("255.255.255.255:0"),
        // IPv4: the port counts before the address
        inet_address::from_string("10.0.0.1:5"),
        inet_address::from_string("9.0.0.1:6"),
        inet_address::from_string("10.0.0.1:6"),
        inet_address::from_string("255.255.255.255:65535"),
        // every IPv4 value before every IPv6 value
        inet_address::from_string("[::]:0"),
        inet_address::from_string("[2001:db8::1]:0"),
        inet_address::from_string("[2001:db8::1]:5060"),
        inet_address::from_string("[2001:db8::1%1]:5060"),
        inet_address::from_string("[2001:db8::1%2]:5060"),
        inet_address::from_string("[2001:db8::2]:5060"),
        inet_address(flow),
        inet_address::from_string("[::]:5061"),
    };
}

TEST(InetAddressTest, OrderingIsStrictWeakAndAgreesWithEquality) {
    const auto values = ordered_inet_addresses();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Starts at 0 and not at i + 1, so each pair is tested in both directions and each value
        // against itself.
        for (std::size_t j = 0; j < values.size(); ++j) {
            // The value with flow information prints the same text as the plain
            // [2001:db8::1]:5060, so the trace alone does not tell these two apart.
            SCOPED_TRACE(values[i].to_string() + " vs " + values[j].to_string());
            EXPECT_EQ(values[i] < values[j], i < j);
            EXPECT_EQ(values[i] == values[j], i == j);
            // a copy compares equal and neither orders before the other
            const inet_address copy = values[j];
            EXPECT_EQ(values[i] == copy, i == j);
        }
        EXPECT_FALSE(values[i] < values[i]);
    }
}

TEST(InetAddressTest, IpAddressOrderingIsStrictWeakAndAgreesWithEquality) {
    const std::vector<ip_address> values = {
        ip_address::from_string("0.0.0.0"),
        ip_address::from_string("9.0.0.1"),
        ip_address::from_string("10.0.0.1"),
        ip_address::from_string("255.255.255.255"),
        ip_address::from_string("::"),
        ip_address::from_string("::1"),
        ip_address::from_string("2001:db8::1"),
        ip_address::from_string("2001:db8::1%1"),
        ip_address::from_string("2001:db8::1%2"),
        ip_address::from_string("ff02::1"),
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < values.size(); ++j) {
            SCOPED_TRACE(values[i].to_string() + " vs " + values[j].to_string());
            EXPECT_EQ(values[i] < values[j], i < j);
            // Equality has to hold on the diagonal and nowhere else, so addresses that differ in
            // scope alone are distinct values.
            EXPECT_EQ(values[i] == values[j], i == j);
        }
    }
}

}  // namespace
}  // namespace zor::net
