/*
 * Gives the application one flat view of the engine's networking: interfaces, SIP, secure SIP,
 * proxy, H.323, RTP and dual video. Reads answer plain values without an error, while setters
 * answer a ZVMEErrorPtr. Related settings travel together in one setter, mostly as optionals, so a
 * caller names just the ones it means. Some reported values stand beside a preferred one, as
 * activeInterface does beside preferredInterface, and there the setter takes the preferred one.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMENetworking.h"

namespace endpoint {
// A declaration is enough for the shared_ptr parameters below; a source file that calls into the
// engine object needs the full type.
class Networking;
}

// The networking facade over the process's networking object (the engine's
// endpoint::NetworkingImpl, reached as the endpoint's endpoint::Networking).
// An engine object of another kind answers every operation as failed.
class ZVMENetworkingImpl final : public ZVMENetworking,
                                 public facade::FacadeObject<endpoint::Networking> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMENetworkingImpl> CreateFromNetworking(
        std::shared_ptr<endpoint::Networking> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMENetworkingImpl(std::shared_ptr<endpoint::Networking> engine,
                       std::shared_ptr<const facade::FacadeContext> context);

    // Hands out shared ownership: the caller's copy keeps the engine object alive even after this
    // facade is gone.
    std::shared_ptr<endpoint::Networking> impl() const { return Impl(); }

    std::int32_t state() const override;
    std::int32_t reasonCode() const override;
    std::string contactURL() const override;
    std::string secureContactURL() const override;
    // No value and an empty vector are two different answers, so check has_value() before walking
    // the list.
    std::optional<std::vector<std::string>> networkInterfaces() const override;
    std::string activeInterface() const override;
    std::int32_t ipAddressFamily() const override;
    std::string preferredInterface() const override;
    bool useOtherInterfacesIfPreferredNotAvailable() const override;
    std::int32_t preferredIpAddressFamily() const override;
    bool isOtherAddressFamilyAllowed() const override;
    // An omitted flag is not the same as false: ("eth0", std::nullopt) names an interface and says
    // nothing about falling back to others.
    ZVMEErrorPtr setPreferredInterface(
        std::optional<std::string> name,
        std::optional<bool> useOtherInterfacesIfPreferredNotAvailable) override;
    // The family arrives in 64 bits while preferredIpAddressFamily answers 32, so the range has to
    // be checked before narrowing: 4294967298 cut to 32 bits would read as 2.
    ZVMEErrorPtr setPreferredIpAddressFamily(
        std::optional<std::int64_t> family,
        std::optional<bool> allowUseOtherAddressFamily) override;

    std::string SIPDisplayName() const override;
    std::int64_t preferredSIPPort() const override;
    std::int32_t SIPTransport() const override;
    std::int64_t maximumSIPRequestSizeForUDP() const override;
    // Port, transport and request size are three neighbours of one type, so swapped arguments
    // still compile; keep the order here, in the interface and in the definition the same.
    ZVMEErrorPtr setSIPSettings(std::optional<std::string> displayName,
                                std::optional<std::int64_t> sipPort,
                                std::optional<std::int64_t> sipTransport,
                                std::optional<std::int64_t> maximumSipRequestSizeForUDP) override;
    // Has the same parameter types as setSIPSettings, so a call to the wrong one of the two
    // compiles without complaint.
    ZVMEErrorPtr setSIPDefaults(std::optional<std::string> displayName,
                                std::optional<std::int64_t> sipPort,
                                std::optional<std::int64_t> sipTransport,
                                std::optional<std::int64_t> maximumSIPRequestSizeForUDP) override;

    std::int64_t preferredSecureSIPPort() const override;
    std::int32_t secureSIPTransport() const override;
    bool enableBestEffortIncomingTLS() const override;
    bool enableBestEffortOutgoingTLS() const override;
    // Two parameters share their names with getters of this class. In a body that keeps these
    // names, the bare name means the argument, and the stored value needs
    // this->enableBestEffortIncomingTLS().
    ZVMEErrorPtr setSecureSIPSettings(std::optional<std::int64_t> securePort,
                                      std::optional<std::int64_t> secureSIPTransport,
                                      std::optional<bool> enableBestEffortIncomingTLS,
                                      std::optional<bool> enableBestEffortOutgoingTLS) override;
    ZVMEErrorPtr setSecureSIPDefaults(std::optional<std::int64_t> securePort,
                                      std::optional<std::int64_t> secureSIPTransport,
                                      std::optional<bool> enableBestEffortIncomingTLS,
                                      std::optional<bool> enableBestEffortOutgoingTLS) override;

    std::int32_t SIPProxyMode() const override;
    std::string SIPProxy() const override;
    std::string alternativeSIPProxy() const override;
    // Read-only: setSIPProxy takes a main and an alternative proxy but has no argument for the
    // current one.
    std::string currentSIPProxy() const override;
    std::string SIPProxyUser() const override;
    std::string SIPProxyPassword() const override;
    bool SIPProxyDomainCallsOnly() const override;
    // Four optional strings in a row make the order easy to mix up. savePassword is separate from
    // the password itself, and no getter here reports it, so a caller can't read that choice back.
    ZVMEErrorPtr setSIPProxy(std::optional<std::int64_t> mode, std::optional<std::string> sipProxy,
                             std::optional<std::string> alternativeSipProxy,
                             std::optional<std::string> sipProxyUser,
                             std::optional<std::string> sipProxyPassword,
                             std::optional<bool> sipProxyDomainCallsOnly,
                             std::optional<bool> savePassword) override;

    bool H323Enabled() const override;
    std::string H323ContactURL() const override;
    std::int64_t H323RASPort() const override;
    std::int64_t preferredH323Port() const override;
    std::int64_t preferredH323RASPort() const override;
    // Carries ports only; switching H.323 on or off is the separate setH323Enabled call, which
    // answers an error of its own. H323RASPort has no argument here, just its preferred
    // counterpart.
    ZVMEErrorPtr setH323Settings(std::optional<std::int64_t> preferredPort,
                                 std::optional<std::int64_t> preferredRASPort) override;
    ZVMEErrorPtr setH323Enabled(bool enabled) override;

    std::int64_t RTPFirstPort() const override;
    std::int64_t RTPLastPort() const override;
    std::int64_t maximumRTPPacketSize() const override;
    // Eight bits hold 0 to 255, but the setters take 64-bit values: 256 merely cast would become
    // 0. Streamed to text, a uint8_t prints as a character, so widen it first.
    std::uint8_t audioTOS() const override;
    std::uint8_t videoTOS() const override;
    std::uint8_t rtcpTOS() const override;
    // First and last port are separate optionals. A call that gives just one of them leaves no
    // pair in the arguments to compare, so any check of the range then needs the other end from
    // elsewhere.
    ZVMEErrorPtr setRTP(std::optional<std::int64_t> firstRTPPort,
                        std::optional<std::int64_t> lastRTPPort,
                        std::optional<std::int64_t> maximumRTPPacketSize,
                        std::optional<std::int64_t> audioTOS, std::optional<std::int64_t> videoTOS,
                        std::optional<std::int64_t> rtcpTOS) override;
    ZVMEErrorPtr setRTPDefaults(std::optional<std::int64_t> firstRTPPort,
                                std::optional<std::int64_t> lastRTPPort,
                                std::optional<std::int64_t> maximumRTPPacketSize,
                                std::optional<std::int64_t> audioTOS,
                                std::optional<std::int64_t> videoTOS,
                                std::optional<std::int64_t> rtcpTOS) override;
    bool enableRTCPMultiplexing() const override;
    ZVMEErrorPtr setEnableRTCPMultiplexing(bool enable) override;

    std::string SIPUserAgent() const override;
    ZVMEErrorPtr setSIPUserAgent(std::optional<std::string> userAgent) override;

    bool enableTollanDualVideo() const override;
    bool favorPrimaryVideo() const override;
    bool enableBfcp() const override;
    // Testing an optional<bool> in a condition asks whether it was given, not what it holds: one
    // holding false still tests true. Read the value explicitly.
    ZVMEErrorPtr setDualVideo(std::optional<bool> enableTollanDualVideo,
                              std::optional<bool> favorPrimaryVideo,
                              std::optional<bool> enableBfcp) override;

    std::int32_t SIPCompatibilityMode() const override;
    ZVMEErrorPtr setSIPCompatibilityMode(std::int32_t mode) override;
    std::int32_t mediaEncryptionPolicy() const override;
    ZVMEErrorPtr setMediaEncryptionPolicy(std::int32_t policy) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
