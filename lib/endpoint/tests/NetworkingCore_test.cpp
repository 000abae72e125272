/*
 * Exercises the networking core through a test subclass, TestCore, and a recording endpoint,
 * RecordingEndpointNetworking. The fixture writes settings to a store in a temporary directory,
 * builds the core from that store on a dispatcher thread, and hands work to that thread through
 * OnDispatcher. The tests then check which interface and address the core selects, which state
 * changes, reasons and policies reach registered endpoints, and which log lines result. Address
 * selection runs against an isolated network or against a fixed interface list. Two tests go
 * through the process-wide NetworkingImpl instead, which has to be released on the dispatcher
 * before the test ends.
 */
#include "endpoint/NetworkingCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/endpoint/Networking.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/SipCore.h"

namespace {

using zor::net::inet_address;
using zor::net::ip_address_family;
using zor::net::NetworkInterfaceInfo;
using zor::net::NetworkInterfaceList;
using zor::net::test::IsolatedVeth;

// Records what the core tells one endpoint networking.
class RecordingEndpointNetworking : public endpoint::IEndpointNetworking {
public:
    // One state callback, with the enumerators held as plain ints. The defaulted comparison lets
    // whole vectors of reports be compared at once, so an extra, missing or reordered report fails
    // a test.
    struct StateReport {
        int oldState;
        int newState;
        int reason;
        bool operator==(const StateReport&) const = default;
    };

    void setContactUser(const std::string& user) override { contactUser = user; }
    std::string getSipDisplayName() const override { return displayName; }
    void OnNetworkingState(KDNetworkingState oldState, KDNetworkingState newState,
                           KDNetworkingReasonCode reason) override {
        states.push_back({oldState, newState, reason});
    }
    // Reports success every time, so a start that fails in these tests was refused by the core and
    // not by its endpoint. The recorded user shows which contact name the core passed on.
    bool initializeSIP(const std::string& user) override {
        started.push_back(user);
        return true;
    }
    void terminateSIP() override { ++terminated; }
    std::string getContactUser() const override { return contactUser; }
    std::string getContactUrl() const override { return "sip:" + contactUser + "@contact"; }
    std::string getSecureContactUrl() const override { return {}; }
    bool setSipDisplayName(const std::string& name) override {
        displayName = name;
        return true;
    }
    void setMediaEncryptionPolicy(KDMediaEncryptionPolicy policy) override {
        policies.push_back(policy);
    }

    // The core reads this back through getContactUser, which is why "alice" turns up in the
    // recorded starts. A test with two endpoints gives one of them another name so that their
    // contact URLs differ.
    std::string contactUser = "alice";
    std::string displayName;
    std::vector<StateReport> states;
    std::vector<std::string> started;
    int terminated = 0;
    std::vector<KDMediaEncryptionPolicy> policies;
};

// The core with the interface list given by the test where one is set.
class TestCore : public NetworkingCore {
public:
    using NetworkingCore::NetworkingCore;
    using NetworkingCore::RefreshInterfaces;
    using NetworkingCore::select_address;

    // Does the clearing part of a shutdown and nothing else, through ClearAll.
    void shutdown() override { ClearAll(true); }
    // A fixed list is handed over whole, whatever family is asked for, so the choice between
    // families is left to the core's own code. It returns 0 even for an empty list: the core then
    // sees a successful query that found nothing, not a failed one.
    int get_current_network_interfaces(NetworkInterfaceList& list,
                                       ip_address_family family) override {
        if (!fixedInterfaces) {
            return NetworkingCore::get_current_network_interfaces(list, family);
        }
        list = *fixedInterfaces;
        return 0;
    }

    // Unset means the system's real interfaces are read. Set but empty is a different case: a
    // machine with no interface at all.
    std::optional<NetworkInterfaceList> fixedInterfaces;
};

// Builds an interface with a name and addresses only; its other fields keep their defaults. The
// order of the addresses is kept, and the tests depend on it, since the first usable address of a
// family is the one expected.
std::shared_ptr<NetworkInterfaceInfo> Interface(const std::string& name,
                                                const std::vector<std::string>& addresses) {
    auto info = std::make_shared<NetworkInterfaceInfo>();
    info->name = name;
    for (const auto& a : addresses) {
        info->addresses.push_back(inet_address::from_string(a));
    }
    return info;
}

// A store of its own and a dispatcher that runs the core, as the endpoint's
// does; the core is made, used and destroyed there.
class NetworkingCoreTest : public ::testing::Test {
protected:
    // Runs while the dispatcher member still exists, so the core is destroyed on the thread that
    // used it. The core goes before the global SipCore, and the pointer is then nulled so that the
    // next test in this process does not find a deleted object.
    void TearDown() override {
        OnDispatcher([this] {
            m_core.reset();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }

    // Blocks until the work has run, which is what allows the lambdas to capture a test's locals
    // by reference. An ASSERT that fails inside the work leaves only the lambda; the test body
    // carries on after the call.
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    // Settings written before the core loads them.
    void MakeCore(const std::function<void(NetworkingSettings&)>& settings = {}) {
        if (settings) {
            // This settings object is gone before the core is built, and the core reads the same
            // store. A value stays in the store for later cores of the same test, so a test that
            // loops over cases has to write each setting it depends on.
            NetworkingSettings stored(m_store.CreateSubkeySettingsIO(NW_SUBKEY), true);
            settings(stored);
        }
        OnDispatcher([this] { m_core = std::make_unique<TestCore>(m_store, nullptr, nullptr); });
    }

    // The order of these members matters: the store's path comes from the directory, and
    // destruction runs backwards, so the core goes first, then the dispatcher, then the store,
    // then the directory.
    zor::test::TempDir m_directory;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<TestCore> m_core;
};

TEST_F(NetworkingCoreTest, InterfaceAndAddressChoiceOnTheVeth) {
    VELMORA_NET_ISOLATED(.veth = true);
    // One choice of interface. The result is what GetIP returns: 0, or a reason code, in which
    // case the address and interface name are not compared. A preferred interface may be given by
    // name or by one of its addresses. An address only identifies the interface: asking for the
    // peer's IPv4 address while IPv6 is wanted selects the peer's IPv6 address.
    const struct Case {
        const char* name;
        ip_address_family family;
        bool useOtherFamily;
        std::string preferred;
        bool allowOther;
        int result;
        std::string address;
        std::string interfaceName;
    } cases[] = {
        {"IPv4 by the default route", ip_address_family::ipv4, false, "", false, 0,
         IsolatedVeth::kAddress, IsolatedVeth::kName},
        {"IPv6 by the default route", ip_address_family::ipv6, false, "", false, 0,
         IsolatedVeth::kAddress6, IsolatedVeth::kName},
        {"preferred by name", ip_address_family::ipv4, false, IsolatedVeth::kPeerName, false, 0,
         IsolatedVeth::kPeerAddress, IsolatedVeth::kPeerName},
        {"preferred by IPv6 address", ip_address_family::ipv6, false, IsolatedVeth::kPeerAddress6,
         false, 0, IsolatedVeth::kPeerAddress6, IsolatedVeth::kPeerName},
        {"preferred by IPv4 address, IPv6 wanted", ip_address_family::ipv6, false,
         IsolatedVeth::kPeerAddress, false, 0, IsolatedVeth::kPeerAddress6,
         IsolatedVeth::kPeerName},
        {"missing, others refused", ip_address_family::ipv4, false, "eth9", false,
         KDNRC_InterfaceNotFound, "", ""},
        {"missing, others allowed", ip_address_family::ipv4, false, "eth9", true, 0,
         IsolatedVeth::kAddress, IsolatedVeth::kName},
        {"names compare exactly", ip_address_family::ipv4, false, "VEL0P", false,
         KDNRC_InterfaceNotFound, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All four settings are written for each case, because the store is shared and would
        // otherwise carry over, say, the permission to use other interfaces from the case before.
        MakeCore([&](NetworkingSettings& s) {
            s.set_preferred_ip_address_family(c.family);
            s.set_allow_use_other_address_family(c.useOtherFamily);
            s.SetPreferredInterface(c.preferred);
            s.SetAllowUseOtherInterfaces(c.allowOther);
        });
        OnDispatcher([&] {
            m_core->RefreshInterfaces();
            // Asked before GetIP is called on this new core, and still expected to give the same
            // address, or an unspecified one where GetIP fails.
            const inet_address discovered = m_core->discover_ip_address();
            EXPECT_EQ(m_core->GetIP(), c.result);
            if (c.result != 0) {
                EXPECT_FALSE(m_core->GetIPAddress().is_address_specified());
                EXPECT_FALSE(discovered.is_address_specified());
                // Leaves only this lambda, so the core is still reset below and the loop goes on
                // to the next case.
                return;
            }
            EXPECT_EQ(m_core->GetIPAddress().to_address_string(), c.address);
            EXPECT_EQ(discovered.to_address_string(), c.address);
            EXPECT_EQ(m_core->GetInterfaceName(), c.interfaceName);
            // The core reports the family as a number, 1 for IPv4 and 2 for IPv6, and it follows
            // the address actually selected.
            EXPECT_EQ(m_core->GetIpAddressFamily(), m_core->GetIPAddress().is_v4() ? 1 : 2);
            // Only the preferred family is offered while the other is refused.
            EXPECT_EQ(m_core->get_IPv4_address().is_address_specified(),
                      c.family == ip_address_family::ipv4);
            EXPECT_EQ(m_core->get_IPv6_address().is_address_specified(),
                      c.family == ip_address_family::ipv6);
        });
        // Assigning a new core in MakeCore would construct it before destroying the old one.
        // Resetting here keeps two cores from existing at the same time, and does it on the
        // dispatcher.
        OnDispatcher([this] { m_core.reset(); });
    }
}

TEST_F(NetworkingCoreTest, InterfacesAndAllowedHostsAsListed) {
    VELMORA_NET_ISOLATED(.veth = true);
    MakeCore(
        [](NetworkingSettings& s) { s.set_preferred_ip_address_family(ip_address_family::ipv6); });
    OnDispatcher([&] {
        m_core->RefreshInterfaces();
        ASSERT_EQ(m_core->GetIP(), 0);
        // Names and addresses in lib/net's listing order.
        NetworkInterfaceList listed;
        // Asks for both families so that each interface lists its IPv4 and its IPv6 address; the
        // lookup of the second address below relies on that and throws if there is only one.
        ASSERT_EQ(zor::net::GetCurrentNetworkInterfaces(listed, ip_address_family::any), 0);
        std::vector<std::string> names;
        // Starts with the address that is already in the host list before the query. The query
        // must keep it and add one IPv6 address for each of the two interfaces, which gives three
        // entries.
        std::vector<std::string> expected{"192.0.2.1"};
        for (const auto& info : listed) {
            names.push_back(info->name);
            expected.push_back(info->addresses.at(1).to_address_string());
        }
        EXPECT_EQ(m_core->GetNetworkInterfaceNames(), names);
        EXPECT_EQ(names.size(), 2u);
        std::vector<inet_address> hosts{inet_address::from_string("192.0.2.1")};
        m_core->query_allowed_host_addresses(hosts);
        std::vector<std::string> texts;
        for (const auto& h : hosts) {
            texts.push_back(h.to_address_string());
        }
        // Appended, and of the selected family only.
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(expected.size(), 3u);
    });
}

TEST_F(NetworkingCoreTest, AddressChoiceWithinOneInterface) {
    VELMORA_NET_ISOLATED();
    const struct Case {
        const char* name;
        ip_address_family family;
        bool useOtherFamily;
        std::vector<std::string> addresses;
        bool found;
        std::string selected;
        std::string v4;
        std::string v6;
    } cases[] = {
        {"IPv6 wanted, IPv4 only",
         ip_address_family::ipv6,
         false,
         {"10.0.0.2", "10.0.0.3"},
         true,
         "::",
         "10.0.0.2",
         "::"},
        {"IPv6 wanted, IPv4 allowed",
         ip_address_family::ipv6,
         true,
         {"10.0.0.2", "10.0.0.3"},
         true,
         "10.0.0.2",
         "10.0.0.2",
         "::"},
        // Both families (3) are not a stored choice: they read as IPv4.
        {"both asked, no other family",
         ip_address_family::any,
         false,
         {"2001:db8::2", "10.0.0.2"},
         true,
         "10.0.0.2",
         "10.0.0.2",
         "2001:db8::2"},
        {"IPv6 wanted, IPv6 second",
         ip_address_family::ipv6,
         false,
         {"10.0.0.2", "2001:db8::2"},
         true,
         "2001:db8::2",
         "10.0.0.2",
         "2001:db8::2"},
        {"IPv4 wanted, IPv6 first",
         ip_address_family::ipv4,
         false,
         {"2001:db8::2", "10.0.0.9"},
         true,
         "10.0.0.9",
         "10.0.0.9",
         "2001:db8::2"},
        {"unspecified only",
         ip_address_family::ipv4,
         true,
         {"0.0.0.0", "::"},
         false,
         "0.0.0.0",
         "0.0.0.0",
         "::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeCore([&](NetworkingSettings& s) {
            s.set_preferred_ip_address_family(c.family);
            s.set_allow_use_other_address_family(c.useOtherFamily);
        });
        OnDispatcher([&] {
            const auto info = Interface("eth0", c.addresses);
            // Has to be set before the refresh, which would otherwise read the interfaces of the
            // isolated network.
            m_core->fixedInterfaces = NetworkInterfaceList{info};
            m_core->RefreshInterfaces();
            EXPECT_EQ(m_core->SetInterface(*info), c.found);
            EXPECT_EQ(m_core->GetIPAddress().to_address_string(), c.selected);
            // The same choice without a route to the interface.
            EXPECT_EQ(m_core->discover_ip_address().to_address_string(), c.selected);
            EXPECT_EQ(m_core->get_IPv4_address().to_address_string(),
                      c.family == ip_address_family::ipv6 && !c.useOtherFamily ? "0.0.0.0" : c.v4);
        });
        OnDispatcher([this] { m_core.reset(); });
    }
}

TEST_F(NetworkingCoreTest, StatesAndReasonsReported) {
    VELMORA_NET_ISOLATED(.veth = true);
    using Report = RecordingEndpointNetworking::StateReport;
    // Registered by raw pointer, so it is declared outside the dispatcher work and removed again
    // before it goes out of scope.
    RecordingEndpointNetworking endpoint;
    MakeCore();
    zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
    OnDispatcher([&] {
        EXPECT_EQ(m_core->GetState(), KDNS_Down);
        EXPECT_EQ(m_core->GetReasonCode(), KDNRC_NotInitialized);
        m_core->AddEndpointNetworking(&endpoint);

        // Up once; a second start while up tells nothing.
        ASSERT_TRUE(m_core->initialize(false));
        EXPECT_TRUE(m_core->initialize(false));
        EXPECT_EQ(endpoint.states, (std::vector<Report>{{KDNS_Down, KDNS_Up, KDNRC_Success}}));
        // Two entries against one state report: the second start still reaches the endpoint's
        // initializeSIP, although the state does not change.
        EXPECT_EQ(endpoint.started, (std::vector<std::string>{"alice", "alice"}));
        EXPECT_EQ(m_core->GetIPAddress().to_address_string(), IsolatedVeth::kAddress);
        EXPECT_EQ(m_core->GetReasonCode(), KDNRC_Success);

        // A reset marks the core down; a delayed start leaves the state.
        m_core->Reset();
        EXPECT_EQ(m_core->GetState(), KDNS_Down);
        EXPECT_TRUE(m_core->initialize(true));
        EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::Network);
        EXPECT_EQ(m_core->GetState(), KDNS_Down);

        // An RTP range under four ports fails the settings; a failure is
        // told again while down.
        ASSERT_TRUE(m_core->GetSettings().SetUdpFirstPort(10000));
        ASSERT_TRUE(m_core->GetSettings().SetUdpLastPort(10002));
        EXPECT_FALSE(m_core->LoadSettings());
        // The core keeps the exact cause here, while the failed starts that follow are told to the
        // endpoint as the more general KDNRC_InvalidSettings.
        EXPECT_EQ(m_core->GetReasonCode(), KDNRC_InvalidPortRange);
        EXPECT_FALSE(m_core->initialize(false));
        EXPECT_FALSE(m_core->initialize(false));
        // The delayed start also fails on bad settings, but adds no state report; the expected
        // list holds only the two from the calls before it.
        EXPECT_FALSE(m_core->initialize(true));
        ASSERT_TRUE(m_core->GetSettings().SetUdpLastPort(10003));
        EXPECT_TRUE(m_core->LoadSettings());
        ASSERT_TRUE(m_core->initialize(false));
        m_core->terminate(true);
        m_core->UpdateState(KDNS_Down, KDNRC_NetworkUnavailable, true);
        // The reports come, in order, from the first start, the reset, the two failed immediate
        // starts, the start after the range is corrected, the termination, and the direct
        // UpdateState call, which is told although the state was already down. The repeated start
        // and both delayed starts add nothing.
        EXPECT_EQ(endpoint.states, (std::vector<Report>{
                                       {KDNS_Down, KDNS_Up, KDNRC_Success},
                                       {KDNS_Up, KDNS_Down, KDNRC_Resetting},
                                       {KDNS_Down, KDNS_Down, KDNRC_InvalidSettings},
                                       {KDNS_Down, KDNS_Down, KDNRC_InvalidSettings},
                                       {KDNS_Down, KDNS_Up, KDNRC_Success},
                                       {KDNS_Up, KDNS_Down, KDNRC_NetworkUnavailable},
                                       {KDNS_Down, KDNS_Down, KDNRC_NetworkUnavailable},
                                   }));
        EXPECT_GE(endpoint.terminated, 1);
        m_core->RemoveEndpointNetworking(&endpoint);
    });
    // Two delayed starts were made, one of them with invalid settings. Three starts met invalid
    // settings, but only the two immediate ones log a failed initialization. The address is logged
    // by the three immediate starts that succeeded, including the one made while already up.
    EXPECT_EQ(log.Count("Delay initialization"), 2u);
    EXPECT_EQ(log.Count("Networking settings are invalid"), 3u);
    EXPECT_EQ(log.Count("Initialization FAILED. Reason: 2"), 2u);
    EXPECT_EQ(log.Count("Use IP: 198.18.0.1 (vel0)"), 3u);
}

TEST_F(NetworkingCoreTest, NoInterfaceMeansNetworkUnavailableToldEveryTime) {
    using Report = RecordingEndpointNetworking::StateReport;
    RecordingEndpointNetworking endpoint;
    MakeCore();
    zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
    OnDispatcher([&] {
        // Hides the machine's real interfaces from the core, so this test needs no isolated
        // network.
        m_core->fixedInterfaces = NetworkInterfaceList{};
        m_core->AddEndpointNetworking(&endpoint);
        EXPECT_FALSE(m_core->initialize(false));
        EXPECT_FALSE(m_core->initialize(false));
        EXPECT_EQ(m_core->GetReasonCode(), KDNRC_NetworkUnavailable);
        // With no interface to choose from, discovery gives the unspecified IPv4 address.
        EXPECT_EQ(m_core->discover_ip_address(), inet_address::v4_none);
        m_core->RemoveEndpointNetworking(&endpoint);
    });
    // The state is down throughout, yet each failed start produces a report of its own, so an
    // endpoint hears of every attempt.
    EXPECT_EQ(endpoint.states,
              (std::vector<Report>{{KDNS_Down, KDNS_Down, KDNRC_NetworkUnavailable},
                                   {KDNS_Down, KDNS_Down, KDNRC_NetworkUnavailable}}));
    EXPECT_EQ(log.Count("No adapter found"), 2u);
    EXPECT_EQ(log.Count("Initialization FAILED. Reason: 4"), 2u);
}

// With the loopback interface alone up, networking comes up on it: the
// host's own registrars and peers stay reachable.
TEST_F(NetworkingCoreTest, OnlyLoopbackBringsNetworkingUpOnLoopback) {
    VELMORA_NET_ISOLATED();
    using Report = RecordingEndpointNetworking::StateReport;
    RecordingEndpointNetworking endpoint;
    MakeCore();
    OnDispatcher([&] {
        m_core->AddEndpointNetworking(&endpoint);
        ASSERT_TRUE(m_core->initialize(false));
        EXPECT_EQ(m_core->GetState(), KDNS_Up);
        EXPECT_TRUE(m_core->GetIPAddress().is_loopback()) << m_core->GetIPAddress().to_string();
        EXPECT_TRUE(m_core->IsLoopbackOnly());
        m_core->RemoveEndpointNetworking(&endpoint);
    });
    // Stops the test here if nothing was reported, since calling back() on an empty vector is
    // undefined.
    ASSERT_FALSE(endpoint.states.empty());
    EXPECT_EQ(endpoint.states.back().newState, KDNS_Up);
}

TEST_F(NetworkingCoreTest, EndpointNetworkingRegistration) {
    using Report = RecordingEndpointNetworking::StateReport;
    RecordingEndpointNetworking first;
    RecordingEndpointNetworking second;
    // Gives the two endpoints different contact URLs, so that the URL returned later shows which
    // of them answered.
    second.contactUser = "bob";
    MakeCore();
    OnDispatcher([&] {
        m_core->AddEndpointNetworking(nullptr);
        m_core->AddEndpointNetworking(&first);
        m_core->AddEndpointNetworking(&second);
        // A second registration of the same endpoint is kept, not merged: the list is now first,
        // second, first, and the next update reaches the first endpoint twice.
        m_core->AddEndpointNetworking(&first);
        m_core->UpdateState(KDNS_Down, KDNRC_Resetting, true);
        // Takes out one entry only, the earlier one. What remains is second, first, so the first
        // endpoint is told once more by the next update and the contact URL is now bob's.
        m_core->RemoveEndpointNetworking(&first);
        m_core->RemoveEndpointNetworking(nullptr);
        m_core->UpdateState(KDNS_Down, KDNRC_NetworkUnavailable, true);
        // The first registered one answers for the endpoint.
        EXPECT_EQ(m_core->GetContactURL(), "sip:bob@contact");
        // Told only while exactly one is registered.
        m_core->SetMediaEncryptionPolicy(ENABLE_SRTP_OFFERS);
        // Removes the remaining entry of the first endpoint. The policy set just before this went
        // to nobody because two entries were registered; the one set just after reaches the second
        // endpoint alone.
        m_core->RemoveEndpointNetworking(&first);
        m_core->SetMediaEncryptionPolicy(REJECT_NON_SRTP_OFFERS);
        m_core->RemoveEndpointNetworking(&second);
        // With nobody registered the URL is empty.
        EXPECT_EQ(m_core->GetContactURL(), "");
    });
    EXPECT_EQ(first.states,
              (std::vector<Report>{{KDNS_Down, KDNS_Down, KDNRC_Resetting},
                                   {KDNS_Down, KDNS_Down, KDNRC_Resetting},
                                   {KDNS_Down, KDNS_Down, KDNRC_NetworkUnavailable}}));
    EXPECT_EQ(second.states,
              (std::vector<Report>{{KDNS_Down, KDNS_Down, KDNRC_Resetting},
                                   {KDNS_Down, KDNS_Down, KDNRC_NetworkUnavailable}}));
    EXPECT_TRUE(first.policies.empty());
    EXPECT_EQ(second.policies, std::vector<KDMediaEncryptionPolicy>{REJECT_NON_SRTP_OFFERS});
}

TEST_F(NetworkingCoreTest, ProcessInstanceFillsBothSlots) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // No process instance exists yet, so the default range is returned. The same call further down
    // shows the stored range while the instance exists, and the default again after its release.
    NetworkingGetTcpPortRange(first, last);
    EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(49152u, 65535u));
    {
        // Written in a scope of its own, so the values are in the store before the instance is
        // created from it.
        NetworkingSettings stored(m_store.CreateSubkeySettingsIO(NW_SUBKEY), true);
        ASSERT_TRUE(stored.SetTcpFirstPort(20000));
        ASSERT_TRUE(stored.SetTcpLastPort(20099));
    }
    OnDispatcher([&] {
        const auto networking = endpoint::NetworkingImpl::Create(m_store, nullptr, nullptr);
        ASSERT_NE(networking, nullptr);
        // A second Create returns the existing instance instead of building another.
        EXPECT_EQ(endpoint::NetworkingImpl::Create(m_store, nullptr, nullptr), networking);
        EXPECT_EQ(endpoint::Networking::getInstancePtr().get(),
                  static_cast<endpoint::Networking*>(networking.get()));
        const auto sip = zor::sip::INetworking::getInstancePtr();
        ASSERT_NE(sip, nullptr);
        // The cast compares pointers to the same base type: with several base classes, the address
        // of a base part may differ from that of the whole object.
        EXPECT_EQ(sip->GetNetworkingCore(),
                  static_cast<zor::sip::INetworkingCore*>(networking.get()));
    });
    // Read from another thread than the networking's.
    NetworkingGetTcpPortRange(first, last);
    EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(20000u, 20099u));
    // The instance is process-wide and would outlive the fixture, so it is released here;
    // afterwards both lookups must give null.
    OnDispatcher([] { endpoint::NetworkingImpl::Release(); });
    EXPECT_EQ(endpoint::Networking::getInstancePtr(), nullptr);
    EXPECT_EQ(zor::sip::INetworking::getInstancePtr(), nullptr);
    NetworkingGetTcpPortRange(first, last);
    EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(49152u, 65535u));
}

TEST_F(NetworkingCoreTest, ProcessInstanceAnswersTheStreamsOnTheVeth) {
    VELMORA_NET_ISOLATED(.veth = true);
    {
        NetworkingSettings stored(m_store.CreateSubkeySettingsIO(NW_SUBKEY), true);
        // Needed for both address checks below: while the other family is refused, only the
        // address of the preferred one is offered.
        ASSERT_TRUE(stored.set_allow_use_other_address_family(true));
    }
    OnDispatcher([&] {
        // The local pointer ends with this lambda, but the instance stays alive and can be looked
        // up from the test's thread until Release.
        const auto networking = endpoint::NetworkingImpl::Create(m_store, nullptr, nullptr);
        ASSERT_TRUE(networking->initialize(false));
    });
    const auto streams = endpoint::Networking::getInstancePtr();
    ASSERT_NE(streams, nullptr);
    // These queries run on the test's own thread, not on the dispatcher.
    EXPECT_EQ(streams->get_IPv4_address().to_address_string(), IsolatedVeth::kAddress);
    EXPECT_EQ(streams->get_IPv6_address().to_address_string(), IsolatedVeth::kAddress6);
    EXPECT_EQ(streams->GetNetworkInterfaces().size(), 2u);
    OnDispatcher([] { endpoint::NetworkingImpl::Release(); });
}

TEST_F(NetworkingCoreTest, CompatibilityModeSignalAndReset) {
    MakeCore();
    std::vector<int> seen;
    OnDispatcher([&] {
        m_core->sip_compatibility_mode_changed.connect(
            [&seen](KDSIPCompatibilityMode mode) { seen.push_back(mode); });
        // Each step gives a mode and whether setting it leaves a reset pending. Setting 3 twice
        // checks that an unchanged mode is accepted without a signal, so five steps give four
        // signals: 3, 1, 0, 2.
        const struct {
            int mode;
            bool reset;
        } steps[] = {{3, false}, {3, false}, {1, true}, {0, true}, {2, false}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.mode);
            // Drops the pending reset of the step before.
            m_core->ClearAll(false);
            // Without a cleared start the last step would fail: setting 0 leaves a reset pending,
            // and setting 2 is expected to leave none.
            ASSERT_FALSE(m_core->GetPendingReset().has_value());
            EXPECT_TRUE(
                m_core->SetSIPCompatibilityMode(static_cast<KDSIPCompatibilityMode>(step.mode)));
            EXPECT_EQ(m_core->GetSIPCompatibilityMode(), step.mode);
            EXPECT_EQ(m_core->GetPendingReset().has_value(), step.reset);
        }
        // The last mode has also reached the settings, not just the core's current value.
        EXPECT_EQ(m_core->GetSettings().GetSIPCompatibilityMode(), 2);
    });
    // Told once per change.
    EXPECT_EQ(seen, (std::vector<int>{3, 1, 0, 2}));
}

}  // namespace

namespace {

// What the networking facade reads of the core: the stored preference, then
// a change of the family through the core.
TEST_F(NetworkingCoreTest, PreferredInterfaceAndFamilyReadAsStored) {
    // No interfaces are refreshed in this test, so the preferred name is read back purely as
    // stored and need not exist on the machine.
    MakeCore([](NetworkingSettings& stored) {
        ASSERT_TRUE(stored.SetPreferredInterface("vel0"));
        ASSERT_TRUE(stored.set_preferred_ip_address_family(ip_address_family::ipv6));
        ASSERT_TRUE(stored.set_allow_use_other_address_family(false));
    });
    OnDispatcher([this] {
        EXPECT_EQ(m_core->GetPreferredInterfaceName(), "vel0");
        EXPECT_EQ(m_core->GetPreferredIpAddressFamily(), ip_address_family::ipv6);
        EXPECT_FALSE(m_core->GetUseOtherAddressFamily());
        // Family and permission for the other family are passed together, and this one call
        // changes both: from IPv6 only to IPv4 with the other allowed.
        EXPECT_TRUE(m_core->set_preferred_ip_address_family({ip_address_family::ipv4, true}));
        EXPECT_EQ(m_core->GetPreferredIpAddressFamily(), ip_address_family::ipv4);
        EXPECT_TRUE(m_core->GetUseOtherAddressFamily());
    });
}

}  // namespace
