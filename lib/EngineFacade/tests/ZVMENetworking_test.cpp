// The networking facade over the engine's networking core on a store of its
// own: every operation in every case, then the worked values of the core's
// rules as the application meets them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ZVMENetworkingImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/Exception.h"
#include "zor/log/Event.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"

namespace {

using facade::test::Describe;
using zor::net::inet_address;
using zor::net::ip_address_family;

// The cases of this table: the shared ones with the parameter exception
// beside any other exception.
enum Case { Normal, NoEngine, EngineFalse, ParameterThrows, OtherThrows, RootGone, kCases };
// In the order of the enumerators, as a case is used as the index. kCases comes last in the enum
// and so equals the number of cases, 6; a new case goes before it and needs a name here and a
// column in the rows below.
const char* const kCaseNames[kCases] = {"normal",          "no engine object",
                                        "engine false",    "parameter exception",
                                        "other exception", "root gone"};

// What the fakes record of the calls the case reaches; on "DefDisp" only.
struct Calls {
    // Records first and throws afterwards, so a call that ends in an exception still counts. Only
    // the two exception cases throw here; the other cases differ in how the fake is set up or in
    // what its setters return.
    void Touch(Case mode) {
        ++count;
        thread = std::this_thread::get_id();
        if (mode == ParameterThrows) {
            // These values come back in the expected texts: parameter 2, "port", 70000, outside
            // 0-65535. The method name in those texts is not part of the exception, so the facade
            // has to add it.
            throw zor::base::InvalidIntegerParameterException(
                zor::base::InvalidParameterException::IntegerOutOfRange, 2, "port", 70000, 0,
                65535);
        }
        // Comes back as an error with code 0, engine code 42 and the text "busy".
        if (mode == OtherThrows) {
            throw zor::base::InvalidOperationException("busy", 42);
        }
    }
    // Plain fields without a lock: they are written on the dispatcher's thread, and the tests copy
    // them out there too.
    int count = 0;
    // The thread of the latest recorded call; earlier ones are overwritten.
    std::thread::id thread;
    // Filled only by the few setters whose argument a row checks. It stays empty when the case
    // throws, as Touch runs first.
    std::string arguments;
};

// Shows a missing value as "-", so that a trace line tells it from a given 0: first 20010 with no
// last reads "20010/-".
std::string Text(const std::optional<long>& value) {
    return value ? std::to_string(*value) : "-";
}
// The endpoint's side of the core. The operations that a row reaches go through Touch and so
// follow the case; the rest give fixed answers and leave no record.
class FakeEndpointNetworking : public endpoint::IEndpointNetworking {
public:
    // Keeps a reference to the owner's record, so that calls through the core, this fake and the
    // H.323 fake add up in one count.
    explicit FakeEndpointNetworking(Calls& calls) : m_calls(calls) {}
    Case mode = Normal;

    void setContactUser(const std::string&) override {}
    std::string getSipDisplayName() const override {
        m_calls.Touch(mode);
        // The byte 0xFF can't occur in UTF-8. The row for this getter expects the replacement
        // character U+FFFD in its place, which shows that the facade repairs engine text before it
        // hands it out.
        return "Alice \xff";
    }
    void OnNetworkingState(KDNetworkingState, KDNetworkingState, KDNetworkingReasonCode) override {}
    bool initializeSIP(const std::string&) override { return true; }
    void terminateSIP() override {}
    std::string getContactUser() const override { return "alice"; }
    std::string getContactUrl() const override {
        m_calls.Touch(mode);
        return "sip:alice@198.51.100.7:5070";
    }
    std::string getSecureContactUrl() const override {
        m_calls.Touch(mode);
        return "sips:alice@198.51.100.7:5071";
    }
    bool setSipDisplayName(const std::string&) override { return true; }
    void setMediaEncryptionPolicy(KDMediaEncryptionPolicy policy) override {
        // Before the argument is noted: in the exception cases the method ends here and arguments
        // stays as it was.
        m_calls.Touch(mode);
        m_calls.arguments = std::to_string(policy);
    }
    // While registered, an un-registration runs until the test finishes it.
    bool LaunchUnRegistration(zor::sip::IUnRegistrationEventSubscriber* subscriber) override {
        // False tells the core that nothing has to be waited for, so a change takes effect at
        // once. With true the change stays pending until the subscriber is told that the
        // un-registration has finished.
        if (!registered) {
            return false;
        }
        unRegistrations.push_back(subscriber);
        return true;
    }

    bool registered = false;
    // Subscribers that wait for their end, in the order of their launch. The pointers are not
    // owned, and they are touched only on the dispatcher's thread.
    std::vector<zor::sip::IUnRegistrationEventSubscriber*> unRegistrations;

private:
    Calls& m_calls;
};

class FakeH323Networking : public endpoint::IH323EndpointNetworking {
public:
    explicit FakeH323Networking(Calls& calls) : m_calls(calls) {}
    Case mode = Normal;

    bool initialize() override { return true; }
    void terminate() override {}
    std::string getContactUrl() const override {
        m_calls.Touch(mode);
        return "h323:alice@198.51.100.7";
    }
    std::uint32_t getRasPort() const override {
        m_calls.Touch(mode);
        // Differs from the stored preferred port 1719 on purpose of the rows: H323RASPort must
        // answer 1819 from here and preferredH323RASPort 1719 from the store.
        return 1819;
    }

private:
    Calls& m_calls;
};

// The networking core on `store`, its virtual operations answering as the
// mode says (normal: the engine's own); no reset runs. Made, used and
// released on "DefDisp".
class FakeNetworking : public endpoint::NetworkingImpl {
public:
    // The endpoint fakes take a reference to calls, which is declared before them and therefore
    // built before and destroyed after them.
    explicit FakeNetworking(zor::base::SettingsIO& store)
        : NetworkingImpl(store, nullptr, nullptr), m_endpoint(calls), m_h323(calls) {
        // In the constructor's body the object already has this class as its dynamic type, so
        // virtual calls from the core reach the overrides below, and m_interfaces is filled by
        // then.
        RefreshInterfaces();
        // Makes "eth-test", the one entry with an address, the active interface. The stored
        // preference names "vel0", which is not in the list, so the two interface getters must
        // give different answers.
        SetInterface(*m_interfaces.front());
        // Gives the password getter something to mask. The password test also searches the log for
        // this text.
        setSipProxyPassword("s3cret", false);
        AddEndpointNetworking(&m_endpoint);
        AddH323EndpointNetworking(&m_h323);
    }
    ~FakeNetworking() override {
        // The core knows the two fakes by pointer, and they are members of this class, destroyed
        // before the base. Without these calls the base destructor would run with pointers to
        // objects that no longer exist.
        RemoveEndpointNetworking(&m_endpoint);
        RemoveH323EndpointNetworking(&m_h323);
    }
    FakeEndpointNetworking& Endpoint() { return m_endpoint; }
    // The core and both fakes must switch together, since a facade call may reach the case through
    // one or another of them. Called after construction, so that the set-up in the constructor
    // runs in the normal case.
    void SetMode(Case mode) {
        m_mode = mode;
        m_endpoint.mode = mode;
        m_h323.mode = mode;
    }

    int get_current_network_interfaces(zor::net::NetworkInterfaceList& list,
                                       ip_address_family) override {
        // Hands out the fixed list whatever family is asked for, so the results do not depend on
        // the machine's own interfaces.
        list = m_interfaces;
        return 0;
    }
    void doResetNetwork() override {}
    void doResetSIP() override {}

    // The engine's getter runs first, as an argument is evaluated before the call; then Touch
    // records, and throws or passes the value on. The normal case therefore shows the engine's
    // real answer. The overrides below work in the same way.
    int GetState() const override { return Touch(NetworkingImpl::GetState()); }
    int GetReasonCode() const override { return Touch(NetworkingImpl::GetReasonCode()); }
    std::uint32_t GetPreferredSIPPort() const override {
        return Touch(NetworkingImpl::GetPreferredSIPPort());
    }
    std::uint32_t GetPreferredSecureSIPPort() const override {
        return Touch(NetworkingImpl::GetPreferredSecureSIPPort());
    }
    std::uint32_t GetSIPTransport() const override {
        return Touch(NetworkingImpl::GetSIPTransport());
    }
    std::uint32_t GetSecureSIPTransport() const override {
        return Touch(NetworkingImpl::GetSecureSIPTransport());
    }
    bool GetEnableBestEffortIncomingTLS() const override {
        return Touch(NetworkingImpl::GetEnableBestEffortIncomingTLS());
    }
    bool GetEnableBestEffortOutgoingTLS() const override {
        return Touch(NetworkingImpl::GetEnableBestEffortOutgoingTLS());
    }
    std::uint32_t GetMaximumSIPRequestSizeForUDP() const override {
        return Touch(NetworkingImpl::GetMaximumSIPRequestSizeForUDP());
    }
    int GetSIPProxyMode() const override { return Touch(NetworkingImpl::GetSIPProxyMode()); }
    std::string GetSIPProxy() const override { return Touch(NetworkingImpl::GetSIPProxy()); }
    std::string GetAlternativeSIPProxy() const override {
        return Touch(NetworkingImpl::GetAlternativeSIPProxy());
    }
    std::string GetSIPProxyUser() const override {
        return Touch(NetworkingImpl::GetSIPProxyUser());
    }
    std::string GetSIPProxyPassword() const override {
        return Touch(NetworkingImpl::GetSIPProxyPassword());
    }
    bool GetSIPProxyDomainCallsOnly() const override {
        return Touch(NetworkingImpl::GetSIPProxyDomainCallsOnly());
    }
    int GetSIPCompatibilityMode() const override {
        return Touch(NetworkingImpl::GetSIPCompatibilityMode());
    }
    std::string GetSIPUserAgent() const override {
        return Touch(NetworkingImpl::GetSIPUserAgent());
    }

    // The change checks of the settings setters: the engine's, after the case.
    bool IsSipSettingsChanging(const SipSettings& t, bool& displayName) const override {
        // The engine's check has already run, and may have set displayName, when the case throws.
        // The exception still leaves the setter before it can act on the result.
        return Touch(NetworkingImpl::IsSipSettingsChanging(t, displayName));
    }
    bool IsSipDefaultsChanging(const SipSettings& t) const override {
        return Touch(NetworkingImpl::IsSipDefaultsChanging(t));
    }
    bool IsSecureSipSettingsChanging(const SecureSipSettings& t) const override {
        return Touch(NetworkingImpl::IsSecureSipSettingsChanging(t));
    }
    bool IsSecureSipDefaultsChanging(const SecureSipSettings& t) const override {
        return Touch(NetworkingImpl::IsSecureSipDefaultsChanging(t));
    }
    bool IsSipProxySettingsChanging(const SipProxySettings& t) const override {
        return Touch(NetworkingImpl::IsSipProxySettingsChanging(t));
    }
    bool IsPreferredInterfaceChanging(const PreferredInterfaceSettings& t) const override {
        return Touch(NetworkingImpl::IsPreferredInterfaceChanging(t));
    }
    bool is_preferred_ip_address_family_changing(
        const PreferredAddressFamilySettings& t) const override {
        return Touch(NetworkingImpl::is_preferred_ip_address_family_changing(t));
    }

    // The setters the engine may refuse: false in that case.
    bool SetSIPCompatibilityMode(KDSIPCompatibilityMode mode) override {
        // Records the call and throws if the case says so; the 0 is only there to be passed
        // through. Coming first, it keeps a throwing case from noting the argument or entering the
        // engine's setter.
        Touch(0);
        calls.arguments = std::to_string(mode);
        // In the refusing case the && stops before the engine's setter, so nothing is stored and
        // the facade has to turn the bare false into "error 0".
        return m_mode != EngineFalse && NetworkingImpl::SetSIPCompatibilityMode(mode);
    }
    bool SetSIPUserAgent(const std::optional<std::string>& userAgent) override {
        Touch(0);
        // The quotes keep an empty user agent apart from a missing one: the rows expect "\"\"" for
        // the first and none without quotes for the second.
        calls.arguments = userAgent ? "\"" + *userAgent + "\"" : "none";
        return m_mode != EngineFalse && NetworkingImpl::SetSIPUserAgent(userAgent);
    }

    // Mutable because the const getters record their calls here too.
    mutable Calls calls;

private:
    template <class T>
    T Touch(T value) const {
        // Throws in the two exception cases, so value is returned only in the others.
        calls.Touch(m_mode);
        return value;
    }
    // A null address makes an interface with a name and no addresses.
    static std::shared_ptr<zor::net::NetworkInterfaceInfo> Interface(const std::string& name,
                                                                     const char* address) {
        auto info = std::make_shared<zor::net::NetworkInterfaceInfo>();
        info->name = name;
        if (address) {
            info->addresses.push_back(inet_address::from_string(address));
        }
        return info;
    }

    Case m_mode = Normal;
    // The first entry has an IPv6 address, which is why the address family getter answers 2. The
    // second has a byte in its name that is not valid UTF-8, to show that names in a list are
    // repaired like single texts.
    zor::net::NetworkInterfaceList m_interfaces = {Interface("eth-test", "2001:db8::7"),
                                                   Interface("wl\xff", nullptr)};
    FakeEndpointNetworking m_endpoint;
    FakeH323Networking m_h323;
};

// The stored settings every fake starts from.
void StoreSettings(zor::base::SettingsIO& store) {
    // An ASSERT that fails here leaves only this function; the caller goes on with a store that is
    // partly filled, and the rows that read the missing values fail in turn.
    NetworkingSettings s(store.CreateSubkeySettingsIO(NW_SUBKEY), true);
    ASSERT_TRUE(s.SetPreferredInterface("vel0"));
    ASSERT_TRUE(s.SetAllowUseOtherInterfaces(true));
    ASSERT_TRUE(s.set_preferred_ip_address_family(ip_address_family::ipv6));
    ASSERT_TRUE(s.set_allow_use_other_address_family(false));
    // Values of one kind differ from each other: ports 5070, 5071, 1721 and 1719, transports 1 and
    // 2, TOS 184, 136 and 128. A getter tied to the wrong setting then gives a wrong answer and
    // not a lucky match.
    ASSERT_TRUE(s.SetSipPort(5070));
    ASSERT_TRUE(s.SetSipTransport(1));
    // Stored, but not what the size getter answers in the table: the fake runs no SIP core, so its
    // row expects 0 even in the normal case.
    ASSERT_TRUE(s.SetMaximumSipRequestSizeForUDP(1400));
    ASSERT_TRUE(s.SetSecureSipPort(5071));
    ASSERT_TRUE(s.SetSecureSipTransport(2));
    // Flags are mostly stored as true, because false is also the answer without an engine; a
    // stored false could not be told from it.
    ASSERT_TRUE(s.SetEnableBestEffortIncomingTLS(true));
    ASSERT_TRUE(s.SetEnableBestEffortOutgoingTLS(true));
    ASSERT_TRUE(s.SetSipProxyMode(KDPM_ConfiguredProxy));
    ASSERT_TRUE(s.SetSipProxy("sip:proxy.example.com"));
    ASSERT_TRUE(s.SetAlternativeSipProxy("sip:alt.example.com"));
    // The hex escape ends before the "i" only because "i" is no hex digit. A letter from a to f in
    // that place would become part of the escape and change the text.
    ASSERT_TRUE(s.SetSipProxyUser("al\xffice"));
    ASSERT_TRUE(s.SetSipProxyDomainCallsOnly(true));
    // The range 20000-20099 is also the one that the port tests start from and expect to find
    // after a refusal.
    ASSERT_TRUE(s.SetUdpFirstPort(20000));
    ASSERT_TRUE(s.SetUdpLastPort(20099));
    ASSERT_TRUE(s.SetRtpPacketSize(1200));
    ASSERT_TRUE(s.SetAudioTOS(184));
    ASSERT_TRUE(s.SetVideoTOS(136));
    ASSERT_TRUE(s.SetRtcpTOS(128));
    ASSERT_TRUE(s.SetSipUserAgent("Acme/2.1"));
    ASSERT_TRUE(s.SetEnableTollanDualVideo(true));
    ASSERT_TRUE(s.SetFavorPrimaryVideo(true));
    ASSERT_TRUE(s.SetEnableBfcp(true));
    ASSERT_TRUE(s.SetSIPCompatibilityMode(KDCM_PresentationOnly));
    ASSERT_TRUE(s.SetPreferredH323Port(1721));
    ASSERT_TRUE(s.SetPreferredRASPort(1719));
}

using Run = std::string (*)(ZVMENetworkingImpl&);

// One facade operation with its results in all six cases. The table is plain data, so a new
// operation needs a row and no new test code.
struct Row {
    // For a traced row this must be the exact selector, because the expected trace record is built
    // from it. For the other rows it only labels a failure and may hold a remark such as "nothing
    // given".
    const char* name;
    bool traced;   // a getter: its trace record "-[ZVMENetworkingImpl <name>]"
    bool touches;  // the engine call reaches what the case changes
    Run run;
    // Indexed by Case: normal, no engine object, engine false, parameter exception, other
    // exception, root gone.
    const char* expected[kCases];
    const char* arguments;      // what the fake got in the normal case; null: not recorded
    bool engineChecks = false;  // the engine's own check throws in every case that reaches it
};

// The text that Describe gives for the exception thrown in Calls::Touch, with code 0 and the
// engine code beside it.
#define BUSY "error 0 engine 42 \"busy\""
// An object whose root has gone names the reason, while an object without an engine gives a bare
// "error 0".
#define GONE "error 0 \"engine terminated\""
// The selector has to be a string literal, as it is joined to its neighbours at compile time.
#define PARAM(sel) "error -1 ZVMENetworking " sel " [2 port 6 70000 0-65535]"
// Getters: reaching the case, or not.
#define VGET(v, z) \
    { v, z, v, z, z, z }
// Such a getter does not pass through Touch, so the exception columns hold the normal value and
// only a missing engine or root gives z. For VGET the exception columns hold z as well: a getter
// swallows the exception and answers its empty value.
#define NGET(v, z) \
    { v, z, v, v, v, z }
// Setters: the engine may answer false, answers only true, or is not reached.
#define VSET(sel) \
    { "ok", "error 0", "error 0", PARAM(sel), BUSY, GONE }
// Differs from VSET only in the third column: none of the engine calls behind these setters
// answers false in that case, so the result stays "ok".
#define TSET(sel) \
    { "ok", "error 0", "ok", PARAM(sel), BUSY, GONE }
// The call does not reach anything that the case changes, so both exception columns are "ok" too.
#define NSET \
    { "ok", "error 0", "ok", "ok", "ok", GONE }
// The facade refuses the argument before it looks at the engine or the root, so even a missing
// engine and a gone root give the same text.
#define ALL(v) \
    { v, v, v, v, v, v }

// Lambdas without captures convert to the function pointer type Run, and expr has to name its
// object o. A bool is promoted to int by std::to_string and prints as 1 or 0. The three short
// names are removed again after the table, as T is also used for template parameters.
#define N(expr) [](ZVMENetworkingImpl& o) { return std::to_string(expr); }
#define T(expr) [](ZVMENetworkingImpl& o) { return std::string(expr); }
#define E(expr) [](ZVMENetworkingImpl& o) { return Describe(expr); }

// Keeps a missing list, "nil", apart from an empty one, "[]". While text is still the single "["
// no comma is added, so two names give "[eth-test,wl...]" with one comma between them.
std::string Names(const std::optional<std::vector<std::string>>& names) {
    if (!names) {
        return "nil";
    }
    std::string text = "[";
    for (const auto& name : *names) {
        text += (text.size() > 1 ? "," : "") + name;
    }
    return text + "]";
}

// The state row spells out its columns, since an exception gives 1 there but a missing engine or
// root gives 2, which no macro covers. The values of H323Enabled, enableRTCPMultiplexing and
// mediaEncryptionPolicy are not written by StoreSettings: 1, 1 and 11 are what the core answers
// with nothing stored. A row runs on a fresh fake in each case, so the setters here do not affect
// later rows.
const Row kRows[] = {
    // ---- state, addresses and interfaces
    // Not up when unread: shut down without an engine object or root.
    {"state", true, true, N(o.state()), {"1", "2", "1", "1", "1", "2"}, nullptr},
    {"reasonCode", true, true, N(o.reasonCode()), VGET("3", "0"), nullptr},
    {"contactURL", true, true, T(o.contactURL()), VGET("sip:alice@198.51.100.7:5070", ""), nullptr},
    {"secureContactURL", true, true, T(o.secureContactURL()),
     VGET("sips:alice@198.51.100.7:5071", ""), nullptr},
    {"networkInterfaces", false, false, T(Names(o.networkInterfaces())),
     NGET("[eth-test,wl\xEF\xBF\xBD]", "nil"), nullptr},
    {"activeInterface", true, false, T(o.activeInterface()), NGET("eth-test", ""), nullptr},
    {"ipAddressFamily", true, false, N(o.ipAddressFamily()), NGET("2", "0"), nullptr},
    {"preferredInterface", true, false, T(o.preferredInterface()), NGET("vel0", ""), nullptr},
    {"useOtherInterfacesIfPreferredNotAvailable", true, false,
     N(o.useOtherInterfacesIfPreferredNotAvailable()), NGET("1", "0"), nullptr},
    {"preferredIpAddressFamily", true, false, N(o.preferredIpAddressFamily()), NGET("2", "0"),
     nullptr},
    {"isOtherAddressFamilyAllowed", true, false, N(o.isOtherAddressFamilyAllowed()), NGET("0", "0"),
     nullptr},
    {"setPreferredInterface:useOtherInterfacesIfPreferredNotAvailable:", false, true,
     E(o.setPreferredInterface("eth-test", false)),
     TSET("setPreferredInterface:useOtherInterfacesIfPreferredNotAvailable:"), nullptr},
    {"setPreferredInterface:... empty name, no flag", false, true,
     E(o.setPreferredInterface("", std::nullopt)),
     TSET("setPreferredInterface:useOtherInterfacesIfPreferredNotAvailable:"), nullptr},
    {"setPreferredIpAddressFamily:allowUseOtherAddressFamily:", false, true,
     E(o.setPreferredIpAddressFamily(1, true)),
     TSET("setPreferredIpAddressFamily:allowUseOtherAddressFamily:"), nullptr},
    // ---- SIP listener
    {"SIPDisplayName", true, true, T(o.SIPDisplayName()), VGET("Alice \xEF\xBF\xBD", ""), nullptr},
    {"preferredSIPPort", true, true, N(o.preferredSIPPort()), VGET("5070", "0"), nullptr},
    {"SIPTransport", true, true, N(o.SIPTransport()), VGET("1", "0"), nullptr},
    // The SIP core's value in use: none while it does not run.
    {"maximumSIPRequestSizeForUDP", true, true, N(o.maximumSIPRequestSizeForUDP()), VGET("0", "0"),
     nullptr},
    {"setSIPSettings:sipPort:sipTransport:maximumSipRequestSizeForUDP:", false, true,
     E(o.setSIPSettings("Bob", 5072, 0, 1300)),
     TSET("setSIPSettings:sipPort:sipTransport:maximumSipRequestSizeForUDP:"), nullptr},
    {"setSIPSettings:... nothing given", false, true,
     E(o.setSIPSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
     TSET("setSIPSettings:sipPort:sipTransport:maximumSipRequestSizeForUDP:"), nullptr},
    {"setSIPDefaults:sipPort:sipTransport:maximumSIPRequestSizeForUDP:", false, true,
     E(o.setSIPDefaults("Bob", 5090, 2, std::nullopt)),
     TSET("setSIPDefaults:sipPort:sipTransport:maximumSIPRequestSizeForUDP:"), nullptr},
    // ---- secure SIP listener
    {"preferredSecureSIPPort", true, true, N(o.preferredSecureSIPPort()), VGET("5071", "0"),
     nullptr},
    {"secureSIPTransport", true, true, N(o.secureSIPTransport()), VGET("2", "0"), nullptr},
    {"enableBestEffortIncomingTLS", true, true, N(o.enableBestEffortIncomingTLS()), VGET("1", "0"),
     nullptr},
    {"enableBestEffortOutgoingTLS", true, true, N(o.enableBestEffortOutgoingTLS()), VGET("1", "0"),
     nullptr},
    {"setSecureSIPSettings:secureSIPTransport:enableBestEffortIncomingTLS:"
     "enableBestEffortOutgoingTLS:",
     false, true, E(o.setSecureSIPSettings(5073, 1, false, std::nullopt)),
     TSET("setSecureSIPSettings:secureSIPTransport:enableBestEffortIncomingTLS:"
          "enableBestEffortOutgoingTLS:"),
     nullptr},
    {"setSecureSIPDefaults:secureSIPTransport:enableBestEffortIncomingTLS:"
     "enableBestEffortOutgoingTLS:",
     false, true, E(o.setSecureSIPDefaults(std::nullopt, std::nullopt, false, false)),
     TSET("setSecureSIPDefaults:secureSIPTransport:enableBestEffortIncomingTLS:"
          "enableBestEffortOutgoingTLS:"),
     nullptr},
    // ---- SIP proxy
    {"SIPProxyMode", true, true, N(o.SIPProxyMode()), VGET("1", "0"), nullptr},
    {"SIPProxy", true, true, T(o.SIPProxy()), VGET("sip:proxy.example.com", ""), nullptr},
    {"alternativeSIPProxy", true, true, T(o.alternativeSIPProxy()), VGET("sip:alt.example.com", ""),
     nullptr},
    {"currentSIPProxy", true, false, T(o.currentSIPProxy()), NGET("sip:proxy.example.com", ""),
     nullptr},
    {"SIPProxyUser", true, true, T(o.SIPProxyUser()), VGET("al\xEF\xBF\xBDice", ""), nullptr},
    {"SIPProxyPassword", true, true, T(o.SIPProxyPassword()), VGET("******", ""), nullptr},
    {"SIPProxyDomainCallsOnly", true, true, N(o.SIPProxyDomainCallsOnly()), VGET("1", "0"),
     nullptr},
    {"setSIPProxy:...", false, true,
     E(o.setSIPProxy(1, "sip:p2.example.com", "", "bob", "pw", false, false)),
     TSET("setSIPProxy:sipProxy:alternativeSipProxy:sipProxyUser:sipProxyPassword:"
          "sipProxyDomainCallsOnly:savePassword:"),
     nullptr},
    {"setSIPProxy:... nothing given", false, true,
     E(o.setSIPProxy(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt)),
     TSET("setSIPProxy:sipProxy:alternativeSipProxy:sipProxyUser:sipProxyPassword:"
          "sipProxyDomainCallsOnly:savePassword:"),
     nullptr},
    // The engine's own check refuses before anything changes.
    {"setSIPProxy:... no SIP URL in mode 1",
     false,
     false,
     E(o.setSIPProxy(1, "proxy example", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt)),
     {"error -1 ZVMENetworking setSIPProxy:sipProxy:alternativeSipProxy:sipProxyUser:"
      "sipProxyPassword:sipProxyDomainCallsOnly:savePassword: [2 sipProxy 2 \"proxy example\" at "
      "0]",
      "error 0",
      "error -1 ZVMENetworking setSIPProxy:sipProxy:alternativeSipProxy:sipProxyUser:"
      "sipProxyPassword:sipProxyDomainCallsOnly:savePassword: [2 sipProxy 2 \"proxy example\" at "
      "0]",
      "error -1 ZVMENetworking setSIPProxy:sipProxy:alternativeSipProxy:sipProxyUser:"
      "sipProxyPassword:sipProxyDomainCallsOnly:savePassword: [2 sipProxy 2 \"proxy example\" at "
      "0]",
      "error -1 ZVMENetworking setSIPProxy:sipProxy:alternativeSipProxy:sipProxyUser:"
      "sipProxyPassword:sipProxyDomainCallsOnly:savePassword: [2 sipProxy 2 \"proxy example\" at "
      "0]",
      GONE},
     nullptr,
     true},
    // ---- H.323
    {"H323Enabled", true, false, N(o.H323Enabled()), NGET("1", "0"), nullptr},
    {"H323ContactURL", true, true, T(o.H323ContactURL()), VGET("h323:alice@198.51.100.7", ""),
     nullptr},
    {"H323RASPort", true, true, N(o.H323RASPort()), VGET("1819", "0"), nullptr},
    {"preferredH323Port", true, false, N(o.preferredH323Port()), NGET("1721", "0"), nullptr},
    {"preferredH323RASPort", true, false, N(o.preferredH323RASPort()), NGET("1719", "0"), nullptr},
    {"setH323Settings:preferredRASPort:", false, false, E(o.setH323Settings(1722, std::nullopt)),
     NSET, nullptr},
    {"setH323Enabled:", false, false, E(o.setH323Enabled(false)), NSET, nullptr},
    // ---- RTP and TOS
    {"RTPFirstPort", true, false, N(o.RTPFirstPort()), NGET("20000", "0"), nullptr},
    {"RTPLastPort", true, false, N(o.RTPLastPort()), NGET("20099", "0"), nullptr},
    {"maximumRTPPacketSize", true, false, N(o.maximumRTPPacketSize()), NGET("1200", "0"), nullptr},
    {"audioTOS", true, false, N(o.audioTOS()), NGET("184", "0"), nullptr},
    {"videoTOS", true, false, N(o.videoTOS()), NGET("136", "0"), nullptr},
    {"rtcpTOS", true, false, N(o.rtcpTOS()), NGET("128", "0"), nullptr},
    {"setRTP:lastRTPPort:maximumRTPPacketSize:audioTOS:videoTOS:rtcpTOS:", false, false,
     E(o.setRTP(20000, 20003, 1300, 300, 40, 48)), NSET, nullptr},
    {"setRTP:... nothing given", false, false,
     E(o.setRTP(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt)),
     NSET, nullptr},
    {"setRTPDefaults:lastRTPPort:maximumRTPPacketSize:audioTOS:videoTOS:rtcpTOS:", false, false,
     E(o.setRTPDefaults(30000, 30099, std::nullopt, std::nullopt, 34, std::nullopt)), NSET,
     nullptr},
    {"enableRTCPMultiplexing", true, false, N(o.enableRTCPMultiplexing()), NGET("1", "0"), nullptr},
    {"setEnableRTCPMultiplexing:", false, false, E(o.setEnableRTCPMultiplexing(false)), NSET,
     nullptr},
    // ---- user agent
    {"SIPUserAgent", true, true, T(o.SIPUserAgent()), VGET("Acme/2.1", ""), nullptr},
    {"setSIPUserAgent:", false, true, E(o.setSIPUserAgent("Acme/2.1 (Linux) Tool")),
     VSET("setSIPUserAgent:"), "\"Acme/2.1 (Linux) Tool\""},
    {"setSIPUserAgent: empty", false, true, E(o.setSIPUserAgent("")), VSET("setSIPUserAgent:"),
     "\"\""},
    {"setSIPUserAgent: none", false, true, E(o.setSIPUserAgent(std::nullopt)),
     VSET("setSIPUserAgent:"), "none"},
    // ---- dual video and BFCP
    {"enableTollanDualVideo", true, false, N(o.enableTollanDualVideo()), NGET("1", "0"), nullptr},
    {"favorPrimaryVideo", true, false, N(o.favorPrimaryVideo()), NGET("1", "0"), nullptr},
    {"enableBfcp", true, false, N(o.enableBfcp()), NGET("1", "0"), nullptr},
    {"setDualVideo:favorPrimaryVideo:enableBfcp:", false, false,
     E(o.setDualVideo(std::nullopt, false, std::nullopt)), NSET, nullptr},
    // ---- compatibility mode and media encryption
    {"SIPCompatibilityMode", true, true, N(o.SIPCompatibilityMode()), VGET("2", "0"), nullptr},
    {"setSIPCompatibilityMode:", false, true, E(o.setSIPCompatibilityMode(3)),
     VSET("setSIPCompatibilityMode:"), "3"},
    {"setSIPCompatibilityMode: 4", false, false, E(o.setSIPCompatibilityMode(4)),
     ALL("error -1 ZVMENetworking setSIPCompatibilityMode: [1 mode 7 4 0-3]"), nullptr},
    {"setSIPCompatibilityMode: -1", false, false, E(o.setSIPCompatibilityMode(-1)),
     ALL("error -1 ZVMENetworking setSIPCompatibilityMode: [1 mode 7 -1 0-3]"), nullptr},
    {"mediaEncryptionPolicy", true, false, N(o.mediaEncryptionPolicy()), NGET("11", "0"), nullptr},
    // Stored, then handed to the endpoint networking, which sees the case.
    {"setMediaEncryptionPolicy:", false, true, E(o.setMediaEncryptionPolicy(15)),
     TSET("setMediaEncryptionPolicy:"), "15"},
    {"setMediaEncryptionPolicy: 128", false, false, E(o.setMediaEncryptionPolicy(128)),
     ALL("error -1 ZVMENetworking setMediaEncryptionPolicy: [1 policy 6 128 0-127]"), nullptr},
    {"setMediaEncryptionPolicy: -1", false, false, E(o.setMediaEncryptionPolicy(-1)),
     ALL("error -1 ZVMENetworking setMediaEncryptionPolicy: [1 policy 6 -1 0-127]"), nullptr},
};

#undef BUSY
#undef GONE
#undef PARAM
#undef VGET
#undef NGET
#undef VSET
#undef TSET
#undef NSET
#undef ALL
#undef N
#undef T
#undef E

// A fake over a store of its own on "DefDisp", and a facade object over it.
struct NetworkingFacadeTest : facade::test::ContextTest {
    // Blocks until the work has run, so the lambdas may capture locals by reference and the caller
    // may read their results on the next line.
    void OnDefDisp(const std::function<void()>& work) { context->Dispatcher()->SyncCall(work); }

    std::shared_ptr<FakeNetworking> MakeFake(const zor::test::TempDir& dir) {
        auto store = std::make_shared<zor::base::SettingsIO>(
            zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json")));
        // Before the fake is made, so that the core finds the settings when it is constructed on
        // the store.
        StoreSettings(*store);
        std::shared_ptr<FakeNetworking> fake;
        // The core is built on the dispatcher's thread, where it is also used and released.
        OnDefDisp([&] { fake = std::make_shared<FakeNetworking>(*store); });
        // The fake was given the store by reference; the fixture's copy of the pointer keeps the
        // store alive longer than the fake.
        m_stores.push_back(store);
        return fake;
    }
    // The facade's release goes first (posted), then the test's reference.
    void Release(std::shared_ptr<ZVMENetworkingImpl>& object,
                 std::shared_ptr<FakeNetworking>& fake) {
        object.reset();
        // Waits behind the release posted by the object, so the last reference is dropped inside
        // this call and the fake's destructor, which calls into the core, runs on the dispatcher.
        // An empty fake is fine: resetting it does nothing.
        OnDefDisp([&] { fake.reset(); });
    }

    // Grows by one store for each fake made and is emptied only when the fixture goes.
    std::vector<std::shared_ptr<zor::base::SettingsIO>> m_stores;
};

// Runs the whole table: for each row and case it builds a fake and a facade object, makes the one
// call, and compares the result, the trace and debug records and what the fake saw.
TEST_F(NetworkingFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Row& row : kRows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            zor::test::TempDir dir;
            // A context for this case alone, since the last case marks its root as gone and that
            // must not reach the other cases.
            facade::test::CaseContext each(queue);
            std::shared_ptr<FakeNetworking> fake;
            if (c != NoEngine) {
                fake = MakeFake(dir);
                // Only now, after the fake is complete; the case's exceptions must not strike
                // during its construction.
                OnDefDisp([&] { fake->SetMode(static_cast<Case>(c)); });
            }
            // Built directly and not through CreateFromNetworking, which answers null for a null
            // engine. The case without an engine needs an object that holds none.
            auto object = std::make_shared<ZVMENetworkingImpl>(fake, each.context);
            if (c == RootGone) {
                // After the object was made: the case is an object that outlives its root, not one
                // made on a dead root.
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::vector<std::string> debug;
            std::string result;
            {
                // The inner block limits the capture to the one call, so records from making or
                // releasing the fake are not mixed in.
                zor::log::test::RootCapture capture("facade-networking");
                result = row.run(*object);
                facade::test::TraceAndDebugRecords(capture, "endpoint::Networking", traces, debug);
            }
            EXPECT_EQ(result, row.expected[c]);
            if (row.traced) {
                // Compares the whole list, so a second trace record fails as well as a missing
                // one.
                EXPECT_EQ(traces, std::vector<std::string>{std::string("-[ZVMENetworkingImpl ") +
                                                           row.name + "]"});
            } else {
                EXPECT_TRUE(traces.empty());
            }
            // An engine exception is logged at debug with the operation.
            const bool reached = c != NoEngine && c != RootGone;
            // Two ways to an exception: the case throws it and the row reaches the case, or the
            // engine's own check refuses the argument. The row with "proxy example" takes the
            // second way and logs in four cases, all but the missing engine and the gone root.
            const bool thrown = ((c == ParameterThrows || c == OtherThrows) && row.touches) ||
                                (row.engineChecks && reached);
            if (thrown) {
                EXPECT_EQ(debug.size(), 1u);
                // A loop and not debug[0], because the failed size check above does not stop the
                // test and the list may be empty.
                for (const std::string& record : debug) {
                    EXPECT_NE(record.find("-[ZVMENetworkingImpl "), std::string::npos) << record;
                }
            } else {
                EXPECT_EQ(debug, std::vector<std::string>{});
            }
            if (fake) {
                Calls calls;
                std::thread::id defDisp;
                OnDefDisp([&] {
                    // Copied on the dispatcher's thread, which writes the record, so no lock is
                    // needed.
                    calls = fake->calls;
                    defDisp = std::this_thread::get_id();
                });
                if (row.touches && c != RootGone) {
                    // At least one and not exactly one: a setter may pass through several of the
                    // overrides, such as a change check and then the setter itself.
                    EXPECT_GE(calls.count, 1);
                    EXPECT_EQ(calls.thread, defDisp);
                }
                if (c == RootGone) {
                    // A gone root must keep the call from the engine altogether. The zero also
                    // shows that building the fake does not count as a call.
                    EXPECT_EQ(calls.count, 0);
                }
                // In the other cases the argument may not have been recorded, as the call can be
                // stopped before that.
                if (c == Normal && row.arguments) {
                    EXPECT_EQ(calls.arguments, row.arguments);
                }
            }
            // Done inside the loop, while the case's context and the directory with the settings
            // file still exist.
            Release(object, fake);
        }
    }
}

// A fake in its normal case, which is the engine's own behaviour.
struct NetworkingValuesTest : NetworkingFacadeTest {
    // Uses the factory, unlike the table test, as there is an engine here in each test. If the
    // ASSERT fails, the test body is not run and does not meet a null object.
    void SetUp() override {
        fake = MakeFake(dir);
        object = ZVMENetworkingImpl::CreateFromNetworking(fake, context);
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        // Before the base class's teardown, because the release still needs the context's
        // dispatcher.
        Release(object, fake);
        NetworkingFacadeTest::TearDown();
    }

    // Declared before fake, so the directory is removed after it. The password test also reads the
    // settings file in it.
    zor::test::TempDir dir;
    std::shared_ptr<FakeNetworking> fake;
    std::shared_ptr<ZVMENetworkingImpl> object;
};

// Reads both ends through the facade as "20000-20099", so one comparison shows that neither end
// changed alone.
std::string Range(const ZVMENetworkingImpl& o) {
    return std::to_string(o.RTPFirstPort()) + "-" + std::to_string(o.RTPLastPort());
}

TEST_F(NetworkingValuesTest, PortRangesAreTakenOnlyWhole) {
    // The rows mark the limits. 20000-20002 is three ports and refused, 20000-20003 is four and
    // taken. 65532-65535 is four as well but ends too high, while 65531-65534 passes. Two zeros
    // clear the range, but one zero beside a real port is refused. With only one end given the
    // call succeeds and the range stays as it was.
    const struct {
        std::optional<std::int64_t> first, last;
        const char* result;
        const char* range;  // after the call, from 20000-20099
    } rows[] = {
        {20000, 20002, "error 0", "20000-20099"},
        {20000, 20003, "ok", "20000-20003"},
        {0, 30000, "error 0", "20000-20099"},
        {30000, 0, "error 0", "20000-20099"},
        {0, 0, "ok", "0-0"},
        {65532, 65535, "error 0", "20000-20099"},
        {65531, 65534, "ok", "65531-65534"},
        {-1, 20003, "error 0", "20000-20099"},
        {20010, std::nullopt, "ok", "20000-20099"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Text(std::optional<long>(row.first)) + "/" +
                     Text(std::optional<long>(row.last)));
        // The row before may have left another range, such as 0-0 or 65531-65534, so the range is
        // cleared and set to 20000-20099 again.
        ASSERT_EQ(
            Describe(object->setRTP(0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
            "ok");
        ASSERT_EQ(Describe(object->setRTP(20000, 20099, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt)),
                  "ok");
        // The packet size of 1300 goes along with each range, to show whether a refusal stops the
        // whole call or only the ports.
        EXPECT_EQ(Describe(object->setRTP(row.first, row.last, 1300, std::nullopt, std::nullopt,
                                          std::nullopt)),
                  row.result);
        EXPECT_EQ(Range(*object), row.range);
        // A refused range stores nothing else either.
        EXPECT_EQ(object->maximumRTPPacketSize(), std::string(row.result) == "ok" ? 1300 : 1200);
        // Puts back 1200 for the next row. After 20000-20003 was taken the size is 1300, and the
        // refused 0/30000 that follows expects to find 1200.
        ASSERT_EQ(Describe(object->setRTP(std::nullopt, std::nullopt, 1200, std::nullopt,
                                          std::nullopt, std::nullopt)),
                  "ok");
    }
}

TEST_F(NetworkingValuesTest, TosValuesKeepTheirLowByte) {
    // Only the low eight bits are kept: 300 - 256 = 44 and 302 - 256 = 46. A given 0 is a value
    // and replaces the stored 128, unlike a missing one. The ports are not given and stay.
    EXPECT_EQ(Describe(object->setRTP(std::nullopt, std::nullopt, std::nullopt, 300, 256 + 46, 0)),
              "ok");
    EXPECT_EQ(object->audioTOS(), 44);
    EXPECT_EQ(object->videoTOS(), 46);
    EXPECT_EQ(object->rtcpTOS(), 0);
    EXPECT_EQ(Range(*object), "20000-20099");
}

TEST_F(NetworkingValuesTest, TheProxyCheckRefusesBeforeAnythingChanges) {
    const std::string selector =
        "setSIPProxy:sipProxy:alternativeSipProxy:sipProxyUser:sipProxyPassword:"
        "sipProxyDomainCallsOnly:savePassword:";
    // The first proxy and the user are valid, but the space in the alternative is not; it is the
    // eighth character of "sip:bad host", so the error says 7, counted from 0. Parameter 3 is
    // counted from 1, with the mode first.
    EXPECT_EQ(
        Describe(object->setSIPProxy(1, "sip:ok.example.com", "sip:bad host", "bob", std::nullopt,
                                     std::nullopt, std::nullopt)),
        "error -1 ZVMENetworking " + selector + " [3 alternativeSipProxy 2 \"sip:bad host\" at 7]");
    // The valid values of the refused call were not stored either, so the check covers all
    // arguments before the first one is written.
    EXPECT_EQ(object->SIPProxy(), "sip:proxy.example.com");
    EXPECT_EQ(object->SIPProxyUser(), "al\xEF\xBF\xBDice");
    // An empty alternative is no proxy; another mode takes any text.
    EXPECT_EQ(Describe(object->setSIPProxy(1, "sip:ok.example.com", "", std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt)),
              "ok");
    EXPECT_EQ(object->SIPProxy(), "sip:ok.example.com");
    EXPECT_EQ(object->alternativeSIPProxy(), "");
    // The same kind of text is refused in mode 1, so the check depends on the mode given in the
    // call.
    EXPECT_EQ(Describe(object->setSIPProxy(0, "not a url", std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt)),
              "ok");
    EXPECT_EQ(object->SIPProxyMode(), 0);
    // In mode 0 no proxy is in use, although a proxy text was just accepted.
    EXPECT_EQ(object->currentSIPProxy(), "");
}

// The password never leaves the engine: only whether one is held; kept in
// memory alone unless it is to be saved.
TEST_F(NetworkingValuesTest, TheProxyPasswordIsOnlyMasked) {
    // Reads the whole file anew at each call, so it shows what has reached the disk at that
    // moment.
    const auto stored = [this] {
        std::ifstream in(dir.Path("settings.json"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Taken before the first call, so that the messages of all the calls below are searched.
    zor::log::test::RootCapture capture("facade-networking-password");
    EXPECT_EQ(object->SIPProxyPassword(), "******");
    EXPECT_EQ(Describe(object->setSIPProxy(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           "n3w-pa55", std::nullopt, false)),
              "ok");
    // Still six asterisks although the new password has eight characters: the mask does not give
    // away the length.
    EXPECT_EQ(object->SIPProxyPassword(), "******");
    EXPECT_EQ(stored().find("n3w-pa55"), std::string::npos);
    // An empty password clears the one held, whereas a missing argument would leave it. The getter
    // then answers empty text and no mask.
    EXPECT_EQ(Describe(object->setSIPProxy(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           "", std::nullopt, false)),
              "ok");
    EXPECT_EQ(object->SIPProxyPassword(), "");
    for (const std::string& message : capture.Messages()) {
        // Both the new password and the one set by the fake are searched for, so logging the old
        // value on a change would fail too.
        EXPECT_EQ(message.find("n3w-pa55"), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
}

TEST_F(NetworkingValuesTest, SettingsReadBackAtOnceAndNothingGivenChangesNothing) {
    // A missing argument means "leave as it is", not "reset": only the port and the transport are
    // given here.
    EXPECT_EQ(Describe(object->setSIPSettings(std::nullopt, 5080, 2, std::nullopt)), "ok");
    EXPECT_EQ(object->preferredSIPPort(), 5080);
    EXPECT_EQ(object->SIPTransport(), 2);
    // Incoming TLS is turned off by a given false. Outgoing TLS is missing from the call and keeps
    // the stored true.
    EXPECT_EQ(Describe(object->setSecureSIPSettings(5081, std::nullopt, false, std::nullopt)),
              "ok");
    EXPECT_EQ(object->preferredSecureSIPPort(), 5081);
    EXPECT_FALSE(object->enableBestEffortIncomingTLS());
    EXPECT_TRUE(object->enableBestEffortOutgoingTLS());
    // Only the favour flag changes.
    EXPECT_EQ(Describe(object->setDualVideo(std::nullopt, false, std::nullopt)), "ok");
    EXPECT_TRUE(object->enableTollanDualVideo());
    EXPECT_FALSE(object->favorPrimaryVideo());
    EXPECT_TRUE(object->enableBfcp());
    EXPECT_EQ(Describe(object->setEnableRTCPMultiplexing(false)), "ok");
    EXPECT_FALSE(object->enableRTCPMultiplexing());
    // The getter answers the text as the application gave it, with the comment in brackets.
    EXPECT_EQ(Describe(object->setSIPUserAgent("Acme/2.1 (Linux) Tool")), "ok");
    EXPECT_EQ(object->SIPUserAgent(), "Acme/2.1 (Linux) Tool");
    EXPECT_EQ(Describe(object->setH323Settings(1722, 1718)), "ok");
    EXPECT_EQ(object->preferredH323Port(), 1722);
    EXPECT_EQ(object->preferredH323RASPort(), 1718);

    // Taken after the changes above, so the calls with nothing given must keep changed values such
    // as 5080 as well as stored ones.
    const std::string before = std::to_string(object->preferredSIPPort()) + " " +
                               std::to_string(object->preferredSecureSIPPort()) + " " +
                               object->SIPProxy() + " " + object->preferredInterface() + " " +
                               Range(*object);
    // A call with nothing given succeeds and is no error, here and in the calls that follow.
    EXPECT_EQ(
        Describe(object->setSIPSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
        "ok");
    EXPECT_EQ(Describe(object->setSecureSIPSettings(std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt)),
              "ok");
    EXPECT_EQ(Describe(object->setSIPProxy(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt)),
              "ok");
    EXPECT_EQ(Describe(object->setPreferredInterface(std::nullopt, std::nullopt)), "ok");
    EXPECT_EQ(Describe(object->setPreferredIpAddressFamily(std::nullopt, std::nullopt)), "ok");
    EXPECT_EQ(Describe(object->setRTP(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt)),
              "ok");
    EXPECT_EQ(std::to_string(object->preferredSIPPort()) + " " +
                  std::to_string(object->preferredSecureSIPPort()) + " " + object->SIPProxy() +
                  " " + object->preferredInterface() + " " + Range(*object),
              before);
}

// While the un-registration runs, the listener, proxy and compatibility-mode
// getters answer the change; the store and the core take it once the un-registration is done.
TEST_F(NetworkingValuesTest, PendingChangesReadBackWhileTheUnRegistrationRuns) {
    // From here on the fake accepts un-registrations and holds them, so the changes below stay
    // pending until the test ends them.
    OnDefDisp([&] { fake->Endpoint().registered = true; });
    EXPECT_EQ(Describe(object->setSIPSettings(std::nullopt, 5090, 2, std::nullopt)), "ok");
    EXPECT_EQ(Describe(object->setSIPProxy(std::nullopt, "sip:next.example.com", std::nullopt,
                                           "carol", std::nullopt, false, std::nullopt)),
              "ok");
    // The third change that needs an un-registration; each of the three setters launches one of
    // its own.
    EXPECT_EQ(Describe(object->setSIPCompatibilityMode(1)), "ok");
    // All but the last value are settings, which answer a pending change at once. currentSIPProxy
    // is the proxy in use, so it must lag behind.
    const auto read = [this] {
        return std::to_string(object->SIPCompatibilityMode()) + " " +
               std::to_string(object->preferredSIPPort()) + " " +
               std::to_string(object->SIPTransport()) + " " + object->SIPProxy() + " " +
               object->SIPProxyUser() + " " + std::to_string(object->SIPProxyDomainCallsOnly()) +
               " " + object->currentSIPProxy();
    };
    // Reads the core's settings directly, past the facade, and on the dispatcher's thread, to see
    // whether a change has really been stored.
    const auto stored = [this] {
        std::string text;
        OnDefDisp([&] {
            const NetworkingSettings& s = fake->GetSettings();
            text = std::to_string(s.GetPreferredSIPPort()) + " " + s.GetSIPProxy();
        });
        return text;
    };
    // The getters already give mode 1, port 5090, transport 2 and the next proxy with user carol,
    // while the proxy in use is the old one and the store still has port 5070.
    EXPECT_EQ(read(), "1 5090 2 sip:next.example.com carol 0 sip:proxy.example.com");
    EXPECT_EQ(stored(), "5070 sip:proxy.example.com");
    std::size_t running = 0;
    OnDefDisp([&] {
        // Counted on the dispatcher before the subscribers are told, so the number is that of the
        // three pending changes.
        running = fake->Endpoint().unRegistrations.size();
        for (auto* subscriber : fake->Endpoint().unRegistrations) {
            // This is what the engine would be told at the end of a real un-registration; it lets
            // the core take the pending change.
            subscriber->OnUnRegistrationFinished();
        }
    });
    EXPECT_EQ(running, 3u);
    // The settings read the same as before, so the application sees no jump; only the proxy in use
    // and the store have moved on.
    EXPECT_EQ(read(), "1 5090 2 sip:next.example.com carol 0 sip:next.example.com");
    EXPECT_EQ(stored(), "5090 sip:next.example.com");
}

TEST_F(NetworkingValuesTest, SipDefaultsCountOnlyWhereNothingIsStored) {
    // The stored port wins: nothing changes.
    EXPECT_EQ(Describe(object->setSIPDefaults(std::nullopt, 5090, std::nullopt, std::nullopt)),
              "ok");
    EXPECT_EQ(object->preferredSIPPort(), 5070);
    // Without stored values the defaults apply.
    zor::test::TempDir bare;
    // Built by hand because MakeFake would fill the store with the settings that this part must do
    // without.
    auto store = std::make_shared<zor::base::SettingsIO>(
        zor::base::SettingsIO::CreateFileSettingsIO(bare.Path("settings.json")));
    std::shared_ptr<FakeNetworking> plain;
    OnDefDisp([&] { plain = std::make_shared<FakeNetworking>(*store); });
    auto fresh = ZVMENetworkingImpl::CreateFromNetworking(plain, context);
    EXPECT_EQ(Describe(fresh->setSIPDefaults("Carol", 5090, std::nullopt, std::nullopt)), "ok");
    EXPECT_EQ(fresh->preferredSIPPort(), 5090);
    // The explicit release destroys the core on the dispatcher's thread while the local store and
    // its directory still exist; at the end of the scope they would go as well.
    Release(fresh, plain);
}

TEST_F(NetworkingValuesTest, CompatibilityModesAndTheirChecks) {
    EXPECT_EQ(object->SIPCompatibilityMode(), 2);
    // Setting the mode that is already in force is accepted.
    EXPECT_EQ(Describe(object->setSIPCompatibilityMode(2)), "ok");
    EXPECT_EQ(Describe(object->setSIPCompatibilityMode(3)), "ok");
    EXPECT_EQ(object->SIPCompatibilityMode(), 3);
    // To the Lync mode after the (here empty) un-registration.
    EXPECT_EQ(Describe(object->setSIPCompatibilityMode(1)), "ok");
    // Read back at once: the fake is not registered, so its launch answered false and nothing had
    // to be waited for.
    EXPECT_EQ(object->SIPCompatibilityMode(), 1);
    EXPECT_EQ(Describe(object->setSIPCompatibilityMode(4)),
              "error -1 ZVMENetworking setSIPCompatibilityMode: [1 mode 7 4 0-3]");
    // The refused 4 left the mode of the last accepted call in place.
    EXPECT_EQ(object->SIPCompatibilityMode(), 1);
}

// Every policy of 0-127 is taken; those that leave the media unprotected
// are logged once at warning.
TEST_F(NetworkingValuesTest, EncryptionPoliciesAndTheirWarnings) {
    // In these rows the first warning goes with values whose two lowest bits are clear (0, 8 and
    // 16), the second with values that contain 16 (16, 19 and 127). 16 meets both conditions and
    // gives one record with both texts joined. 128 is out of range and gives an error but no
    // warning.
    const struct {
        std::int32_t policy;
        const char* result;
        // The rows build on each other: the refused 128 expects 127, the policy set by the row
        // before it. Moving a row can change what its neighbour must expect.
        std::int32_t after;
        const char* warning;  // null: none
    } rows[] = {
        {11, "ok", 11, nullptr},
        {3, "ok", 3, nullptr},
        {1, "ok", 1, nullptr},
        {0, "ok", 0, "policy 0: SRTP neither offered nor answered"},
        {8, "ok", 8, "policy 8: SRTP neither offered nor answered"},
        {19, "ok", 19, "policy 19: SRTP keys may be sent without TLS"},
        {16, "ok", 16,
         "policy 16: SRTP neither offered nor answered: SRTP keys may be sent without TLS"},
        {127, "ok", 127, "policy 127: SRTP keys may be sent without TLS"},
        {128, "error -1 ZVMENetworking setMediaEncryptionPolicy: [1 policy 6 128 0-127]", 127,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.policy);
        std::vector<std::string> warnings;
        {
            // The block ends the capture before the getter below is called, so only the setter's
            // records are looked at.
            zor::log::test::RootCapture capture("facade-networking-policy");
            EXPECT_EQ(Describe(object->setMediaEncryptionPolicy(row.policy)), row.result);
            for (const auto& event : capture.Events()) {
                if (event->GetPriority() == zor::log::Priority::Warn) {
                    // Built from pointer and length, so the text does not need a terminating zero.
                    warnings.emplace_back(event->data(), event->size());
                }
            }
        }
        if (row.warning) {
            // Comparing the whole list also makes sure that the warning comes once and not twice.
            EXPECT_EQ(warnings,
                      std::vector<std::string>{
                          std::string("-[ZVMENetworkingImpl setMediaEncryptionPolicy:]: ") +
                          row.warning});
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        EXPECT_EQ(object->mediaEncryptionPolicy(), row.after);
    }
}

TEST_F(NetworkingValuesTest, IdentityAndFactory) {
    // The factory makes no object around a missing engine, so its callers have to expect null.
    EXPECT_EQ(ZVMENetworkingImpl::CreateFromNetworking(nullptr, context), nullptr);
    // The cast picks the base that the facade knows the engine by. With several bases, the address
    // of the whole object may be another one and would not have to match.
    EXPECT_TRUE(object->isImplementedBy(static_cast<endpoint::Networking*>(fake.get())));
    EXPECT_FALSE(object->isImplementedBy(nullptr));
    // Only the start is compared, because the pointer that follows differs from run to run.
    EXPECT_EQ(object->description().rfind("Class: ZVMENetworkingImpl, Superclass: ZVMEObject, "
                                          "Implementor: name=endpoint::Networking, ptr=",
                                          0),
              0u);
    ASSERT_NE(object->Errors(), nullptr);
    EXPECT_EQ(object->Errors()->InterfaceName(), "ZVMENetworking");
    // Spelled out here, so that a change of the interface's identity is noticed by a failing test.
    EXPECT_EQ(object->Errors()->InterfaceID(), "2FD69D94-CA3C-4181-9B1F-4AE48B0EB191");
}

}  // namespace
