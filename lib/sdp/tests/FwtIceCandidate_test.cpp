#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/fwt/ICEError.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCandidateQueryHandler.h"

namespace {

using namespace zor::fwt;
using zor::net::inet_address;

IceCandidate Candidate(IceComponentType component, zor::net::InetTransportType transport,
                       const char* address, IceCandidateType type, const char* foundation,
                       std::uint32_t priority) {
    IceCandidate c;
    c.component = component;
    c.transportType = transport;
    c.address = IceInetAddress(inet_address::from_string(address), false);
    c.type = type;
    c.baseAddress = c.address;
    c.foundation = foundation;
    c.priority = priority;
    return c;
}

TEST(FwtIceCandidate, AddressFlagTakesPartInEquality) {
    const inet_address a = inet_address::from_string("192.0.2.1:5000");
    EXPECT_EQ(IceInetAddress(a, false), IceInetAddress(a, false));
    EXPECT_NE(IceInetAddress(a, false), IceInetAddress(a, true));
    EXPECT_NE(IceInetAddress(a, true),
              IceInetAddress(inet_address::from_string("192.0.2.1:5001"), true));
    const IceInetAddress flagged(a, true);
    EXPECT_EQ(flagged.port(), 5000);
    EXPECT_EQ(flagged.to_address_string(), "192.0.2.1");
}

TEST(FwtIceCandidate, DefaultCandidateAndPairAreEmpty) {
    const IceCandidate c;
    EXPECT_EQ(c.component, ICE_RTP);
    EXPECT_EQ(c.type, ICE_UNKNOWN_CANDIDATE);
    EXPECT_EQ(c.transportType, zor::net::ITT_UNKNOWN);
    EXPECT_EQ(c.carrierTransport, zor::net::ITT_UNKNOWN);
    EXPECT_FALSE(c.address.is_specified());
    EXPECT_FALSE(c.relatedAddress.is_specified());
    EXPECT_EQ(c.bandwidthPolicy, nullptr);
    EXPECT_EQ(c.priority, 0u);
    const IceCandidatePair p;
    EXPECT_EQ(p.state, ICE_PAIR_FROZEN);
    EXPECT_EQ(p.priority, 0u);
    EXPECT_FALSE(p.nominated);
    EXPECT_TRUE(p.remoteCredentials.username.empty());
}

TEST(FwtIceCandidate, Texts) {
    const std::vector<std::pair<IceCandidateType, const char*>> types = {
        {ICE_UNKNOWN_CANDIDATE, "unknown"},
        {ICE_HOST_CANDIDATE, "host"},
        {ICE_SRFLX_CANDIDATE, "srflx"},
        {ICE_PRFLX_CANDIDATE, "prflx"},
        {ICE_RELAY_CANDIDATE, "relay"},
        {static_cast<IceCandidateType>(3), "???"},
        {static_cast<IceCandidateType>(5), "???"},
        {static_cast<IceCandidateType>(7), "???"},
        {static_cast<IceCandidateType>(16), "???"},
        {static_cast<IceCandidateType>(-1), "???"},
    };
    for (const auto& [type, text] : types) {
        EXPECT_STREQ(to_string(type), text) << type;
    }
    const std::vector<std::pair<IceComponentType, const char*>> components = {
        {ICE_RTP, "RTP"},
        {ICE_RTCP, "RTCP"},
        {static_cast<IceComponentType>(0), "???"},
        {static_cast<IceComponentType>(3), "???"},
    };
    for (const auto& [component, text] : components) {
        EXPECT_STREQ(to_string(component), text) << component;
    }
    const std::vector<std::pair<int, const char*>> states = {
        {0, "frozen"},    {1, "waiting"}, {2, "in-progress"}, {3, "validated"}, {4, "nominating"},
        {5, "completed"}, {6, "failed"},  {7, "???"},         {-1, "???"},
    };
    for (const auto& [state, text] : states) {
        EXPECT_STREQ(to_string(static_cast<CandidatePairState>(state)), text) << state;
    }
}

TEST(FwtIceCandidate, ErrorTexts) {
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "ICE_SUCCEEDED"},
        {1, "ICE_NOT_COMPLETED"},
        {2, "ICE_NOT_SUPPORTED"},
        {3, "ICE_NO_CANDIDATES_AVAILABLE"},
        {4, "ICE_PROBE_TIMEOUT"},
        {5, "ICE_PROBE_UNAUTHORIZED"},
        {6, "ICE_NO_MEDIA_CHANNEL"},
        {7, "ICE_BAD_CANDIDATE_TYPE"},
        {8, "ICE_IOCHAN_NOT_ATTACHED"},
        {9, "ICE_NO_REMOTE_CREDS"},
        {10, "ICE_PROBE_ERROR"},
        {11, "ICE_PROBING_DISABLED"},
        {12, "ICE_NO_CANDIDATE_PAIRS"},
        {13, "ICE_LOCAL_CANDIDATE_DISABLED"},
        {14, "ICE_BWM_CANDIDATES_DISABLED"},
        {15, "ICE_NO_CONNECTION"},
        {16, "ICE_UNKNOWN_ERROR_CODE"},
        {1000, "ICE_UNKNOWN_ERROR_CODE"},
        {-1, "ICE_UNKNOWN_ERROR_CODE"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_STREQ(iceError2str(static_cast<ICEError>(code)), text) << code;
    }
}

TEST(FwtIceCandidate, EqualityIgnoresRelatedAddressPolicyAndCarrier) {
    const IceCandidate base =
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.10:50000", ICE_HOST_CANDIDATE, "1", 100);
    IceCandidate other = base;
    other.relatedAddress = inet_address::from_string("198.51.100.1:9");
    other.bandwidthPolicy = std::make_shared<IceBandwidthPolicy>();
    other.carrierTransport = zor::net::ITT_TCP_ACTIVE;
    EXPECT_EQ(base, other);

    using Change = void (*)(IceCandidate&);
    const std::vector<std::pair<const char*, Change>> changes = {
        {"component", [](IceCandidate& c) { c.component = ICE_RTCP; }},
        {"transport", [](IceCandidate& c) { c.transportType = zor::net::ITT_TCP_PASSIVE; }},
        {"type", [](IceCandidate& c) { c.type = ICE_SRFLX_CANDIDATE; }},
        {"priority", [](IceCandidate& c) { c.priority = 101; }},
        {"address flag", [](IceCandidate& c) { c.address.SetFlag(true); }},
        {"address port", [](IceCandidate& c) { c.address.port(50001); }},
        {"base flag", [](IceCandidate& c) { c.baseAddress.SetFlag(true); }},
        {"foundation", [](IceCandidate& c) { c.foundation = "2"; }},
    };
    for (const auto& [what, change] : changes) {
        IceCandidate changed = base;
        change(changed);
        EXPECT_NE(base, changed) << what;
    }
}

// RFC 5245 section 5.7.2 with G the controlling agent's priority.
TEST(FwtIceCandidate, PairPriorities) {
    struct Case {
        std::uint32_t local;
        std::uint32_t remote;
        bool controlling;
        std::uint64_t priority;
    };
    const std::vector<Case> cases = {
        {7, 7, true, (7ull << 32) + 14},
        {7, 7, false, (7ull << 32) + 14},
        {100, 50, true, (50ull << 32) + 201},
        {100, 50, false, (50ull << 32) + 200},
        {50, 100, true, (50ull << 32) + 200},
        {50, 100, false, (50ull << 32) + 201},
        {0x7effffff, 0x64ffffff, true, (0x64ffffffull << 32) + 0xfdfffffeull + 1},
        {0, 0, true, 0},
        // The doubling wraps in 32 bits beyond the priorities RFC 5245 allows.
        {0x80000000u, 1, true, (1ull << 32) + 1},
    };
    for (const Case& c : cases) {
        IceCandidate local =
            Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.1:1", ICE_HOST_CANDIDATE, "1", c.local);
        IceCandidate remote =
            Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.2:2", ICE_HOST_CANDIDATE, "2", c.remote);
        EXPECT_EQ(CalculatePairPriority(local, remote, c.controlling), c.priority)
            << c.local << " " << c.remote << " " << c.controlling;
        const IceCandidatePair pair(local, remote, {"u", "p"}, c.controlling);
        EXPECT_EQ(pair.priority, c.priority);
        EXPECT_EQ(pair.state, ICE_PAIR_FROZEN);
        EXPECT_FALSE(pair.nominated);
        // Inverting the role changes at most bit 0.
        EXPECT_EQ(CalculatePairPriority(local, remote, !c.controlling) | 1, c.priority | 1);
    }
}

TEST(FwtIceCandidate, PairBandwidthPolicies) {
    auto policy = [](std::uint32_t send, std::uint32_t receive) {
        auto p = std::make_shared<IceBandwidthPolicy>();
        p->maxSendBandwidth = send;
        p->maxReceiveBandwidth = receive;
        return p;
    };
    struct Case {
        std::shared_ptr<IceBandwidthPolicy> local;
        std::shared_ptr<IceBandwidthPolicy> remote;
        bool has;
        std::uint32_t receive;
        std::uint32_t send;
    };
    const std::vector<Case> cases = {
        {policy(500, 2000), policy(1500, 300), true, 1500, 300},
        {policy(1500, 300), policy(500, 2000), true, 300, 1500},
        {policy(100, 100), policy(100, 100), true, 100, 100},
        {policy(500, 2000), nullptr, false, 0, 0},
        {nullptr, policy(500, 2000), false, 0, 0},
        {nullptr, nullptr, false, 0, 0},
    };
    for (const Case& c : cases) {
        IceCandidatePair pair;
        pair.local.bandwidthPolicy = c.local;
        pair.remote.bandwidthPolicy = c.remote;
        ASSERT_EQ(pair.hasMSBandwidthManagementPolicy(), c.has);
        if (c.has) {
            EXPECT_EQ(pair.getBandwidthPolicy().receive, c.receive);
            EXPECT_EQ(pair.getBandwidthPolicy().send, c.send);
        }
    }
}

TEST(FwtIceCandidate, PairTextForms) {
    IceCandidatePair pair(
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.10:50000", ICE_HOST_CANDIDATE, "1", 10),
        Candidate(ICE_RTP, zor::net::ITT_UDP, "198.51.100.7:61000", ICE_SRFLX_CANDIDATE, "3", 20),
        {"u", "p"}, true);
    pair.nominated = true;
    EXPECT_EQ(pair.toString(),
              "{1:3}+ (RTP) UDP 192.0.2.10:50000/host -> 198.51.100.7:61000/srflx");

    // The local base and the remote address are printed, not the others.
    IceCandidatePair relayed;
    relayed.local = Candidate(ICE_RTCP, zor::net::ITT_TCP_ACTIVE, "203.0.113.5:3478",
                              ICE_RELAY_CANDIDATE, "rl", 1);
    relayed.local.baseAddress =
        IceInetAddress(inet_address::from_string("[2001:db8::1]:9000"), false);
    relayed.remote = Candidate(static_cast<IceComponentType>(7), zor::net::ITT_TCP_PASSIVE,
                               "198.51.100.8:5000", static_cast<IceCandidateType>(3), "", 2);
    relayed.remote.baseAddress = IceInetAddress(inet_address::from_string("10.0.0.1:1"), false);
    EXPECT_EQ(relayed.toString(),
              "{rl:} (RTCP) TCP-ACT [2001:db8::1]:9000/relay -> "
              "198.51.100.8:5000/???");
}

TEST(FwtIceCandidate, FoundationsCredentialsAndTransports) {
    const IceCandidate l1 =
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.1:1000", ICE_HOST_CANDIDATE, "a", 1);
    const IceCandidate r1 =
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.2:2000", ICE_HOST_CANDIDATE, "b", 1);
    const IceCandidatePair p1(l1, r1, {"alice", "pw1"}, true);
    const IceCandidatePair p2(l1, r1, {"alice", "pw2"}, true);
    EXPECT_TRUE(AreFoundationsEqual(p1, p2));
    EXPECT_FALSE(AreRemoteCredentialsEqual(p1, p2));
    EXPECT_TRUE(AreRemoteCredentialsEqual(p1, p1));

    IceCandidate l2 = l1;
    l2.component = ICE_RTCP;
    IceCandidate r2 = r1;
    r2.component = ICE_RTCP;
    r2.transportType = zor::net::ITT_TCP_ACTIVE;
    r2.foundation = "c";
    const IceCandidatePair rtcp(l2, r2, {"x", "y"}, false);
    EXPECT_TRUE(p1.hasSameTransport(rtcp));
    EXPECT_FALSE(AreFoundationsEqual(p1, rtcp));

    IceCandidatePair flagged = p1;
    flagged.remote.address.SetFlag(true);
    EXPECT_FALSE(p1.hasSameTransport(flagged));
    IceCandidatePair otherBase = p1;
    otherBase.local.baseAddress.port(1001);
    EXPECT_FALSE(p1.hasSameTransport(otherBase));

    auto high = std::make_shared<const IceCandidatePair>(p1);
    auto low = std::make_shared<const IceCandidatePair>(rtcp);
    EXPECT_EQ(PairPriorityGreater(high, low), high->priority > low->priority);
    EXPECT_FALSE(PairPriorityGreater(high, high));
}

// Host and reflexive candidates share one key; relayed ones have their own,
// so a relay on the host's IP (loopback) is kept.
TEST(FwtIceCandidate, QueryKeepsTheFirstCandidatePerComponentTransportIpAndRelaying) {
    IceCandidateQueryHandler query;
    EXPECT_EQ(query.result, ICE_NOT_COMPLETED);
    const std::vector<IceCandidate> added = {
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.1:1000", ICE_HOST_CANDIDATE, "", 0),
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.1:1002", ICE_HOST_CANDIDATE, "", 0),
        Candidate(ICE_RTCP, zor::net::ITT_UDP, "192.0.2.1:1001", ICE_HOST_CANDIDATE, "", 0),
        Candidate(ICE_RTP, zor::net::ITT_TCP_PASSIVE, "192.0.2.1:1000", ICE_HOST_CANDIDATE, "", 0),
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.3:1000", ICE_SRFLX_CANDIDATE, "", 0),
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.3:7000", ICE_RELAY_CANDIDATE, "", 0),
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.1:1004", ICE_SRFLX_CANDIDATE, "", 0),
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.1:7002", ICE_RELAY_CANDIDATE, "", 0),
        Candidate(ICE_RTP, zor::net::ITT_UDP, "192.0.2.1:7004", ICE_RELAY_CANDIDATE, "", 0),
    };
    for (const IceCandidate& c : added) {
        query.AddCandidate(c);
    }
    ASSERT_EQ(query.candidates.size(), 6u);
    EXPECT_EQ(query.candidates[0], added[0]);
    EXPECT_EQ(query.candidates[1], added[2]);
    EXPECT_EQ(query.candidates[2], added[3]);
    EXPECT_EQ(query.candidates[3], added[4]);
    EXPECT_EQ(query.candidates[4], added[5]);
    EXPECT_EQ(query.candidates[5], added[7]);
}

}  // namespace
