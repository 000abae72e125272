#pragma once

// The endpoint's networking core: the persisted networking settings, the
// choice of interface and local address, the SIP core with its UDP, TCP and
// TLS listeners, the networking state, and the endpoint networkings told of
// its changes. Runs on the endpoint's dispatcher; the address and interface
// queries of endpoint::Networking and NetworkingGetTcpPortRange may be asked
// from any thread.

#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "endpoint/NetworkingSettings.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/net/NetworkInterfaceInfo.h"
#include "zor/net/inet_address.h"
#include "zor/net/ip_address_family.h"
#include "zor/sip/IEndpointNetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/SipCoreEventHandler.h"
#include "zor/sip/SipValues.h"

namespace zor::base::json {
class Object;
}
namespace zor::log {
class Category;
}
namespace zor::net {
class CertificateAcceptor;
class CertificateProvider;
}  // namespace zor::net
namespace zor::sip {
class IUnRegistrationEventSubscriber;
}

enum KDNetworkingState : std::int32_t {
    KDNS_Up = 0,
    KDNS_Down = 1,
    // The engine has shut the networking down (terminated).
    KDNS_ShutDown = 2,
};

enum KDNetworkingReasonCode : std::int32_t {
    KDNRC_Success = 0,
    KDNRC_Resetting = 1,
    KDNRC_InvalidSettings = 2,
    KDNRC_NotInitialized = 3,
    KDNRC_NetworkUnavailable = 4,
    KDNRC_InterfaceNotFound = 5,
    KDNRC_SipPortInUse = 6,
    KDNRC_SecureSipPortInUse = 7,
    KDNRC_SipListenerFailed = 8,
    KDNRC_InvalidPortRange = 9,
    KDNRC_H323InitializationFailed = 15,
};

namespace endpoint {

// One endpoint's SIP networking as the networking core drives it.
class IEndpointNetworking : public zor::sip::IEndpointNetworking {
public:
    virtual void OnNetworkingState(KDNetworkingState oldState, KDNetworkingState newState,
                                   KDNetworkingReasonCode reason) = 0;
    // The listeners are up: start SIP with this contact user.
    virtual bool initializeSIP(const std::string& contactUser) = 0;
    virtual void terminateSIP() = 0;
    // The user part of the contact URLs this endpoint networking uses.
    virtual std::string getContactUser() const = 0;
    virtual std::string getContactUrl() const = 0;
    virtual std::string getSecureContactUrl() const = 0;
    // The local SIP URL; empty where the endpoint networking has none.
    virtual std::string getSipUrl() const { return {}; }
    virtual bool setSipDisplayName(const std::string& displayName) = 0;
    virtual void setMediaEncryptionPolicy(KDMediaEncryptionPolicy policy) = 0;
    // A call or another activity that a network reset would cut.
    virtual bool hasNetworkActivities() const { return false; }
    // The registration's start (2 s), un-registration and proxy cache; none
    // where there is no registration.
    virtual void LaunchStartTimer() {}
    // False when no un-registration is launched (no registration): the
    // subscriber then hears nothing.
    virtual bool LaunchUnRegistration(zor::sip::IUnRegistrationEventSubscriber* /*subscriber*/) {
        return false;
    }
    virtual void ResetProxyCache() {}
    virtual KDMediaEncryptionPolicy getMediaEncryptionPolicy() const { return KDMEP_Default; }
};

// An H.323 endpoint's networking; nothing implements it here.
class IH323EndpointNetworking {
public:
    virtual ~IH323EndpointNetworking() = default;
    virtual bool initialize() = 0;
    virtual void terminate() = 0;
    virtual std::string getContactUrl() const = 0;
    virtual std::uint32_t getRasPort() const = 0;
};

}  // namespace endpoint

namespace endpoint {
class NetworkResetTimer;
class NetworkTerminationTimer;
}  // namespace endpoint

class NetworkingCore : public SipCoreEventHandler, public zor::sip::INetworkingCore {
public:
    enum class ResetType : int { Network = 0, SIP = 1 };

    // Change requests: an absent element leaves that setting as it is.
    // Display name, SIP port, SIP transport, maximum SIP request size for UDP.
    using SipSettings = NetworkingSettings::SipDefaults;
    // Secure SIP port, secure transport, best-effort incoming and outgoing TLS.
    using SecureSipSettings = NetworkingSettings::SecureSipDefaults;
    // Mode, proxy, alternative proxy, user, password, domain calls only,
    // remember password.
    using SipProxySettings =
        std::tuple<std::optional<long>, std::optional<std::string>, std::optional<std::string>,
                   std::optional<std::string>, std::optional<std::string>, std::optional<bool>,
                   std::optional<bool>>;
    // Interface name or address, allow other interfaces.
    using PreferredInterfaceSettings = std::tuple<std::optional<std::string>, std::optional<bool>>;
    // Family, use the other family.
    using PreferredAddressFamilySettings =
        std::tuple<std::optional<zor::net::ip_address_family>, std::optional<bool>>;
    // Draws the reset delay's r in 0..2147483647.
    using ResetDraw = std::function<std::uint32_t()>;

    // Standard and presentation-only modes differ only in the product name.
    static constexpr std::int32_t compat_mode_requires_reset = KDCM_LyncServer;

    using CompatibilityModeSignal = boost::signals2::signal_type<
        void(KDSIPCompatibilityMode),
        boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;

    // Enable dual video, favor primary video, enable BFCP.
    using DualVideo = std::tuple<std::optional<bool>, std::optional<bool>, std::optional<bool>>;
    // First port, last port, maximum RTP packet size, audio, video, RTCP TOS.
    using RTPSettings = std::tuple<std::optional<long>, std::optional<long>, std::optional<long>,
                                   std::optional<long>, std::optional<long>, std::optional<long>>;

    // `store` is the endpoint's store; the settings live in its "Networking"
    // subkey.
    NetworkingCore(zor::base::SettingsIO& store,
                   std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                   std::shared_ptr<zor::net::CertificateProvider> certificateProvider);
    ~NetworkingCore() override;
    NetworkingCore(const NetworkingCore&) = delete;
    NetworkingCore& operator=(const NetworkingCore&) = delete;

    // ---- SIP core owner, termination and resets
    void OnSipFatalNetworkError() override;
    virtual void terminate(bool immediate);
    virtual void shutdown() = 0;
    // Marks the core down, then arms a network reset.
    void Reset();
    // Marks the core down, then arms a SIP reset.
    void ResetSIP();
    // Arms a reset of that type, replacing a pending one.
    void Reset(ResetType type);
    // Discards the pending reset, running a started one first when asked.
    void StopAndDeleteResetTimer(bool runPending);
    // A fresh delay of 2000-5000 ms.
    unsigned GetResetInterval();
    // Replaces the random source of the reset delays (tests).
    void SetResetDraw(ResetDraw draw) { m_resetDraw = std::move(draw); }
    virtual void doResetNetwork();
    virtual void doResetSIP();
    // The type of the armed reset that has not run yet.
    std::optional<ResetType> GetPendingReset() const;
    // Delay of the armed reset, 0 when none is armed.
    unsigned GetPendingResetDelay() const;
    void ClearAll(bool forgetEndpointNetworkings);

    // ---- change decisions
    virtual void GetSipSettingsChanging(const SipSettings& t, bool& displayName, bool& port,
                                        bool& transport, bool& size) const;
    // Port, transport or size; a display name alone is told through the output.
    virtual bool IsSipSettingsChanging(const SipSettings& t, bool& displayName) const;
    virtual void GetSecureSipSettingsChanging(const SecureSipSettings& t, bool& port,
                                              bool& transport, bool& incomingTLS,
                                              bool& outgoingTLS) const;
    virtual bool IsSecureSipSettingsChanging(const SecureSipSettings& t) const;
    virtual void GetSipProxySettingsChanging(const SipProxySettings& t, bool& mode, bool& proxy,
                                             bool& alternativeProxy, bool& user, bool& password,
                                             bool& domainCallsOnly) const;
    virtual bool IsSipProxySettingsChanging(const SipProxySettings& t) const;
    virtual void GetPreferredInterfaceChanging(const PreferredInterfaceSettings& t, bool& name,
                                               bool& allowOther) const;
    virtual bool IsPreferredInterfaceChanging(const PreferredInterfaceSettings& t) const;
    virtual void get_preferred_ip_address_family_changing(const PreferredAddressFamilySettings& t,
                                                          bool& family, bool& useOther) const;
    virtual bool is_preferred_ip_address_family_changing(
        const PreferredAddressFamilySettings& t) const;
    virtual void GetSipDefaultsChanging(const SipSettings& t, bool& displayName, bool& port,
                                        bool& transport, bool& size) const;
    virtual bool IsSipDefaultsChanging(const SipSettings& t) const;
    virtual void GetSecureSipDefaultsChanging(const SecureSipSettings& t, bool& port,
                                              bool& transport, bool& incomingTLS,
                                              bool& outgoingTLS) const;
    virtual bool IsSecureSipDefaultsChanging(const SecureSipSettings& t) const;

    // ---- changes: stored first, made effective by a reset
    bool SetSIPSettings(const SipSettings& t);
    bool SetSecureSIPSettings(const SecureSipSettings& t);
    bool SetSIPProxy(const SipProxySettings& t);
    bool SetPreferredInterface(const PreferredInterfaceSettings& t);
    bool set_preferred_ip_address_family(const PreferredAddressFamilySettings& t);
    bool SetSIPDefaults(const SipSettings& t);
    bool SetSecureSIPDefaults(const SecureSipSettings& t);
    bool SetSipTransports(KDSIPTransport transport, KDSIPSecureTransport secureTransport);

    // ---- single values: stored, no reset, no event
    bool setSipPort(std::uint32_t port);
    bool setSecureSipPort(std::uint32_t port);
    bool setSipTransport(std::uint32_t transport);
    bool setSecureSipTransport(std::uint32_t transport);
    bool setEnableBestEffortIncomingTLS(bool on);
    bool setEnableBestEffortOutgoingTLS(bool on);
    bool setMaxSipRequestSizeForUDP(std::int64_t size);
    bool setSipProxyMode(KDSIPProxyMode mode);
    bool setSipProxy(const std::string& proxy);
    bool setAlternativeSipProxy(const std::string& proxy);
    bool setSipProxyUser(const std::string& user);
    bool setSipProxyPassword(const std::string& password, bool remember);
    bool setSipProxyDomainCallsOnly(bool on);
    bool setSipUserAgent(const std::string& userAgent);
    bool setPreferredInterface(const std::string& text);
    bool setAllowUseOtherInterfaces(bool on);

    // ---- registration
    void AddEndpointNetworking(endpoint::IEndpointNetworking* networking);
    void RemoveEndpointNetworking(endpoint::IEndpointNetworking* networking);
    void AddH323EndpointNetworking(endpoint::IH323EndpointNetworking* networking);
    void RemoveH323EndpointNetworking(endpoint::IH323EndpointNetworking* networking);

    // ---- initialisation and state
    bool initialize(bool delay);
    bool LoadSettings();
    void UpdateState(KDNetworkingState state, KDNetworkingReasonCode reason, bool force);
    int GetState() const override { return m_state; }
    int GetReasonCode() const override { return m_reason; }

    // ---- addresses and interfaces
    virtual KDNetworkingReasonCode GetIP();
    virtual zor::net::inet_address discover_ip_address();
    virtual int get_current_network_interfaces(zor::net::NetworkInterfaceList& list,
                                               zor::net::ip_address_family family);
    zor::net::inet_address GetIPAddress() const { return m_selectedAddress; }
    // The selected address is a loopback one: no other interface was up.
    bool IsLoopbackOnly() const override;
    // These three may be asked from any thread.
    virtual zor::net::inet_address get_IPv4_address() const;
    virtual zor::net::inet_address get_IPv6_address() const;
    virtual zor::net::NetworkInterfaceList GetNetworkInterfaces() const;
    // 0 while no address is selected, 1 IPv4, 2 IPv6.
    int GetIpAddressFamily() const;
    zor::net::inet_address select_preferred_addr_any() const;
    bool GetUseOtherInterfacesIfPreferredNotAvailable() const { return m_allowOtherInterfaces; }
    std::vector<std::string> GetNetworkInterfaceNames() const;
    void GetNetworkInterfaces(std::vector<std::string>& names) const;
    std::shared_ptr<zor::net::NetworkInterfaceInfo> GetPreferredInterface(const std::string& text);
    std::shared_ptr<zor::net::NetworkInterfaceInfo> GetPreferredInterfaceByName(
        const std::string& name) const;
    std::shared_ptr<zor::net::NetworkInterfaceInfo> GetPreferredInterfaceByAddress(
        const zor::net::inet_address& address);
    bool SetPreferredInterface(const std::string& text);
    bool SetPreferredInterfaceByName(const std::string& name);
    bool SetPreferredInterfaceByAddress(const zor::net::inet_address& address);
    bool SetInterface(const zor::net::NetworkInterfaceInfo& info);
    void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) const;
    const std::string& GetInterfaceName() const { return m_interfaceName; }
    // The stored preferred interface (a name or an address).
    const std::string& GetPreferredInterfaceName() const { return m_preferredInterface; }
    // The preferred family and whether the other one may be used.
    zor::net::ip_address_family GetPreferredIpAddressFamily() const;
    bool GetUseOtherAddressFamily() const;
    // The netmask of the selected interface's IPv4 address; the any address
    // before one is selected. Safe from any thread.
    zor::net::inet_address GetIPv4Netmask() const;

    // ---- proxy and identity
    int GetSIPProxyMode() const override { return m_proxyMode; }
    std::string GetSIPProxy() const override { return m_proxy; }
    std::string GetAlternativeSIPProxy() const override { return m_alternativeProxy; }
    std::string GetSIPProxyUser() const override { return m_proxyUser; }
    std::string GetSIPProxyPassword() const override { return m_proxyPassword; }
    virtual bool GetSIPProxyDomainCallsOnly() const { return m_domainCallsOnly; }
    std::string GetCurrentSIPProxy() const override { return m_currentProxy; }
    SipTransportType GetSIPProxyTransport() const { return m_proxyTransport; }
    void SetCurrentSIPProxy(const std::string& proxy) override { m_currentProxy = proxy; }
    void SetSipProxyTransport(const SipTransportType& transport) override {
        m_proxyTransport = transport;
    }
    std::string GetSIPDisplayName() const;
    std::string GetContactURL() const;
    std::string GetSecureContactURL() const;
    std::string GetSipURL() const;
    std::string GetH323ContactURL() const;
    std::uint32_t GetH323RASPort() const;

    // ---- settings pass-throughs
    std::string get_default_dns_addresses() const { return m_settings.get_default_dns_addresses(); }
    std::string get_fallback_dns_addresses() const {
        return m_settings.get_fallback_dns_addresses();
    }
    std::vector<std::string> GetContentLabels() const { return m_settings.GetContentLabels(); }
    KDMediaEncryptionPolicy GetMediaEncryptionPolicy() const {
        return m_settings.GetMediaEncryptionPolicy();
    }
    bool is_dynamic_bandwidth_adaptation_enabled() const {
        return m_settings.is_dynamic_bandwidth_adaptation_enabled();
    }
    bool enable_dynamic_bandwidth_adaptation(bool on) {
        return m_settings.enable_dynamic_bandwidth_adaptation(on);
    }
    bool is_art_enabled() const { return m_settings.is_art_enabled(); }
    bool enable_art(bool on) { return m_settings.enable_art(on); }
    bool is_tls_by_ip_enabled() const { return m_settings.is_tls_by_ip_enabled(); }
    bool enable_tls_by_ip(bool on) { return m_settings.enable_tls_by_ip(on); }
    bool GetH323Enabled() const { return m_settings.GetH323Enabled(); }
    std::uint32_t GetPreferredH323Port() const { return m_settings.GetPreferredH323Port(); }
    std::uint32_t GetPreferredH323RASPort() const { return m_settings.GetPreferredRASPort(); }
    bool GetUseSipsSecureUrl() const { return m_useSipsUrl; }
    bool GetEnableTollanDualVideo() const { return m_enableDualVideo; }
    bool GetFavorPrimaryVideo() const { return m_favorPrimaryVideo; }
    bool GetEnableBfcp() const { return m_enableBfcp; }
    int GetSIPCompatibilityMode() const override { return m_compatibilityMode; }
    virtual bool SetSIPCompatibilityMode(KDSIPCompatibilityMode mode);

    // ---- SIP start and listeners
    KDNetworkingReasonCode InitializeSIP();
    KDNetworkingReasonCode CreateSipListener();
    std::uint32_t GetSIPPort() const { return m_sipPort; }
    std::uint32_t GetSecureSIPPort() const { return m_secureSipPort; }
    virtual std::uint32_t GetPreferredSIPPort() const;
    virtual std::uint32_t GetPreferredSecureSIPPort() const;
    virtual std::uint32_t GetSIPTransport() const;
    virtual std::uint32_t GetSecureSIPTransport() const;
    virtual bool GetEnableBestEffortIncomingTLS() const;
    bool GetEnableBestEffortOutgoingTLS() const override;
    virtual std::uint32_t GetMaximumSIPRequestSizeForUDP() const;
    void ApplySipTransport(KDSIPTransport transport);
    void ApplyTLSSipTransport(KDSIPSecureTransport mode);

    // ---- user agent
    static std::string user_agent_by(KDSIPCompatibilityMode mode);
    bool applySIPUserAgent(const std::optional<std::string>& userAgent);
    void AddSipProduct(const std::string& token);
    bool SetSIPUserAgent(const std::optional<std::string>& userAgent) override;
    std::string GetSIPUserAgent() const override { return m_userAgent; }

    // ---- RTP and media
    void GetUdpPortRange(std::uint32_t& first, std::uint32_t& last) const;
    void GetTcpPortRange(std::uint32_t& first, std::uint32_t& last) const;
    bool SetUdpPortRange(std::uint32_t first, std::uint32_t last);
    bool SetTcpPortRange(std::uint32_t first, std::uint32_t last);
    bool SetRTPPortRange(std::uint32_t first, std::uint32_t last);
    bool portRangeCheck(std::uint32_t first, std::uint32_t last) const;
    bool SetPortRange(const zor::base::json::Object& ranges);
    bool SetRTP(const zor::base::json::Object& rtp);
    virtual bool SetRTP(const RTPSettings& rtp);
    virtual bool SetRTPDefaults(const NetworkingSettings::RTPDefaults& defaults);
    std::uint32_t GetRTPFirstPort() const { return m_settings.GetRTPFirstPort(); }
    std::uint32_t GetRTPLastPort() const { return m_settings.GetRTPLastPort(); }
    std::uint32_t GetUdpFirstPort() const { return m_settings.GetUdpFirstPort(); }
    std::uint32_t GetUdpLastPort() const { return m_settings.GetUdpLastPort(); }
    std::uint32_t GetTcpFirstPort() const { return m_settings.GetTcpFirstPort(); }
    std::uint32_t GetTcpLastPort() const { return m_settings.GetTcpLastPort(); }
    std::int64_t GetMaximumRTPPacketSize() const { return m_settings.GetMaximumRTPPacketSize(); }
    std::uint8_t GetAudioTOS() const { return m_settings.GetAudioTOS(); }
    std::uint8_t GetVideoTOS() const { return m_settings.GetVideoTOS(); }
    std::uint8_t GetRtcpTOS() const { return m_settings.GetRtcpTOS(); }
    bool GetEnableRTCPMultiplexing() const { return m_settings.GetEnableRTCPMultiplexing(); }
    bool SetEnableRTCPMultiplexing(bool on) { return m_settings.SetEnableRTCPMultiplexing(on); }
    bool SetRTPSSRCChangingPolicy(zor::medialib::SSRCChangingPolicy policy);
    zor::medialib::SSRCChangingPolicy GetRTPSSRCChangingPolicy() const {
        return m_settings.GetRTPSSRCChangingPolicy();
    }
    virtual bool SetDualVideo(const DualVideo& flags);
    bool SetMediaEncryptionPolicy(KDMediaEncryptionPolicy policy);

    // ---- H.323
    KDNetworkingReasonCode InitializeH323();
    void TerminateH323();
    bool SetH323Settings(std::optional<std::uint32_t> callPort,
                         std::optional<std::uint32_t> rasPort);
    bool SetH323Enabled(bool enabled);
    bool SetH323EnabledDefault();

    NetworkingSettings& GetSettings() { return m_settings; }
    const NetworkingSettings& GetSettings() const { return m_settings; }

    // Written by the endpoint networking at its construction; handed to the
    // SIP core with the listeners.
    bool relaxed_dialog_matching = false;
    // Copied from the interface record; the provisioning subscription reads
    // it for the local subnet.
    zor::net::inet_address m_ipv4Netmask = zor::net::inet_address::v4_any(0);
    CompatibilityModeSignal sip_compatibility_mode_changed;

protected:
    // The address of the preferred family among the two, or the other one
    // where that is allowed; IPv6 none when neither is taken.
    zor::net::inet_address select_address(const zor::net::inet_address& v4,
                                          const zor::net::inet_address& v6) const;
    static bool select_interface_specified_addresses(const zor::net::NetworkInterfaceInfo& info,
                                                     zor::net::inet_address& v4,
                                                     zor::net::inet_address& v6);
    // Deletes the SIP core unless calls hold it; a shutdown deletes it always.
    void TerminateSIP(bool shutdown = false);
    // Saves the DNS lookup service's state into the networking settings.
    void SaveDnsState();
    void ReportState(KDNetworkingState oldState, KDNetworkingState newState,
                     KDNetworkingReasonCode reason);
    const std::vector<endpoint::IEndpointNetworking*>& EndpointNetworkings() const {
        return m_endpointNetworkings;
    }
    // Refreshes the cached interface list.
    void RefreshInterfaces();

    zor::log::Category& m_log;
    zor::base::SequenceGuard m_sequence;

private:
    bool StorePortRange(bool udp, std::uint32_t first, std::uint32_t last);
    bool TryChannels(std::uint32_t port, std::uint32_t securePort,
                     const zor::net::inet_address& any);
    bool StoreTos(const char* what, long value, std::uint8_t (NetworkingSettings::*get)() const,
                  bool (NetworkingSettings::*set)(std::uint8_t));

    // Guards what the any-thread queries read: the interfaces, the two
    // addresses and the family choice. Written on the dispatcher only.
    mutable std::mutex m_published;
    zor::net::NetworkInterfaceList m_interfaces;
    KDNetworkingState m_state = KDNS_Down;
    KDNetworkingReasonCode m_reason = KDNRC_NotInitialized;
    std::string m_preferredInterface;
    bool m_allowOtherInterfaces = false;
    std::string m_userAgent;
    bool m_useSipsUrl = false;
    KDSIPProxyMode m_proxyMode = KDPM_NoProxy;
    std::string m_proxy;
    std::string m_alternativeProxy;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    bool m_domainCallsOnly = false;
    SipTransportType m_proxyTransport;
    std::string m_currentProxy;
    bool m_enableDualVideo = true;
    bool m_favorPrimaryVideo = false;
    bool m_enableBfcp = true;
    KDSIPCompatibilityMode m_compatibilityMode = KDCM_Standard;
    NetworkingSettings m_settings;
    std::uint32_t m_sipPort = 0;
    std::uint32_t m_secureSipPort = 0;
    zor::net::ip_address_family m_preferredFamily = zor::net::ip_address_family::ipv4;
    bool m_useOtherFamily = false;
    zor::net::inet_address m_selectedAddress = zor::net::inet_address::v4_none;
    zor::net::inet_address m_ipv4Address = zor::net::inet_address::v4_none;
    zor::net::inet_address m_ipv6Address = zor::net::inet_address::v6_none;
    std::string m_interfaceName;
    std::shared_ptr<zor::net::CertificateAcceptor> m_certificateAcceptor;
    std::shared_ptr<zor::net::CertificateProvider> m_certificateProvider;
    std::vector<endpoint::IEndpointNetworking*> m_endpointNetworkings;
    std::vector<endpoint::IH323EndpointNetworking*> m_h323EndpointNetworkings;
    friend class endpoint::NetworkResetTimer;
    friend class endpoint::NetworkTerminationTimer;
    void RunReset(endpoint::NetworkResetTimer& timer);
    // Arms `type` after `delay` ms, re-arming the timer in place while its
    // own reset runs.
    void ArmReset(ResetType type, unsigned delay);
    void DiscardResetTimer(bool runPending);
    // After a failed reset: again after a doubling delay, at most 60 s.
    void RetryReset(ResetType type);
    void OnTerminationTimer();
    void MarkDown(const char* what);
    // Inside a reset: a newer one has been armed meanwhile.
    bool ResetSuperseded() const;

    std::unique_ptr<endpoint::NetworkResetTimer> m_resetTimer;
    std::unique_ptr<endpoint::NetworkTerminationTimer> m_terminationTimer;
    ResetDraw m_resetDraw;
    unsigned m_pendingResetDelay = 0;
    // Arming count; a reset that sees it move knows a newer one follows.
    std::uint64_t m_resetGeneration = 0;
    // Failed resets in a row.
    unsigned m_resetFailures = 0;
    bool m_inResetExpiry = false;
    std::uint64_t m_runningGeneration = 0;
    bool m_inTermination = false;
    // Set by ClearAll(true), the shutdown; a new start clears it.
    bool m_shutDown = false;
    // Last member: posted resets are dropped once the core goes.
    zor::base::SafetyFlag m_safety;
};

// The TCP RTP port range of the process's networking; 49152-65535 while there
// is none. Safe from any thread.
void NetworkingGetTcpPortRange(std::uint32_t& first, std::uint32_t& last);
