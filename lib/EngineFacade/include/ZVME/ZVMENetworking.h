#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The flags of mediaEncryptionPolicy (KDMediaEncryptionPolicy).
inline constexpr std::int32_t ZVMEMediaEncryptionEnableSrtpOffers = 1;
inline constexpr std::int32_t ZVMEMediaEncryptionEnableSrtpAnswers = 2;
inline constexpr std::int32_t ZVMEMediaEncryptionRejectNonSrtpOffers = 4;
inline constexpr std::int32_t ZVMEMediaEncryptionRetryWithoutSrtp = 8;
inline constexpr std::int32_t ZVMEMediaEncryptionSrtpWithoutTls = 16;
inline constexpr std::int32_t ZVMEMediaEncryptionUseMsBestEffortSrtp = 32;
inline constexpr std::int32_t ZVMEMediaEncryptionSrtpOffersIn200Responses = 64;

// The endpoint's networking settings: interfaces, SIP, proxies, media
// transport. Getters answer 0, false or "" (networkInterfaces nullopt) once
// the engine object is gone; setters the code-0 error then, and the code-0
// error also when the engine refuses. In the settings setters a nullopt
// argument is "not given" and keeps that setting; in the defaults setters it
// removes that default.
class ZVMENetworking : public virtual ZVMEObject {
public:
    // ---- state, addresses and interfaces
    // KDNetworkingState: 0 up (an address is selected, the SIP listeners
    // run), 1 down (not yet started, resetting or failed: see reasonCode()),
    // 2 shut down (the engine has terminated, or its root is gone).
    virtual std::int32_t state() const = 0;
    // KDNetworkingReasonCode of the last change.
    virtual std::int32_t reasonCode() const = 0;
    virtual std::string contactURL() const = 0;
    virtual std::string secureContactURL() const = 0;
    // The names of the interfaces the engine knows, in its order.
    virtual std::optional<std::vector<std::string>> networkInterfaces() const = 0;
    virtual std::string activeInterface() const = 0;
    // 1 IPv4, 2 IPv6, 0 while no address is in use.
    virtual std::int32_t ipAddressFamily() const = 0;
    virtual std::string preferredInterface() const = 0;
    virtual bool useOtherInterfacesIfPreferredNotAvailable() const = 0;
    virtual std::int32_t preferredIpAddressFamily() const = 0;
    virtual bool isOtherAddressFamilyAllowed() const = 0;
    virtual ZVMEErrorPtr setPreferredInterface(
        std::optional<std::string> name,
        std::optional<bool> useOtherInterfacesIfPreferredNotAvailable) = 0;
    virtual ZVMEErrorPtr setPreferredIpAddressFamily(
        std::optional<std::int64_t> family, std::optional<bool> allowUseOtherAddressFamily) = 0;

    // ---- SIP listener (changes of port, transport or size wait for the
    // SIP un-registration; the getters answer the new value at once)
    virtual std::string SIPDisplayName() const = 0;
    virtual std::int64_t preferredSIPPort() const = 0;
    // KDSIPTransport, the plain SIP listeners: 0 UDP and TCP (the default),
    // 1 TCP only (contact URLs carry ";transport=tcp"), 2 UDP only, 3 none
    // (no plain listener, no plain contact URL). setSIPSettings and
    // setSIPDefaults take the same values; others are refused (code -1).
    virtual std::int32_t SIPTransport() const = 0;
    virtual std::int64_t maximumSIPRequestSizeForUDP() const = 0;
    virtual ZVMEErrorPtr setSIPSettings(
        std::optional<std::string> displayName, std::optional<std::int64_t> sipPort,
        std::optional<std::int64_t> sipTransport,
        std::optional<std::int64_t> maximumSipRequestSizeForUDP) = 0;
    virtual ZVMEErrorPtr setSIPDefaults(
        std::optional<std::string> displayName, std::optional<std::int64_t> sipPort,
        std::optional<std::int64_t> sipTransport,
        std::optional<std::int64_t> maximumSIPRequestSizeForUDP) = 0;

    // ---- secure SIP listener
    virtual std::int64_t preferredSecureSIPPort() const = 0;
    // KDSIPSecureTransport, the TLS listener: 0 none (no TLS at all,
    // neither listening nor outgoing), 1 and 2 TLS (the SIP core's two TLS
    // modes; either one listens and connects over TLS).
    virtual std::int32_t secureSIPTransport() const = 0;
    virtual bool enableBestEffortIncomingTLS() const = 0;
    virtual bool enableBestEffortOutgoingTLS() const = 0;
    virtual ZVMEErrorPtr setSecureSIPSettings(std::optional<std::int64_t> securePort,
                                              std::optional<std::int64_t> secureSIPTransport,
                                              std::optional<bool> enableBestEffortIncomingTLS,
                                              std::optional<bool> enableBestEffortOutgoingTLS) = 0;
    virtual ZVMEErrorPtr setSecureSIPDefaults(std::optional<std::int64_t> securePort,
                                              std::optional<std::int64_t> secureSIPTransport,
                                              std::optional<bool> enableBestEffortIncomingTLS,
                                              std::optional<bool> enableBestEffortOutgoingTLS) = 0;

    // ---- SIP proxy
    // KDSIPProxyMode: 0 none, 1 the configured proxy, 2 automatic.
    virtual std::int32_t SIPProxyMode() const = 0;
    virtual std::string SIPProxy() const = 0;
    virtual std::string alternativeSIPProxy() const = 0;
    // The proxy in use now.
    virtual std::string currentSIPProxy() const = 0;
    virtual std::string SIPProxyUser() const = 0;
    // "******" while a password is held, else "": never the password (the
    // application keeps its own copy and passes nullopt to keep it).
    virtual std::string SIPProxyPassword() const = 0;
    virtual bool SIPProxyDomainCallsOnly() const = 0;
    // In mode 1 a proxy (and a non-empty alternative proxy) must be a SIP
    // URL: else the code -1 error with that argument's entry, nothing changed.
    // The password is stored protected only with savePassword true.
    virtual ZVMEErrorPtr setSIPProxy(std::optional<std::int64_t> mode,
                                     std::optional<std::string> sipProxy,
                                     std::optional<std::string> alternativeSipProxy,
                                     std::optional<std::string> sipProxyUser,
                                     std::optional<std::string> sipProxyPassword,
                                     std::optional<bool> sipProxyDomainCallsOnly,
                                     std::optional<bool> savePassword) = 0;

    // ---- H.323
    virtual bool H323Enabled() const = 0;
    // "" and 0 while the H.323 side does not run.
    virtual std::string H323ContactURL() const = 0;
    virtual std::int64_t H323RASPort() const = 0;
    virtual std::int64_t preferredH323Port() const = 0;
    virtual std::int64_t preferredH323RASPort() const = 0;
    virtual ZVMEErrorPtr setH323Settings(std::optional<std::int64_t> preferredPort,
                                         std::optional<std::int64_t> preferredRASPort) = 0;
    virtual ZVMEErrorPtr setH323Enabled(bool enabled) = 0;

    // ---- RTP and TOS
    virtual std::int64_t RTPFirstPort() const = 0;
    virtual std::int64_t RTPLastPort() const = 0;
    virtual std::int64_t maximumRTPPacketSize() const = 0;
    virtual std::uint8_t audioTOS() const = 0;
    virtual std::uint8_t videoTOS() const = 0;
    virtual std::uint8_t rtcpTOS() const = 0;
    // The port range changes only with both ports given; refused (code 0,
    // nothing stored) when the last port is below first + 3, the first above
    // 65531, the last above 65534, or only one of them is 0 (0 and 0: no
    // range). TOS values keep their low 8 bits.
    virtual ZVMEErrorPtr setRTP(std::optional<std::int64_t> firstRTPPort,
                                std::optional<std::int64_t> lastRTPPort,
                                std::optional<std::int64_t> maximumRTPPacketSize,
                                std::optional<std::int64_t> audioTOS,
                                std::optional<std::int64_t> videoTOS,
                                std::optional<std::int64_t> rtcpTOS) = 0;
    virtual ZVMEErrorPtr setRTPDefaults(std::optional<std::int64_t> firstRTPPort,
                                        std::optional<std::int64_t> lastRTPPort,
                                        std::optional<std::int64_t> maximumRTPPacketSize,
                                        std::optional<std::int64_t> audioTOS,
                                        std::optional<std::int64_t> videoTOS,
                                        std::optional<std::int64_t> rtcpTOS) = 0;
    virtual bool enableRTCPMultiplexing() const = 0;
    virtual ZVMEErrorPtr setEnableRTCPMultiplexing(bool enable) = 0;

    // ---- user agent
    virtual std::string SIPUserAgent() const = 0;
    // Stored as given (nullopt as ""); on the wire each product or
    // product/version token, comments "(...)" left out.
    virtual ZVMEErrorPtr setSIPUserAgent(std::optional<std::string> userAgent) = 0;

    // ---- dual video and BFCP
    virtual bool enableTollanDualVideo() const = 0;
    virtual bool favorPrimaryVideo() const = 0;
    virtual bool enableBfcp() const = 0;
    virtual ZVMEErrorPtr setDualVideo(std::optional<bool> enableTollanDualVideo,
                                      std::optional<bool> favorPrimaryVideo,
                                      std::optional<bool> enableBfcp) = 0;

    // ---- compatibility mode and media encryption
    // KDSIPCompatibilityMode: 0 standard, 1 Lync server, 2 presentation
    // only, 3 view only.
    virtual std::int32_t SIPCompatibilityMode() const = 0;
    // A mode outside 0-3: the code -1 error. A switch to or from 1 waits for
    // the SIP un-registration.
    virtual ZVMEErrorPtr setSIPCompatibilityMode(std::int32_t mode) = 0;
    // The ZVMEMediaEncryption flags.
    virtual std::int32_t mediaEncryptionPolicy() const = 0;
    // A policy outside 0-127: the code -1 error. One without SRTP offers and
    // answers, or with SRTP without TLS, is taken and logged at warning.
    virtual ZVMEErrorPtr setMediaEncryptionPolicy(std::int32_t policy) = 0;
};
