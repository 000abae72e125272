#pragma once

// The endpoint's networking configuration in the settings store: interface
// and address family, SIP ports and transports, the SIP proxy, RTP ports,
// sizes and TOS bytes, the media encryption policy, H.323 ports and feature
// switches. Every getter reads the store afresh and falls back to the key's
// default when the key is missing, of another type or out of range; every
// setter writes the value as given and returns whether the store took it.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "endpoint/SecureSettingsIO.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/net/ip_address_family.h"

namespace zor::base::json {
class Object;
}
namespace zor::log {
class Category;
}

// Plain SIP listeners.
enum KDSIPTransport : std::uint32_t {
    KDSIPT_UdpAndTcp = 0,
    KDSIPT_TcpOnly = 1,
    KDSIPT_UdpOnly = 2,
    KDSIPT_None = 3,
};

// Secure SIP listener: none, or one of the SIP core's two TLS modes.
enum KDSIPSecureTransport : std::uint32_t {
    KDSIPST_None = 0,
    KDSIPST_Mode1 = 1,
    KDSIPST_Mode2 = 2,
};

enum KDSIPProxyMode : std::int32_t {
    KDPM_NoProxy = 0,
    KDPM_ConfiguredProxy = 1,  // "SipProxy"
    KDPM_DiscoveredProxy = 2,  // found by the registration
};

// A set of flags; the stored integer is their sum.
enum KDMediaEncryptionPolicy : std::uint32_t {
    KDMEP_None = 0,
    ENABLE_SRTP_OFFERS = 1,
    ENABLE_SRTP_ANSWERS = 2,
    REJECT_NON_SRTP_OFFERS = 4,
    RETRY_WITHOUT_SRTP = 8,
    SRTP_WITHOUT_TLS = 16,
    USE_MS_BEST_EFFORT_SRTP = 32,
    ENABLE_SRTP_OFFERS_IN_200_RESPONSES = 64,
    KDMEP_All = 127,
    KDMEP_Default = ENABLE_SRTP_OFFERS | ENABLE_SRTP_ANSWERS | RETRY_WITHOUT_SRTP,
};

// Key names under the "Networking" subkey.
extern const char* const NW_SUBKEY;
extern const char* const NW_PREFERRED_INTERFACE;
extern const char* const NW_ALLOW_USE_OTHER_INTERFACES;
extern const char* const NW_PREFERRED_IP_ADDRESS_FAMILY;
extern const char* const NW_ALLOW_USE_OTHER_ADDRESS_FAMILY;
extern const char* const NW_SIP_USER_AGENT;
extern const char* const NW_SIP_PORT;
extern const char* const NW_SECURE_SIP_PORT;
extern const char* const NW_SIP_DISPLAY_NAME;
extern const char* const NW_SIP_TRANSPORT;
extern const char* const NW_SECURE_SIP_TRANSPORT;
extern const char* const NW_ENABLE_BEST_EFFORT_INCOMING_TLS;
extern const char* const NW_ENABLE_BEST_EFFORT_OUTGOING_TLS;
extern const char* const NW_MAX_SIP_REQUEST_SIZE_FOR_UDP;
extern const char* const NW_SIP_PROXY_MODE;
extern const char* const NW_SIP_PROXY;
extern const char* const NW_ALTERNATIVE_SIP_PROXY;
extern const char* const NW_SIP_PROXY_USER;
extern const char* const NW_SIP_PROXY_PASSWORD;
extern const char* const NW_SAVE_SIP_PROXY_PASSWORD;
extern const char* const NW_SIP_PROXY_DOMAIN_CALLS_ONLY;
extern const char* const NW_UDP_FIRST_PORT;
extern const char* const NW_UDP_LAST_PORT;
extern const char* const NW_TCP_FIRST_PORT;
extern const char* const NW_TCP_LAST_PORT;
extern const char* const NW_RTP_PACKET_SIZE;
extern const char* const NW_AUDIO_TOS;
extern const char* const NW_VIDEO_TOS;
extern const char* const NW_RTCP_TOS;
extern const char* const NW_TLS_CERTIFICATE;
extern const char* const NW_TLS_PRIVATE_KEY;
extern const char* const NW_ENABLE_TOLLAN_DUAL_VIDEO;
extern const char* const NW_FAVOR_PRIMARY_VIDEO;
extern const char* const NW_ENABLE_BFCP;
extern const char* const NW_SIP_COMPATIBILITY_MODE;
extern const char* const NW_USE_SIPS_SECURE_URL;
extern const char* const NW_CONTENT_LABELS;
extern const char* const NW_MEDIA_ENCRYPTION_POLICY;
extern const char* const NW_ENABLE_BEST_EFFORT_SRTP;
extern const char* const NW_RTP_SSRC_CHANGING_POLICY;
extern const char* const NW_ENABLE_RTCP_MULTIPLEXING;
extern const char* const NW_ENABLE_ART;
extern const char* const NW_DEFAULT_DNS;
extern const char* const NW_FALLBACK_DNS;
extern const char* const NW_NETWORKING_PREFERRED_H323_PORT;
extern const char* const NW_NETWORKING_PREFERRED_RAS_PORT;
extern const char* const NW_H323_NETWORKING_ENABLED;
extern const char* const NW_ENABLE_TLS_BY_IP;
extern const char* const NW_TLS_ALTERNATIVE_HOST;
extern const char* const NW_BFCP_RFC8855_NUMBERING;

extern const char* const NW_CONTENT_LABEL_DELIMETER;
extern const char* const NW_DEFAULT_CONTENT_LABEL;

class NetworkingSettings {
public:
    // First RTP port, last RTP port, maximum RTP packet size, audio TOS,
    // video TOS, RTCP TOS.
    using RTPDefaults = std::tuple<std::optional<long>, std::optional<long>, std::optional<long>,
                                   std::optional<long>, std::optional<long>, std::optional<long>>;
    // Display name, SIP port, SIP transport, maximum SIP request size for UDP.
    using SipDefaults = std::tuple<std::optional<std::string>, std::optional<long>,
                                   std::optional<long>, std::optional<long>>;
    // Secure SIP port, secure SIP transport, best-effort incoming TLS,
    // best-effort outgoing TLS.
    using SecureSipDefaults = std::tuple<std::optional<long>, std::optional<long>,
                                         std::optional<bool>, std::optional<bool>>;

    static constexpr std::int64_t DEFAULT_MAX_SIP_REQUEST_SIZE_FOR_UDP = 1300;
    static constexpr std::int64_t DEFAULT_RTP_PACKET_SIZE = 1400;
    static constexpr std::uint32_t DEFAULT_H323_PORT = 1720;

    // `store` is the endpoint's "Networking" subkey; `saveProxyPassword` the
    // initial save flag of the proxy password.
    NetworkingSettings(const zor::base::SettingsIO& store, bool saveProxyPassword);
    virtual ~NetworkingSettings();

    NetworkingSettings(const NetworkingSettings&) = default;
    NetworkingSettings& operator=(const NetworkingSettings&) = delete;

    std::string GetPreferredInterface() const;
    bool SetPreferredInterface(const std::string& value);
    bool GetAllowUseOtherInterfaces() const;
    bool SetAllowUseOtherInterfaces(bool value);
    zor::net::ip_address_family get_preferred_ip_address_family() const;
    bool set_preferred_ip_address_family(zor::net::ip_address_family value);
    bool get_use_other_address_family_if_preferred_not_available() const;
    bool set_allow_use_other_address_family(bool value);
    std::string GetSIPUserAgent() const;
    bool SetSipUserAgent(const std::string& value);

    std::uint32_t GetPreferredSIPPort() const;
    bool SetSipPort(std::uint32_t value);
    std::uint32_t GetPreferredSecureSIPPort() const;
    bool SetSecureSipPort(std::uint32_t value);
    std::string GetSIPDisplayName() const;
    bool SetSipDisplayName(const std::string& value);
    // A KDSIPTransport.
    std::uint32_t GetSIPTransport() const;
    bool SetSipTransport(std::uint32_t value);
    // A KDSIPSecureTransport.
    std::uint32_t GetSecureSIPTransport() const;
    bool SetSecureSipTransport(std::uint32_t value);
    bool GetEnableBestEffortIncomingTLS() const;
    bool SetEnableBestEffortIncomingTLS(bool value);
    bool GetEnableBestEffortOutgoingTLS() const;
    bool SetEnableBestEffortOutgoingTLS(bool value);
    std::int64_t GetMaximumSIPRequestSizeForUDP() const;
    bool SetMaximumSipRequestSizeForUDP(std::int64_t value);

    KDSIPProxyMode GetSIPProxyMode() const;
    bool SetSipProxyMode(KDSIPProxyMode value);
    std::string GetSIPProxy() const;
    bool SetSipProxy(const std::string& value);
    std::string GetAlternativeSIPProxy() const;
    bool SetAlternativeSipProxy(const std::string& value);
    std::string GetSIPProxyUser() const;
    bool SetSipProxyUser(const std::string& value);
    // With the save flag: the decrypted stored password (empty when missing
    // or unreadable); without: the copy held in memory.
    std::string GetSIPProxyPassword() const;
    // Sets the save flag. Saved: stored protected. Not saved: held in memory
    // and any stored password removed; true then.
    bool SetSipProxyPassword(const std::string& password, bool save);
    bool GetSaveSipProxyPassword() const { return m_saveProxyPassword; }
    bool GetSIPProxyDomainCallsOnly() const;
    bool SetSipProxyDomainCallsOnly(bool value);

    std::uint32_t GetUdpFirstPort() const;
    std::uint32_t GetRTPFirstPort() const { return GetUdpFirstPort(); }
    bool SetUdpFirstPort(std::uint32_t value);
    std::uint32_t GetUdpLastPort() const;
    std::uint32_t GetRTPLastPort() const { return GetUdpLastPort(); }
    bool SetUdpLastPort(std::uint32_t value);
    std::uint32_t GetTcpFirstPort() const;
    bool SetTcpFirstPort(std::uint32_t value);
    std::uint32_t GetTcpLastPort() const;
    bool SetTcpLastPort(std::uint32_t value);
    std::int64_t GetMaximumRTPPacketSize() const;
    bool SetRtpPacketSize(std::int64_t value);
    std::uint8_t GetAudioTOS() const;
    bool SetAudioTOS(std::uint8_t value);
    std::uint8_t GetVideoTOS() const;
    bool SetVideoTOS(std::uint8_t value);
    std::uint8_t GetRtcpTOS() const;
    bool SetRtcpTOS(std::uint8_t value);

    // PEM texts of the engine's own TLS certificate and its private key; the
    // key is stored protected and never logged.
    std::string GetTlsCertificate() const;
    bool SetTlsCertificate(const std::string& value);
    std::string GetTlsPrivateKey() const;
    bool SetTlsPrivateKey(const std::string& value);

    bool GetEnableTollanDualVideo() const;
    bool SetEnableTollanDualVideo(bool value);
    bool GetFavorPrimaryVideo() const;
    bool SetFavorPrimaryVideo(bool value);
    bool GetEnableBfcp() const;
    bool SetEnableBfcp(bool value);
    KDSIPCompatibilityMode GetSIPCompatibilityMode() const;
    bool SetSIPCompatibilityMode(KDSIPCompatibilityMode value);
    bool GetUseSipsSecureUrl() const;
    // "ContentLabels" split at ","; no empty items.
    std::vector<std::string> GetContentLabels() const;

    KDMediaEncryptionPolicy GetMediaEncryptionPolicy() const;
    bool SetMediaEncryptionPolicy(KDMediaEncryptionPolicy value);
    // "<invalid>" for 0, else the names of the set flags joined by " | ".
    static std::string nameof_media_encryption_policy(KDMediaEncryptionPolicy policy);
    bool IsBestEffortSRTPExist() const;

    zor::medialib::SSRCChangingPolicy GetRTPSSRCChangingPolicy() const;
    bool SetRTPSSRCChangingPolicy(zor::medialib::SSRCChangingPolicy value);
    bool GetEnableRTCPMultiplexing() const;
    bool SetEnableRTCPMultiplexing(bool value);
    bool is_art_enabled() const;
    bool enable_art(bool value);
    bool is_dynamic_bandwidth_adaptation_enabled() const { return true; }
    bool enable_dynamic_bandwidth_adaptation(bool value) { return value; }

    std::string get_default_dns_addresses() const;
    bool set_default_dns_addresses(const std::string& value);
    std::string get_fallback_dns_addresses() const;

    std::uint32_t GetPreferredH323Port() const;
    bool SetPreferredH323Port(std::uint32_t value);
    std::uint32_t GetPreferredRASPort() const;
    bool SetPreferredRASPort(std::uint32_t value);
    bool GetH323Enabled() const;
    bool SetH323Enabled(bool value);

    // A TLS peer reached by IP address may be accepted on a wildcard
    // certificate. Off by default.
    bool is_tls_by_ip_enabled() const;
    bool enable_tls_by_ip(bool value);
    // A second host for which a peer certificate is accepted (hosted Lync
    // domain); empty by default, which disables it.
    std::string GetTlsAlternativeHost() const;
    bool SetTlsAlternativeHost(const std::string& value);
    // BFCP primitives 15-17 numbered as RFC 8855. Off by default.
    bool GetBfcpRfc8855Numbering() const;
    bool SetBfcpRfc8855Numbering(bool value);

    bool IsMaxRtpPacketSizeExist() const;
    bool IsAudioTOSExist() const;
    bool IsVideoTOSExist() const;
    bool IsRtcpTOSExist() const;
    bool IsSipDisplayNameExist() const;
    bool IsSipPortExist() const;
    bool IsSipTransportExist() const;
    bool IsMaxRequestSizeExist() const;
    bool IsSecureSipPortExist() const;
    bool IsSecureSipTransportExist() const;
    bool IsBestEffortIncomingTLSExist() const;
    bool IsBestEffortOutgoingTLSExist() const;
    // Clears each flag whose key is stored; leaves the others as given.
    void IsSecureSipSettingsDefined(bool& port, bool& transport, bool& incomingTLS,
                                    bool& outgoingTLS) const;

    // Application defaults, kept in memory only; each replaces its set.
    void SetRTPDefaults(const RTPDefaults& defaults);
    void SetSipDefaults(const SipDefaults& defaults);
    void SetSecureSipDefaults(const SecureSipDefaults& defaults);
    const RTPDefaults& GetRTPDefaults() const { return m_rtpDefaults; }
    const SipDefaults& GetSipDefaults() const { return m_sipDefaults; }
    const SecureSipDefaults& GetSecureSipDefaults() const { return m_secureSipDefaults; }

    // Puts the values that differ from their defaults into `settings`. No
    // password is ever put.
    void GetSettings(zor::base::json::Object& settings) const;

    endpoint::SecureSettingsIO& GetStore() { return m_store; }
    const endpoint::SecureSettingsIO& GetStore() const { return m_store; }

private:
    bool WriteInt(const char* key, long value, const char* setter, bool errorLevel = false);
    bool WriteBool(const char* key, bool value, const char* setter, bool errorLevel = false);
    bool WriteText(const char* key, const std::string& value, const char* setter);
    void LogFailure(const char* setter, long error, bool errorLevel);

    std::uint8_t ReadTOS(const char* key, std::size_t defaultIndex) const;
    std::uint8_t EffectiveTOSDefault(std::size_t defaultIndex) const;

    endpoint::SecureSettingsIO m_store;
    zor::log::Category& m_log;
    RTPDefaults m_rtpDefaults;
    SipDefaults m_sipDefaults;
    SecureSipDefaults m_secureSipDefaults;
    bool m_saveProxyPassword;
    std::string m_unsavedProxyPassword;
};
