// The firewall traversal's configuration and IETF relay lists: relays built
// from numeric hosts and "localhost", the server validation, the change
// detection of SetFirewallTraversal and the ICE state reports.

#include "zor/fwt/IceFirewallTraversal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeIceEndpoint.h"
#include "LogCapture.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::fwt {
namespace {

using test::FakeIceEndpoint;

struct RelaySpec {
    std::string host;
    std::uint16_t udp;
    std::uint16_t tcp;
    std::int32_t type;
    bool operator==(const RelaySpec&) const = default;
};

void PrintTo(const RelaySpec& r, std::ostream* os) {
    *os << "{" << r.host << " udp " << r.udp << " tcp " << r.tcp << " type " << r.type << "}";
}

std::vector<RelaySpec> Specs(const MediaRelayInfoListPtr& list) {
    std::vector<RelaySpec> specs;
    if (list) {
        for (const MediaRelayInfo& r : *list) {
            specs.push_back({r.hostName, r.udpPort, r.tcpPort, r.type});
        }
    }
    return specs;
}

std::shared_ptr<IceConfiguration> Config(const std::string& stun, const std::string& turn,
                                         std::uint8_t types, bool enabled = true) {
    auto c = std::make_shared<IceConfiguration>();
    c->StunServer = stun;
    c->TurnServer = turn;
    c->TransportTypes = types;
    c->Username = "turn-user";
    c->Password = "turn-secret";
    c->Enabled = enabled;
    return c;
}

class IceFirewallTraversalTest : public ::testing::Test {
protected:
    FakeIceEndpoint endpoint;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateDummySettingsIO("test").CreateSubkeySettingsIO("ICE");
    std::unique_ptr<IceFirewallTraversal> traversal =
        std::make_unique<IceFirewallTraversal>(endpoint, settings);
};

struct BuildCase {
    const char* name;
    std::string stun;
    std::string turn;
    std::uint8_t types;
    std::vector<RelaySpec> relays;
    bool result;
};

void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

class IceRelayBuild : public IceFirewallTraversalTest,
                      public ::testing::WithParamInterface<BuildCase> {};

TEST_P(IceRelayBuild, RelaysFollowTheServersPortsAndTransports) {
    const BuildCase& c = GetParam();
    const bool result = traversal->GetWorker().SyncCall(
        [&] { return traversal->apply_ietf_media_relays({Config(c.stun, c.turn, c.types)}); });
    EXPECT_EQ(result, c.result);
    const MediaRelayInfoListPtr relays = traversal->GetMediaRelays();
    ASSERT_NE(relays, nullptr);  // published even when empty
    EXPECT_EQ(Specs(relays), c.relays);
    for (const MediaRelayInfo& r : *relays) {
        ASSERT_FALSE(r.addresses.empty());
        EXPECT_EQ(r.addresses[0].ip_address().to_string(), "127.0.0.1");
        EXPECT_TRUE(r.isInternet);
        EXPECT_EQ(r.realm, "");
        EXPECT_EQ(r.duration, 0);
        EXPECT_EQ(r.username, r.type == MEDIA_RELAY_TURN ? "turn-user" : "");
        EXPECT_EQ(r.password, r.type == MEDIA_RELAY_TURN ? "turn-secret" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, IceRelayBuild,
    ::testing::Values(
        BuildCase{"StunBareHost", "localhost", "", 1, {{"localhost", 3478, 0, 1}}, true},
        BuildCase{"StunPortZero", "localhost:0", "", 1, {}, false},
        BuildCase{"StunWithoutUdp", "127.0.0.1", "", 2, {}, false},
        BuildCase{
            "StunNumericWithPort", "127.0.0.1:3479", "", 15, {{"127.0.0.1", 3479, 0, 1}}, true},
        BuildCase{"TurnTcpOnly", "", "127.0.0.1", 2, {{"127.0.0.1", 0, 443, 2}}, true},
        BuildCase{"TurnSecondTcpBit", "", "127.0.0.1", 4, {{"127.0.0.1", 0, 443, 2}}, true},
        BuildCase{"TurnUdpAndTcp", "", "localhost", 3, {{"localhost", 3478, 443, 2}}, true},
        BuildCase{
            "TurnOnePortForBoth", "", "127.0.0.1:5000", 3, {{"127.0.0.1", 5000, 5000, 2}}, true},
        BuildCase{"TurnPortNotANumber", "", "127.0.0.1:50x0", 3, {}, false},
        BuildCase{"TurnPortTooLarge", "", "127.0.0.1:65536", 3, {}, false},
        BuildCase{"TokenBitAlone", "localhost", "localhost", 8, {}, false},
        BuildCase{"StunBeforeTurn",
                  "localhost",
                  "127.0.0.1:3480",
                  15,
                  {{"localhost", 3478, 0, 1}, {"127.0.0.1", 3480, 3480, 2}},
                  true},
        BuildCase{"OnlyColons", ":::", "::", 15, {}, true},
        BuildCase{"NoServers", "", "", 15, {}, true},
        BuildCase{"NoTransports", "localhost", "localhost", 0, {}, true}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

TEST_F(IceFirewallTraversalTest, ConfigurationsBuildInOrderAndDisabledOnesAreSkipped) {
    auto disabled = Config("127.0.0.1:1111", "", 1, false);
    const bool result = traversal->GetWorker().SyncCall([&] {
        return traversal->apply_ietf_media_relays(
            {Config("", "127.0.0.1:2222", 1), disabled, Config("localhost:3333", "", 1)});
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(Specs(traversal->GetMediaRelays()),
              (std::vector<RelaySpec>{{"127.0.0.1", 2222, 0, 2}, {"localhost", 3333, 0, 1}}));
}

TEST_F(IceFirewallTraversalTest, AReaderKeepsItsListWhileANewOneIsPublished) {
    traversal->ApplyIETFMediaRelays(Config("127.0.0.1", "", 1));
    const MediaRelayInfoListPtr before = traversal->GetMediaRelays();
    ASSERT_EQ(Specs(before), (std::vector<RelaySpec>{{"127.0.0.1", 3478, 0, 1}}));
    traversal->ApplyIETFMediaRelays(Config("", "127.0.0.1", 2));
    EXPECT_EQ(Specs(before), (std::vector<RelaySpec>{{"127.0.0.1", 3478, 0, 1}}));
    EXPECT_EQ(Specs(traversal->GetMediaRelays()),
              (std::vector<RelaySpec>{{"127.0.0.1", 0, 443, 2}}));
    EXPECT_EQ(traversal->GetConfiguredTurnServer(), "127.0.0.1");
    // Disabled: the empty pointer.
    traversal->ApplyIETFMediaRelays(Config("127.0.0.1", "", 1, false));
    EXPECT_EQ(traversal->GetMediaRelays(), nullptr);
    EXPECT_FALSE(traversal->IsIceEnabled());
}

struct ValidateCase {
    std::string stun;
    std::string turn;
    const char* refused;  // the parameter named, or null
};

void PrintTo(const ValidateCase& c, std::ostream* os) {
    *os << "'" << c.stun << "' '" << c.turn << "'";
}

class IceServerValidation : public IceFirewallTraversalTest,
                            public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(IceServerValidation, OnlyHostNamesAndIPv4AddressesPass) {
    const ValidateCase& c = GetParam();
    // The public rule decides as the check does (an empty text is no server,
    // and is not checked).
    const bool stunTaken = c.stun.empty() || IceFirewallTraversal::IsValidServer(c.stun);
    const bool turnTaken = c.turn.empty() || IceFirewallTraversal::IsValidServer(c.turn);
    EXPECT_FALSE(IceFirewallTraversal::IsValidServer(""));
    EXPECT_EQ(c.refused == nullptr, stunTaken && turnTaken);
    if (c.refused != nullptr) {
        EXPECT_EQ(std::string(c.refused) == "stunServer", !stunTaken);
    }
    try {
        traversal->SetFirewallTraversal_Validate(c.stun, c.turn);
        EXPECT_EQ(c.refused, nullptr);
    } catch (const zor::base::InvalidStringParameterException& e) {
        ASSERT_NE(c.refused, nullptr) << e.GetName();
        EXPECT_STREQ(e.GetName(), c.refused);
        EXPECT_EQ(e.GetCode(), 2);
        EXPECT_STREQ(e.GetDescription(), "Invalid syntax");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, IceServerValidation,
    ::testing::Values(ValidateCase{"stun.example.com", "turn.example.com:443", nullptr},
                      ValidateCase{"192.0.2.1:3478", "192.0.2.2", nullptr},
                      ValidateCase{"1stun.example.com", "3com.example.net:3478", nullptr},
                      ValidateCase{"", "", nullptr},
                      ValidateCase{"stun example.com", "turn.example.com", "stunServer"},
                      ValidateCase{"stun.example.com", "turn.example.com:99999", "turnServer"},
                      ValidateCase{"[2001:db8::1]:3478", "", "stunServer"},
                      ValidateCase{"", "2001:db8::1", "turnServer"},
                      ValidateCase{"::1", "", "stunServer"},
                      ValidateCase{"stun.example.com:", "", "stunServer"},
                      ValidateCase{"-stun.example.com", "", "stunServer"},
                      ValidateCase{"stun.example.com:3478:1", "", "stunServer"}));

TEST_F(IceFirewallTraversalTest, AnInvalidServerChangesNothing) {
    ASSERT_TRUE(traversal->SetFirewallTraversal(std::string("127.0.0.1"), std::string(""),
                                                std::string("u"), std::string("p"), 1L));
    const MediaRelayInfoListPtr before = traversal->GetMediaRelays();
    EXPECT_THROW(traversal->SetFirewallTraversal(std::string("bad host"), std::string("127.0.0.2"),
                                                 std::nullopt, std::nullopt, 3L),
                 zor::base::InvalidStringParameterException);
    EXPECT_EQ(traversal->GetConfiguredStunServer(), "127.0.0.1");
    EXPECT_EQ(traversal->GetConfiguredTurnServer(), "");
    EXPECT_EQ(traversal->GetTransportTypes(), 1);
    EXPECT_EQ(traversal->GetMediaRelays(), before);
}

TEST_F(IceFirewallTraversalTest, OnlyAChangeIsSavedAndRebuilt) {
    ASSERT_TRUE(traversal->SetFirewallTraversal(std::string("127.0.0.1"),
                                                std::string("localhost:3480"), std::string("u"),
                                                std::string("p"), 3L));
    const MediaRelayInfoListPtr built = traversal->GetMediaRelays();
    EXPECT_EQ(Specs(built),
              (std::vector<RelaySpec>{{"127.0.0.1", 3478, 0, 1}, {"localhost", 3480, 3480, 2}}));
    EXPECT_EQ(built->at(1).username, "u");
    EXPECT_EQ(built->at(1).password, "p");
    // The same values, and transport types outside 1..15: nothing to do.
    EXPECT_TRUE(traversal->SetFirewallTraversal(std::string("127.0.0.1"),
                                                std::string("localhost:3480"), std::string("u"),
                                                std::string("p"), 3L));
    EXPECT_TRUE(traversal->SetFirewallTraversal(std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, 16L));
    EXPECT_TRUE(traversal->SetFirewallTraversal(std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, 0L));
    EXPECT_EQ(traversal->GetMediaRelays(), built);
    EXPECT_EQ(traversal->GetTransportTypes(), 3);
    // 0x101 counts by its low 8 bits.
    EXPECT_TRUE(traversal->SetFirewallTraversal(std::nullopt, std::string(""), std::nullopt,
                                                std::nullopt, 0x101L));
    EXPECT_EQ(traversal->GetTransportTypes(), 1);
    EXPECT_EQ(Specs(traversal->GetMediaRelays()),
              (std::vector<RelaySpec>{{"127.0.0.1", 3478, 0, 1}}));
}

TEST_F(IceFirewallTraversalTest, EnablingSavesTheFlagAndTheRelaysFollowAtTheNextApply) {
    traversal->ApplyIETFMediaRelays(Config("127.0.0.1", "", 1));
    const MediaRelayInfoListPtr built = traversal->GetMediaRelays();
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(traversal->EnableICE(false));
    EXPECT_FALSE(traversal->IsIceEnabled());
    EXPECT_EQ(traversal->GetMediaRelays(), built);
    traversal->ApplyIETFMediaRelays(traversal->GetConfiguration());
    EXPECT_EQ(traversal->GetMediaRelays(), nullptr);
    EXPECT_TRUE(traversal->EnableICE(true));
    traversal->ApplyIETFMediaRelays(traversal->GetConfiguration());
    EXPECT_EQ(Specs(traversal->GetMediaRelays()), Specs(built));
}

class StateRecorder : public EndpointEventHandler {
public:
    void OnIceStateChanged(KDIceState state) override { states.push_back(state); }
    std::vector<KDIceState> states;
};

TEST_F(IceFirewallTraversalTest, FailedAfterCompletedIsNotReported) {
    StateRecorder recorder;
    endpoint.events.AddHandler(&recorder);
    zor::net::test::LogCapture log("ice.firewal_traversal", zor::log::Priority::Info);
    for (KDIceState s : {KDIS_Idle, KDIS_Querying, KDIS_Querying, KDIS_Completed, KDIS_Failed,
                         KDIS_Querying, KDIS_Failed, static_cast<KDIceState>(9)}) {
        traversal->OnIceStateChanged(s);
    }
    EXPECT_EQ(recorder.states,
              (std::vector<KDIceState>{KDIS_Querying, KDIS_Completed, KDIS_Querying, KDIS_Failed,
                                       static_cast<KDIceState>(9)}));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "OnIceStateChanged: QUERYING", "OnIceStateChanged: COMPLETED",
                                  "OnIceStateChanged: QUERYING", "OnIceStateChanged: FAILED",
                                  "OnIceStateChanged: ???"}));
    endpoint.events.RemoveHandler(&recorder);
}

TEST_F(IceFirewallTraversalTest, TheWatcherListensForTheWholeLife) {
    EXPECT_EQ(endpoint.events.HandlerCount(), 1u);
    traversal.reset();
    EXPECT_EQ(endpoint.events.HandlerCount(), 0u);
}

}  // namespace
}  // namespace zor::fwt
