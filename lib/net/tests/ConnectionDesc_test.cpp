#include "zor/net/ConnectionDesc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_set>

namespace zor::net {
namespace {

constexpr InetTransportType kAll[] = {ITT_UNKNOWN, ITT_UDP, ITT_TCP_PASSIVE, ITT_TCP_ACTIVE};

TEST(Fnv1a64, PublishedVectors) {
    EXPECT_EQ(fnv1a_64("", 0), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a", 1), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a_64("foobar", 6), 0x85944171f73967e8ULL);
    // Continuing from a hash equals hashing the whole at once.
    EXPECT_EQ(fnv1a_64("bar", 3, fnv1a_64("foo", 3)), 0x85944171f73967e8ULL);
}

TEST(InetTransportType, MatchIsExactlyUdpWithUdpAndOppositeTcpRoles) {
    for (InetTransportType a : kAll) {
        for (InetTransportType b : kAll) {
            const bool expected = (a == ITT_UDP && b == ITT_UDP) ||
                                  (a == ITT_TCP_PASSIVE && b == ITT_TCP_ACTIVE) ||
                                  (a == ITT_TCP_ACTIVE && b == ITT_TCP_PASSIVE);
            EXPECT_EQ(InetTransportMatch(a, b), expected) << a << " " << b;
        }
    }
    EXPECT_FALSE(InetTransportMatch(static_cast<InetTransportType>(4), ITT_UDP));
    EXPECT_FALSE(InetTransportMatch(ITT_UDP, static_cast<InetTransportType>(-1)));
}

TEST(InetTransportType, OppositeSwapsTcpRolesAndIsItsOwnInverse) {
    EXPECT_EQ(InetOppositeTransport(ITT_UNKNOWN), ITT_UNKNOWN);
    EXPECT_EQ(InetOppositeTransport(ITT_UDP), ITT_UDP);
    EXPECT_EQ(InetOppositeTransport(ITT_TCP_PASSIVE), ITT_TCP_ACTIVE);
    EXPECT_EQ(InetOppositeTransport(ITT_TCP_ACTIVE), ITT_TCP_PASSIVE);
    for (InetTransportType t : kAll) {
        EXPECT_EQ(InetOppositeTransport(InetOppositeTransport(t)), t);
    }
}

TEST(InetTransportType, Texts) {
    struct Case {
        int value;
        const char* text;
        const char* direction;
    };
    const Case cases[] = {
        {0, "UNKNOWN", "???"}, {1, "UDP", "???"},     {2, "TCP-PASS", "<="},
        {3, "TCP-ACT", "=>"},  {4, "UNKNOWN", "???"}, {-1, "UNKNOWN", "???"},
    };
    for (const Case& c : cases) {
        const auto t = static_cast<InetTransportType>(c.value);
        EXPECT_EQ(to_string(t), c.text) << c.value;
        EXPECT_STREQ(ToString(t), c.text) << c.value;
        EXPECT_STREQ(get_tcp_direction(t), c.direction) << c.value;
    }
    // The same process-wide string every time.
    EXPECT_EQ(&to_string(ITT_UDP), &to_string(ITT_UDP));
    EXPECT_STREQ(ToString(RTT_UDP), "UDP");
    EXPECT_STREQ(ToString(RTT_TCP), "TCP");
    EXPECT_EQ(ToString(static_cast<RTTransportType>(2)), nullptr);
    EXPECT_EQ(ToString(static_cast<RTTransportType>(-1)), nullptr);
}

inet_address V6(const char* text, std::uint32_t scope, std::uint16_t port) {
    in6_addr address{};
    EXPECT_EQ(inet_pton(AF_INET6, text, &address), 1);
    return inet_address(address, scope, port);
}

// Values worked out independently from the byte layouts (Linux sockaddr_in
// and sockaddr_in6: family in host order, port in network order).
TEST(ConnDescHash, FixedValues) {
    const ConnectionDesc v4 =
        make_connection_desc(ITT_TCP_ACTIVE, inet_address::from_string("192.0.2.1:0"),
                             inet_address::from_string("198.51.100.7:5004"));
    EXPECT_EQ(conn_desc_hash(v4), 0xbc294c8031a60fb5ULL);
    const ConnectionDesc v6 =
        make_connection_desc(ITT_UDP, V6("fe80::1", 3, 9), V6("2001:db8::2", 0, 6000));
    EXPECT_EQ(conn_desc_hash(v6), 0xd7c34944846fb9faULL);
}

TEST(ConnDescHash, IdentityAndHashAgree) {
    const ConnectionDesc base =
        make_connection_desc(ITT_TCP_PASSIVE, inet_address::from_string("10.0.0.1:4000"),
                             inet_address::from_string("10.0.0.2:5000"));
    EXPECT_EQ(base.base, base.local);
    EXPECT_FALSE(base.unthrottled);
    EXPECT_EQ(base.send_hint, 0);

    // Fields outside the identity change neither.
    ConnectionDesc extras = base;
    extras.unthrottled = true;
    extras.base = inet_address::from_string("10.9.9.9:1");
    extras.send_hint = 7;
    EXPECT_TRUE(same_connection(base, extras));
    EXPECT_EQ(conn_desc_hash(base), conn_desc_hash(extras));

    // The local port is part of the identity but not of the hash.
    ConnectionDesc otherPort = base;
    otherPort.local.port(4001);
    EXPECT_FALSE(same_connection(base, otherPort));
    EXPECT_EQ(conn_desc_hash(base), conn_desc_hash(otherPort));

    // Everything else moves the hash.
    ConnectionDesc otherTransport = base;
    otherTransport.transport = ITT_TCP_ACTIVE;
    ConnectionDesc otherRemotePort = base;
    otherRemotePort.remote.port(5001);
    ConnectionDesc otherLocal = base;
    otherLocal.local = inet_address::from_string("10.0.0.3:4000");
    for (const ConnectionDesc* d : {&otherTransport, &otherRemotePort, &otherLocal}) {
        EXPECT_FALSE(same_connection(base, *d));
        EXPECT_NE(conn_desc_hash(base), conn_desc_hash(*d));
    }
}

TEST(ConnDescHash, IPv6ScopeOfTheLocalAddressCounts) {
    const inet_address remote = V6("fe80::2", 2, 7000);
    const ConnectionDesc a = make_connection_desc(ITT_UDP, V6("fe80::1", 2, 5000), remote);
    const ConnectionDesc b = make_connection_desc(ITT_UDP, V6("fe80::1", 3, 5000), remote);
    EXPECT_FALSE(same_connection(a, b));
    EXPECT_NE(conn_desc_hash(a), conn_desc_hash(b));
}

TEST(ConnDescHash, WorksAsTableKey) {
    std::unordered_set<ConnectionDesc, conn_desc_hasher, conn_desc_equal> table;
    ConnectionDesc d = make_connection_desc(ITT_TCP_ACTIVE, inet_address::from_string("10.0.0.1:0"),
                                            inet_address::from_string("10.0.0.2:5000"));
    table.insert(d);
    ConnectionDesc sameKey = d;
    sameKey.base = inet_address::from_string("10.0.0.1:3333");
    EXPECT_FALSE(table.insert(sameKey).second);
    ConnectionDesc bound = d;
    bound.local.port(3333);  // same hash bucket, another connection
    EXPECT_TRUE(table.insert(bound).second);
    EXPECT_EQ(table.size(), 2u);
}

}  // namespace
}  // namespace zor::net
