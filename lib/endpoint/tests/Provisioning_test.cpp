/*
 * Exercises endpoint provisioning without a network: a fake host answers from plain fields that a
 * test sets, and records what the provisioning object asks it to do. A typical case puts the host
 * in some state, hands a provisioning record to SetProvisioningData, then checks the getters, the
 * host's records and the captured log. Location requests go one step further, through a client
 * that the host creates and keeps a share of, so the request parameters can be read afterwards.
 * Cases in a loop share one fixture, so recorded state and log lines are cleared between them
 * wherever a leftover would blur the result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "endpoint/EndpointProvisioning.h"

namespace {

using endpoint::EmergencyCallDecision;
using endpoint::EndpointProvisioning;
using zor::log::Priority;
using zor::msproto::E911GetLocationParams;
using zor::msproto::ProvisioningData;
using zor::net::inet_address;

// The log check in the location test searches for this exact text, so it has to be a string that
// no ordinary log line would contain.
constexpr const char* kPassword = "Reg1strar-Secret";

// A location client that knows a location once asked.
class KnownLocation : public zor::msproto::E911Location {
public:
    using E911Location::E911Location;
    // Keeps the arguments for later comparison and does no lookup. With answer left at false the
    // request counts as failed, which is why the tests expect false from RequestE911LocationInfo
    // even where a client is created and kept.
    bool RequestLocationInfo(const E911GetLocationParams& params, const std::string& user,
                             const std::string& password) override {
        asked = params;
        askedUser = user;
        askedPassword = password;
        return answer;
    }
    // Independent of answer: a client can fail its request and still report a location. The
    // emergency call test relies on that combination.
    bool HasLocationInfo() const override { return known; }
    const std::string& GetLocationWithExtnInfoString() const override { return location; }

    bool answer = false;
    bool known = false;
    std::string location = "<location/>";
    E911GetLocationParams asked;
    std::string askedUser;
    std::string askedPassword;
};

// Getters return the current field values, so a test can change the host between calls on the same
// provisioning object. Setters store their argument for the test to inspect.
class FakeHost : public endpoint::ProvisioningHost {
public:
    KDSIPCompatibilityMode GetSIPCompatibilityMode() const override { return mode; }
    int GetEngineRemoteMode() const override { return remoteMode; }
    bool IsRegistered() const override { return registered; }
    std::string GetRegistrationLocalAddress() const override { return localAddress; }
    std::string GetRegistrationAor() const override { return "sip:alice@example.com"; }
    std::string GetRegistrarUser() const override { return "alice"; }
    std::string GetRegistrarPassword() const override { return kPassword; }
    void SetMediaEncryptionPolicy(KDMediaEncryptionPolicy value) override { policy = value; }
    // The pair is stored before the verdict is returned, so a test can tell a range that was
    // checked and refused from one that was never checked. The verdict comes from rangeValid
    // alone; the numbers are not judged here.
    bool portRangeCheck(std::uint32_t first, std::uint32_t last) override {
        checked = std::make_pair(first, last);
        return rangeValid;
    }
    bool SetRTPPortRange(std::uint32_t first, std::uint32_t last) override {
        range = std::make_pair(first, last);
        return true;
    }
    zor::net::NetworkInterfaceList GetCurrentNetworkInterfaces() const override {
        return interfaces;
    }
    // Each call makes a new client and replaces the one in made. locationKnown is copied at this
    // moment, so it must be set before the request that creates the client; changing it later does
    // not affect an existing one.
    std::shared_ptr<zor::msproto::E911Location> MakeE911Location(const std::string& url,
                                                                 const std::string& tag) override {
        made = std::make_shared<KnownLocation>(url, tag);
        made->known = locationKnown;
        return made;
    }

    KDSIPCompatibilityMode mode = KDCM_LyncServer;
    int remoteMode = 0;
    bool registered = true;
    std::string localAddress = "198.18.0.1";
    // Empty means the setter has not been called since the last reset, which a plain value could
    // not express. checked and range work the same way.
    std::optional<KDMediaEncryptionPolicy> policy;
    bool rangeValid = true;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> checked;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    zor::net::NetworkInterfaceList interfaces;
    bool locationKnown = false;
    std::shared_ptr<KnownLocation> made;
};

// Builds one entry for the host's interface list. Access point and signal quality are filled in
// for wireless entries only, so a wired entry keeps their defaults.
std::shared_ptr<zor::net::NetworkInterfaceInfo> Interface(const std::string& name,
                                                          const std::vector<std::string>& addresses,
                                                          const std::string& netmask,
                                                          const std::string& mac, bool wireless) {
    auto info = std::make_shared<zor::net::NetworkInterfaceInfo>();
    info->name = name;
    for (const std::string& text : addresses) {
        info->addresses.push_back(inet_address::from_string(text));
    }
    info->netmask = inet_address::from_string(netmask);
    info->hardwareAddress = mac;
    info->wireless = wireless;
    if (wireless) {
        info->accessPoint = "00-11-22-33-44-55";
        info->signalQuality = 70;
    }
    return info;
}

// A record that asks for nothing beyond what a case sets.
ProvisioningData Quiet() {
    // Apart from the URL, the fields keep the defaults of ProvisioningData, and each test
    // overrides just those it is about.
    ProvisioningData data;
    data.lisInternalUrl.clear();
    return data;
}

class Provisioning : public ::testing::Test {
protected:
    // Declared before m_provisioning, which is constructed from it: members are initialised in
    // declaration order and destroyed in reverse, so the host outlives its user. GoogleTest builds
    // a new fixture for each test, so nothing carries over from one TEST_F to the next.
    FakeHost m_host;
    EndpointProvisioning m_provisioning{m_host};
    zor::net::test::LogCapture m_log{"endpoint.provisioning", Priority::Debug};
};

// Policy names match regardless of case. For the named rates the expected bandwidth is the rate in
// thousands plus 64: 1.5M gives 1500 + 64 = 1564, and 250K gives 250 + 64 = 314. "Default" yields
// the same 664 as VGA-600K. An unknown name gives 0, yet the call still returns true.
TEST_F(Provisioning, RatePolicyGivesTheProvisionedBandwidth) {
    struct Case {
        const char* policy;
        std::uint32_t bandwidth;
        const char* line;
    };
    const Case cases[] = {
        {"hd720p-1.5m", 1564, "SetProvisioningData: setting provisioned bandwidth to 1564"},
        {"CIF-250K", 314, "SetProvisioningData: setting provisioned bandwidth to 314"},
        {"VGA-600K", 664, "SetProvisioningData: setting provisioned bandwidth to 664"},
        {"Default", 664, "SetProvisioningData: setting provisioned bandwidth to 664"},
        {"", 0, "SetProvisioningData: Unknown provisioned resolution & rate policy \"\""},
        {"HD1080P-4M", 0,
         "SetProvisioningData: Unknown provisioned resolution & rate policy \"HD1080P-4M\""},
    };
    // A known value first, so a reset to 0 shows.
    ProvisioningData data = Quiet();
    data.ucMaxVideoRateAllowed = "HD720P-1.5M";
    ASSERT_TRUE(m_provisioning.SetProvisioningData(data, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        m_log.Clear();
        data.ucMaxVideoRateAllowed = c.policy;
        EXPECT_TRUE(m_provisioning.SetProvisioningData(data, true));
        EXPECT_EQ(m_provisioning.GetProvisionedBandwidth(), c.bandwidth);
        // The record is stored as received, with its original spelling, even when the policy is
        // not recognised.
        EXPECT_EQ(m_provisioning.GetProvisioningData().ucMaxVideoRateAllowed, c.policy);
        EXPECT_EQ(m_log.Count(c.line), 1u) << testing::PrintToString(m_log.Messages());
    }
}

// An absent policy means the host's setter must not be called at all, so the local setting stays.
// A null line means that no log text is checked for that case.
TEST_F(Provisioning, EncryptionRequirementSetsThePolicy) {
    struct Case {
        const char* requirement;
        std::optional<std::uint32_t> policy;
        const char* line;
    };
    const Case cases[] = {
        {"SupportEncryption", 0x23, nullptr},
        {"requireencryption", 0x47, nullptr},
        {"DoNotSupportEncryption", std::nullopt,
         "SetProvisioningData: provisioned encryption requirements \"DoNotSupportEncryption\" not "
         "applied; the local media encryption policy stays"},
        {"?", std::nullopt, "Unknown provisioned encryption requirements: ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requirement);
        m_log.Clear();
        // Without this reset, the policy set by the "requireencryption" case would still be there
        // for the next one, which expects none.
        m_host.policy.reset();
        ProvisioningData data = Quiet();
        data.ucPC2PCAVEncryption = c.requirement;
        m_provisioning.SetProvisioningData(data, true);
        EXPECT_EQ(m_host.policy.has_value(), c.policy.has_value());
        if (c.policy) {
            EXPECT_EQ(static_cast<std::uint32_t>(*m_host.policy), *c.policy);
        }
        if (c.line != nullptr) {
            EXPECT_EQ(m_log.Count(c.line), 1u) << testing::PrintToString(m_log.Messages());
        }
    }
}

// valid is what the fake check will answer, applied is whether the range may then reach
// SetRTPPortRange. The last case would pass the check, but the range is disabled, so neither call
// may happen.
TEST_F(Provisioning, PortRangePassesTheRangeCheck) {
    struct Case {
        bool enabled;
        std::uint32_t first;
        std::uint32_t last;
        bool valid;  // the networking core's check
        bool applied;
    };
    const Case cases[] = {
        {true, 10000, 10003, true, true},
        {true, 10000, 10002, false, false},
        {true, 65532, 65535, false, false},
        {false, 20000, 30000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
        m_host.checked.reset();
        m_host.range.reset();
        m_host.rangeValid = c.valid;
        ProvisioningData data = Quiet();
        data.ucPortRangeEnabled = c.enabled;
        data.ucMinMediaPort = c.first;
        data.ucMaxMediaPort = c.last;
        m_provisioning.SetProvisioningData(data, true);
        EXPECT_EQ(m_host.checked.has_value(), c.enabled);
        EXPECT_EQ(m_host.range.has_value(), c.applied);
        if (c.applied) {
            EXPECT_EQ(*m_host.range, std::make_pair(c.first, c.last));
        }
    }
}

// The second argument is false here, and the record has to be refused as a whole. It therefore
// asks for something in each area, bandwidth, encryption, ports and location, so that a partial
// application would show.
TEST_F(Provisioning, OnlyTheVerifiedRegistrationFlowProvisions) {
    ProvisioningData data;
    data.ucMaxVideoRateAllowed = "HD720P-1.5M";
    data.ucPC2PCAVEncryption = "RequireEncryption";
    data.ucPortRangeEnabled = true;
    data.lisInternalUrl = "https://lis.example.com/";
    EXPECT_FALSE(m_provisioning.SetProvisioningData(data, false));
    EXPECT_EQ(m_provisioning.GetProvisionedBandwidth(), 0u);
    // The stored record is not replaced either: the getter still gives the value from before the
    // call.
    EXPECT_EQ(m_provisioning.GetProvisioningData().ucMaxVideoRateAllowed, "?");
    EXPECT_FALSE(m_host.policy || m_host.checked || m_host.range || m_host.made);
    EXPECT_EQ(m_log.Messages(Priority::Warn).size(), 1u);
}

// Each case breaks one precondition, URL, mode or registration, and leaves the other two
// satisfied, so the expected error can be tied to it.
TEST_F(Provisioning, LocationRequestRefusals) {
    struct Case {
        const char* label;
        const char* url;
        KDSIPCompatibilityMode mode;
        bool registered;
        const char* error;
    };
    const Case cases[] = {
        {"empty url", "", KDCM_LyncServer, true,
         "RequestE911LocationInfo: The URL for the Location Information Server is empty."},
        {"standard", "https://lis/", KDCM_Standard, true,
         "RequestE911LocationInfo: Not KDCM_LyncServer mode."},
        {"unregistered", "https://lis/", KDCM_LyncServer, false,
         "RequestE911LocationInfo: Not registered."},
    };
    // A client from before stays.
    ASSERT_FALSE(m_provisioning.RequestE911LocationInfo("https://old/", "tag"));
    // The request above returned false, but its client was kept. Holding this pointer lets the
    // loop check identity: a refused request must leave the very same object in place, not an
    // equal new one.
    const auto before = m_provisioning.GetE911Location();
    ASSERT_NE(before, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_log.Clear();
        m_host.mode = c.mode;
        m_host.registered = c.registered;
        EXPECT_FALSE(m_provisioning.RequestE911LocationInfo(c.url, "tag"));
        EXPECT_EQ(m_provisioning.GetE911Location(), before);
        // Comparing the whole list also proves that no second error was logged.
        EXPECT_EQ(m_log.Messages(Priority::Error), std::vector<std::string>{c.error});
    }
    m_provisioning.Destroy();
    EXPECT_EQ(m_provisioning.GetE911Location(), nullptr);
}

TEST_F(Provisioning, ProvisioningAsksForTheLocationOfTheAttachment) {
    m_host.interfaces = {
        Interface("eth0", {"198.18.0.1", "2001:db8::1"}, "255.255.255.0", "02-00-00-00-00-01",
                  false),
        Interface("wlan0", {"10.1.2.3"}, "255.255.0.0", "02-00-00-00-00-02", true),
    };
    struct Case {
        const char* localAddress;
        E911GetLocationParams expected;
    };
    const Case cases[] = {
        {"198.18.0.1",
         {"sip:alice@example.com", "", 0, "02-00-00-00-00-01", "", "", "198.18.0.0", "198.18.0.1"}},
        {"10.1.2.3",
         {"sip:alice@example.com", "00-11-22-33-44-55", 70, "02-00-00-00-00-02", "", "", "10.1.0.0",
          "10.1.2.3"}},
        {"2001:db8::1",
         {"sip:alice@example.com", "", 0, "02-00-00-00-00-01", "", "", "", "2001:db8::1"}},
        {"192.0.2.9", {"sip:alice@example.com", "", 0, "", "", "", "", "192.0.2.9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localAddress);
        m_log.Clear();
        m_host.localAddress = c.localAddress;
        ProvisioningData data = Quiet();
        data.lisInternalUrl = "https://lis.example.com/";
        data.LocationPolicyTagID = "user-tagid";
        // Provisioning succeeds although the location request it starts fails; the failure appears
        // only in the log.
        ASSERT_TRUE(m_provisioning.SetProvisioningData(data, true));
        ASSERT_NE(m_host.made, nullptr);
        EXPECT_EQ(m_provisioning.GetE911Location(), m_host.made);
        EXPECT_EQ(m_host.made->GetLocationServerUrl(), "https://lis.example.com/");
        EXPECT_EQ(m_host.made->GetLocationPolicyTag(), "user-tagid");
        const E911GetLocationParams& p = m_host.made->asked;
        const E911GetLocationParams& e = c.expected;
        EXPECT_EQ(p.Entity, e.Entity);
        EXPECT_EQ(p.WAPBSSID, e.WAPBSSID);
        EXPECT_EQ(p.RSSI, e.RSSI);
        EXPECT_EQ(p.MAC, e.MAC);
        EXPECT_EQ(p.SubnetID, e.SubnetID);
        EXPECT_EQ(p.IP, e.IP);
        EXPECT_EQ(m_host.made->askedUser, "alice");
        EXPECT_EQ(m_host.made->askedPassword, kPassword);
        // The stand-in client knows no location.
        EXPECT_EQ(m_log.Count("SetProvisioningData: RequestE911LocationInfo failed."), 1u);
    }
    for (const std::string& line : m_log.Messages()) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }

    // In the engine's remote mode nothing is asked.
    m_host.made.reset();
    m_host.remoteMode = 1;
    ProvisioningData data = Quiet();
    data.lisInternalUrl = "https://lis.example.com/";
    m_provisioning.SetProvisioningData(data, true);
    // Meaningful only because made was emptied first; otherwise it would still hold the client
    // from the last case.
    EXPECT_EQ(m_host.made, nullptr);
}

TEST_F(Provisioning, GetE911ParamsNeedsARegistration) {
    m_host.registered = false;
    E911GetLocationParams params;
    // A marker value: if it survives, the call returned without writing to the structure.
    params.Entity = "untouched";
    m_provisioning.GetE911Params(params);
    EXPECT_EQ(params.Entity, "untouched");
    EXPECT_TRUE(params.IP.empty());
}

// Both the dial string 911 and the masks 112 and 999 count as emergency numbers, with or without a
// plus, and are rewritten to +911. The rewrite drops phone-context but keeps the host and
// user=phone. An ordinary call carries the location too, unless UseLocationForE911Only is set. In
// remote mode no location is attached, but an emergency number is still rewritten.
TEST_F(Provisioning, EmergencyNumbersOfOutgoingCalls) {
    struct Case {
        const char* url;
        bool useLocationForE911Only;
        int remoteMode;
        EmergencyCallDecision expected;
    };
    const Case cases[] = {
        {"sip:+911;phone-context=x@example.com;user=phone",
         false,
         0,
         {true, true, "sip:+911@example.com;user=phone", "+911", "<location/>"}},
        {"sip:911@example.com",
         true,
         0,
         {true, true, "sip:+911@example.com", "+911", "<location/>"}},
        {"sip:112@example.com",
         true,
         0,
         {true, true, "sip:+911@example.com", "+911", "<location/>"}},
        {"tel:+999", false, 0, {true, true, "tel:+911", "+911", "<location/>"}},
        {"sip:+15551234@example.com", false, 0, {false, false, "", "", "<location/>"}},
        {"sip:+15551234@example.com", true, 0, {false, false, "", "", ""}},
        {"sip:911@example.com", false, 1, {true, true, "sip:+911@example.com", "+911", ""}},
        {"sip:+15551234@example.com", false, 1, {false, false, "", "", ""}},
    };
    // Must come before the request below, because the client takes over this value when it is
    // created.
    m_host.locationKnown = true;
    ASSERT_FALSE(m_provisioning.RequestE911LocationInfo("https://lis/", "tag"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ProvisioningData data = Quiet();
        data.EnhancedEmergencyServicesEnabled = true;
        data.UseLocationForE911Only = c.useLocationForE911Only;
        data.EmergencyDialString = "911";
        data.EmergencyDialMask = {"112", "999"};
        m_host.remoteMode = c.remoteMode;
        m_provisioning.SetProvisioningData(data, true);
        // Cleared after provisioning, so the count below covers only what the detection itself
        // logs.
        m_log.Clear();
        const EmergencyCallDecision d = m_provisioning.DetectLyncEmergencyCall(c.url);
        // An emergency call that leaves without a location says so.
        EXPECT_EQ(m_log.Count("DetectLyncEmergencyCall: Emergency call without location information."),
                  c.expected.emergency && c.expected.location.empty() ? 1u : 0u);
        EXPECT_EQ(d.emergency, c.expected.emergency);
        EXPECT_EQ(d.rewrite, c.expected.rewrite);
        EXPECT_EQ(d.remoteUri, c.expected.remoteUri);
        EXPECT_EQ(d.displayName, c.expected.displayName);
        EXPECT_EQ(d.location, c.expected.location);
    }

    // Switched off: nothing at all.
    ProvisioningData off = Quiet();
    off.EmergencyDialString = "911";
    // The last case left the remote mode at 1, which alone would empty the location. With 0, a
    // known location and a matching dial string, the empty result comes from the service not being
    // enabled.
    m_host.remoteMode = 0;
    m_provisioning.SetProvisioningData(off, true);
    const EmergencyCallDecision d = m_provisioning.DetectLyncEmergencyCall("sip:911@example.com");
    EXPECT_FALSE(d.emergency || d.rewrite || !d.location.empty());
}

}  // namespace
