#include "EngineFacade/ZVMENetworkingImpl.h"

#include <utility>

#include "endpoint/NetworkingImpl.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"

const facade::FacadeIdentity ZVMENetworkingImpl::kIdentity = {
    "ZVMENetworkingImpl", "endpoint::Networking", "endpoint::Networking", "ZVMENetworking",
    "2FD69D94-CA3C-4181-9B1F-4AE48B0EB191"};

#define NAME(selector) "-[ZVMENetworkingImpl " selector "]"

namespace {

using endpoint::NetworkingImpl;
using zor::base::InvalidIntegerParameterException;
using zor::base::InvalidParameterException;

// The networking core behind the endpoint's networking object; std::bad_cast
// (the code-0 error) for an object of another kind.
NetworkingImpl& Core(endpoint::Networking& engine) {
    return dynamic_cast<NetworkingImpl&>(engine);
}

// An engine read or write on the core.
template <class F>
auto OnCore(F f) {
    return [f = std::move(f)](endpoint::Networking& engine) { return f(Core(engine)); };
}

std::optional<long> Long(const std::optional<std::int64_t>& value) {
    return value ? std::optional<long>(static_cast<long>(*value)) : std::nullopt;
}

// Narrowed to 32 bits, as the engine keeps them.
std::optional<long> Int32(const std::optional<std::int64_t>& value) {
    return value ? std::optional<long>(static_cast<std::int32_t>(*value)) : std::nullopt;
}

std::optional<std::uint32_t> Port(const std::optional<std::int64_t>& value) {
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

constexpr std::int32_t kLastCompatibilityMode = KDCM_ViewOnly;
constexpr std::int32_t kAllPolicyFlags = 127;

}  // namespace

std::shared_ptr<ZVMENetworkingImpl> ZVMENetworkingImpl::CreateFromNetworking(
    std::shared_ptr<endpoint::Networking> engine,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMENetworkingImpl>(std::move(engine), std::move(context));
}

ZVMENetworkingImpl::ZVMENetworkingImpl(std::shared_ptr<endpoint::Networking> engine,
                                       std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

// ---- state, addresses and interfaces

std::int32_t ZVMENetworkingImpl::state() const {
    m_log.Trace("%s", NAME("state"));
    if (!Impl() || RootGone()) {
        return KDNS_ShutDown;
    }
    // A state that cannot be read is not up.
    ZVMEErrorPtr error;
    const std::int32_t state = Query<std::int32_t>(
        NAME("state"), &error, OnCore([](NetworkingImpl& n) { return n.GetState(); }));
    if (error) {
        return RootGone() ? KDNS_ShutDown : KDNS_Down;
    }
    return state;
}

std::int32_t ZVMENetworkingImpl::reasonCode() const {
    return GetValue<std::int32_t>(NAME("reasonCode"),
                                  OnCore([](NetworkingImpl& n) { return n.GetReasonCode(); }));
}

std::string ZVMENetworkingImpl::contactURL() const {
    return GetText(NAME("contactURL"), OnCore([](NetworkingImpl& n) { return n.GetContactURL(); }));
}

std::string ZVMENetworkingImpl::secureContactURL() const {
    return GetText(NAME("secureContactURL"),
                   OnCore([](NetworkingImpl& n) { return n.GetSecureContactURL(); }));
}

// The one getter without a trace record.
std::optional<std::vector<std::string>> ZVMENetworkingImpl::networkInterfaces() const {
    std::optional<std::vector<std::string>> names = Query<std::optional<std::vector<std::string>>>(
        NAME("networkInterfaces"), nullptr,
        OnCore([](NetworkingImpl& n) -> std::optional<std::vector<std::string>> {
            std::vector<std::string> list;
            n.GetNetworkInterfaces(list);
            return list;
        }));
    if (names) {
        for (std::string& name : *names) {
            name = facade::TextFromEngine(name);
        }
    }
    return names;
}

std::string ZVMENetworkingImpl::activeInterface() const {
    return GetText(NAME("activeInterface"),
                   OnCore([](NetworkingImpl& n) { return n.GetInterfaceName(); }));
}

std::int32_t ZVMENetworkingImpl::ipAddressFamily() const {
    return GetValue<std::int32_t>(NAME("ipAddressFamily"),
                                  OnCore([](NetworkingImpl& n) { return n.GetIpAddressFamily(); }));
}

std::string ZVMENetworkingImpl::preferredInterface() const {
    return GetText(NAME("preferredInterface"),
                   OnCore([](NetworkingImpl& n) { return n.GetPreferredInterfaceName(); }));
}

bool ZVMENetworkingImpl::useOtherInterfacesIfPreferredNotAvailable() const {
    return GetValue<bool>(
        NAME("useOtherInterfacesIfPreferredNotAvailable"),
        OnCore([](NetworkingImpl& n) { return n.GetUseOtherInterfacesIfPreferredNotAvailable(); }));
}

std::int32_t ZVMENetworkingImpl::preferredIpAddressFamily() const {
    return GetValue<std::int32_t>(
        NAME("preferredIpAddressFamily"), OnCore([](NetworkingImpl& n) {
            return static_cast<std::int32_t>(n.GetPreferredIpAddressFamily());
        }));
}

bool ZVMENetworkingImpl::isOtherAddressFamilyAllowed() const {
    return GetValue<bool>(NAME("isOtherAddressFamilyAllowed"),
                          OnCore([](NetworkingImpl& n) { return n.GetUseOtherAddressFamily(); }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setPreferredInterface(
    std::optional<std::string> name,
    std::optional<bool> useOtherInterfacesIfPreferredNotAvailable) {
    return Act(NAME("setPreferredInterface:useOtherInterfacesIfPreferredNotAvailable:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetPreferredInterface(std::move(name),
                                                  useOtherInterfacesIfPreferredNotAvailable);
               }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setPreferredIpAddressFamily(
    std::optional<std::int64_t> family, std::optional<bool> allowUseOtherAddressFamily) {
    std::optional<zor::net::ip_address_family> given;
    if (family) {
        given = static_cast<zor::net::ip_address_family>(static_cast<std::int32_t>(*family));
    }
    return Act(NAME("setPreferredIpAddressFamily:allowUseOtherAddressFamily:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetPreferredIpAddressFamily(given, allowUseOtherAddressFamily);
               }));
}

// ---- SIP listener

std::string ZVMENetworkingImpl::SIPDisplayName() const {
    return GetText(NAME("SIPDisplayName"),
                   OnCore([](NetworkingImpl& n) { return n.GetSIPDisplayName(); }));
}

std::int64_t ZVMENetworkingImpl::preferredSIPPort() const {
    return GetValue<std::int64_t>(NAME("preferredSIPPort"), OnCore([](NetworkingImpl& n) {
                                      return n.GetPreferredSIPPort();
                                  }));
}

std::int32_t ZVMENetworkingImpl::SIPTransport() const {
    return GetValue<std::int32_t>(NAME("SIPTransport"), OnCore([](NetworkingImpl& n) {
                                      return static_cast<std::int32_t>(n.GetSIPTransport());
                                  }));
}

std::int64_t ZVMENetworkingImpl::maximumSIPRequestSizeForUDP() const {
    return GetValue<std::int64_t>(
        NAME("maximumSIPRequestSizeForUDP"),
        OnCore([](NetworkingImpl& n) { return n.GetMaximumSIPRequestSizeForUDP(); }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setSIPSettings(
    std::optional<std::string> displayName, std::optional<std::int64_t> sipPort,
    std::optional<std::int64_t> sipTransport,
    std::optional<std::int64_t> maximumSipRequestSizeForUDP) {
    return Act(NAME("setSIPSettings:sipPort:sipTransport:maximumSipRequestSizeForUDP:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetSIPSettings(std::move(displayName), Long(sipPort),
                                           Long(sipTransport), Long(maximumSipRequestSizeForUDP));
               }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setSIPDefaults(
    std::optional<std::string> displayName, std::optional<std::int64_t> sipPort,
    std::optional<std::int64_t> sipTransport,
    std::optional<std::int64_t> maximumSIPRequestSizeForUDP) {
    return Act(NAME("setSIPDefaults:sipPort:sipTransport:maximumSIPRequestSizeForUDP:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetSIPDefaults(std::move(displayName), Long(sipPort),
                                           Long(sipTransport), Long(maximumSIPRequestSizeForUDP));
               }));
}

// ---- secure SIP listener

std::int64_t ZVMENetworkingImpl::preferredSecureSIPPort() const {
    return GetValue<std::int64_t>(NAME("preferredSecureSIPPort"), OnCore([](NetworkingImpl& n) {
                                      return n.GetPreferredSecureSIPPort();
                                  }));
}

std::int32_t ZVMENetworkingImpl::secureSIPTransport() const {
    return GetValue<std::int32_t>(NAME("secureSIPTransport"), OnCore([](NetworkingImpl& n) {
                                      return static_cast<std::int32_t>(n.GetSecureSIPTransport());
                                  }));
}

bool ZVMENetworkingImpl::enableBestEffortIncomingTLS() const {
    return GetValue<bool>(NAME("enableBestEffortIncomingTLS"), OnCore([](NetworkingImpl& n) {
                              return n.GetEnableBestEffortIncomingTLS();
                          }));
}

bool ZVMENetworkingImpl::enableBestEffortOutgoingTLS() const {
    return GetValue<bool>(NAME("enableBestEffortOutgoingTLS"), OnCore([](NetworkingImpl& n) {
                              return n.GetEnableBestEffortOutgoingTLS();
                          }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setSecureSIPSettings(
    std::optional<std::int64_t> securePort, std::optional<std::int64_t> secureSIPTransport,
    std::optional<bool> enableBestEffortIncomingTLS,
    std::optional<bool> enableBestEffortOutgoingTLS) {
    return Act(NAME("setSecureSIPSettings:secureSIPTransport:enableBestEffortIncomingTLS:"
                    "enableBestEffortOutgoingTLS:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetSecureSIPSettings(Long(securePort), Long(secureSIPTransport),
                                                 enableBestEffortIncomingTLS,
                                                 enableBestEffortOutgoingTLS);
               }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setSecureSIPDefaults(
    std::optional<std::int64_t> securePort, std::optional<std::int64_t> secureSIPTransport,
    std::optional<bool> enableBestEffortIncomingTLS,
    std::optional<bool> enableBestEffortOutgoingTLS) {
    return Act(NAME("setSecureSIPDefaults:secureSIPTransport:enableBestEffortIncomingTLS:"
                    "enableBestEffortOutgoingTLS:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetSecureSIPDefaults(Long(securePort), Long(secureSIPTransport),
                                                 enableBestEffortIncomingTLS,
                                                 enableBestEffortOutgoingTLS);
               }));
}

// ---- SIP proxy

std::int32_t ZVMENetworkingImpl::SIPProxyMode() const {
    return GetValue<std::int32_t>(NAME("SIPProxyMode"),
                                  OnCore([](NetworkingImpl& n) { return n.GetSIPProxyMode(); }));
}

std::string ZVMENetworkingImpl::SIPProxy() const {
    return GetText(NAME("SIPProxy"), OnCore([](NetworkingImpl& n) { return n.GetSIPProxy(); }));
}

std::string ZVMENetworkingImpl::alternativeSIPProxy() const {
    return GetText(NAME("alternativeSIPProxy"),
                   OnCore([](NetworkingImpl& n) { return n.GetAlternativeSIPProxy(); }));
}

std::string ZVMENetworkingImpl::currentSIPProxy() const {
    return GetText(NAME("currentSIPProxy"),
                   OnCore([](NetworkingImpl& n) { return n.GetCurrentSIPProxy(); }));
}

std::string ZVMENetworkingImpl::SIPProxyUser() const {
    return GetText(NAME("SIPProxyUser"),
                   OnCore([](NetworkingImpl& n) { return n.GetSIPProxyUser(); }));
}

// Only whether one is held leaves "DefDisp".
std::string ZVMENetworkingImpl::SIPProxyPassword() const {
    return GetText(NAME("SIPProxyPassword"), OnCore([](NetworkingImpl& n) {
                       return std::string(n.GetSIPProxyPassword().empty() ? "" : "******");
                   }));
}

bool ZVMENetworkingImpl::SIPProxyDomainCallsOnly() const {
    return GetValue<bool>(NAME("SIPProxyDomainCallsOnly"),
                          OnCore([](NetworkingImpl& n) { return n.GetSIPProxyDomainCallsOnly(); }));
}

// The engine's proxy check throws a parameter exception: the code -1 error
// with its entry.
ZVMEErrorPtr ZVMENetworkingImpl::setSIPProxy(std::optional<std::int64_t> mode,
                                             std::optional<std::string> sipProxy,
                                             std::optional<std::string> alternativeSipProxy,
                                             std::optional<std::string> sipProxyUser,
                                             std::optional<std::string> sipProxyPassword,
                                             std::optional<bool> sipProxyDomainCallsOnly,
                                             std::optional<bool> savePassword) {
    return Act(NAME("setSIPProxy:sipProxy:alternativeSipProxy:sipProxyUser:sipProxyPassword:"
                    "sipProxyDomainCallsOnly:savePassword:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetSIPProxy(Int32(mode), std::move(sipProxy),
                                        std::move(alternativeSipProxy), std::move(sipProxyUser),
                                        std::move(sipProxyPassword), sipProxyDomainCallsOnly,
                                        savePassword);
               }));
}

// ---- H.323

bool ZVMENetworkingImpl::H323Enabled() const {
    return GetValue<bool>(NAME("H323Enabled"),
                          OnCore([](NetworkingImpl& n) { return n.GetH323Enabled(); }));
}

std::string ZVMENetworkingImpl::H323ContactURL() const {
    return GetText(NAME("H323ContactURL"),
                   OnCore([](NetworkingImpl& n) { return n.GetH323ContactURL(); }));
}

std::int64_t ZVMENetworkingImpl::H323RASPort() const {
    return GetValue<std::int64_t>(NAME("H323RASPort"),
                                  OnCore([](NetworkingImpl& n) { return n.GetH323RASPort(); }));
}

std::int64_t ZVMENetworkingImpl::preferredH323Port() const {
    return GetValue<std::int64_t>(NAME("preferredH323Port"), OnCore([](NetworkingImpl& n) {
                                      return n.GetPreferredH323Port();
                                  }));
}

std::int64_t ZVMENetworkingImpl::preferredH323RASPort() const {
    return GetValue<std::int64_t>(NAME("preferredH323RASPort"), OnCore([](NetworkingImpl& n) {
                                      return n.GetPreferredH323RASPort();
                                  }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setH323Settings(std::optional<std::int64_t> preferredPort,
                                                 std::optional<std::int64_t> preferredRASPort) {
    return Act(NAME("setH323Settings:preferredRASPort:"), OnCore([&](NetworkingImpl& n) {
                   return n.SetH323Settings(Port(preferredPort), Port(preferredRASPort));
               }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setH323Enabled(bool enabled) {
    return Act(NAME("setH323Enabled:"),
               OnCore([enabled](NetworkingImpl& n) { return n.SetH323Enabled(enabled); }));
}

// ---- RTP and TOS

std::int64_t ZVMENetworkingImpl::RTPFirstPort() const {
    return GetValue<std::int64_t>(NAME("RTPFirstPort"),
                                  OnCore([](NetworkingImpl& n) { return n.GetRTPFirstPort(); }));
}

std::int64_t ZVMENetworkingImpl::RTPLastPort() const {
    return GetValue<std::int64_t>(NAME("RTPLastPort"),
                                  OnCore([](NetworkingImpl& n) { return n.GetRTPLastPort(); }));
}

std::int64_t ZVMENetworkingImpl::maximumRTPPacketSize() const {
    return GetValue<std::int64_t>(NAME("maximumRTPPacketSize"), OnCore([](NetworkingImpl& n) {
                                      return n.GetMaximumRTPPacketSize();
                                  }));
}

std::uint8_t ZVMENetworkingImpl::audioTOS() const {
    return GetValue<std::uint8_t>(NAME("audioTOS"),
                                  OnCore([](NetworkingImpl& n) { return n.GetAudioTOS(); }));
}

std::uint8_t ZVMENetworkingImpl::videoTOS() const {
    return GetValue<std::uint8_t>(NAME("videoTOS"),
                                  OnCore([](NetworkingImpl& n) { return n.GetVideoTOS(); }));
}

std::uint8_t ZVMENetworkingImpl::rtcpTOS() const {
    return GetValue<std::uint8_t>(NAME("rtcpTOS"),
                                  OnCore([](NetworkingImpl& n) { return n.GetRtcpTOS(); }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setRTP(std::optional<std::int64_t> firstRTPPort,
                                        std::optional<std::int64_t> lastRTPPort,
                                        std::optional<std::int64_t> maximumRTPPacketSize,
                                        std::optional<std::int64_t> audioTOS,
                                        std::optional<std::int64_t> videoTOS,
                                        std::optional<std::int64_t> rtcpTOS) {
    return Act(NAME("setRTP:lastRTPPort:maximumRTPPacketSize:audioTOS:videoTOS:rtcpTOS:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetRTP(Long(firstRTPPort), Long(lastRTPPort),
                                   Long(maximumRTPPacketSize), Long(audioTOS), Long(videoTOS),
                                   Long(rtcpTOS));
               }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setRTPDefaults(std::optional<std::int64_t> firstRTPPort,
                                                std::optional<std::int64_t> lastRTPPort,
                                                std::optional<std::int64_t> maximumRTPPacketSize,
                                                std::optional<std::int64_t> audioTOS,
                                                std::optional<std::int64_t> videoTOS,
                                                std::optional<std::int64_t> rtcpTOS) {
    return Act(NAME("setRTPDefaults:lastRTPPort:maximumRTPPacketSize:audioTOS:videoTOS:rtcpTOS:"),
               OnCore([&](NetworkingImpl& n) {
                   return n.SetRTPDefaults(Long(firstRTPPort), Long(lastRTPPort),
                                           Long(maximumRTPPacketSize), Long(audioTOS),
                                           Long(videoTOS), Long(rtcpTOS));
               }));
}

bool ZVMENetworkingImpl::enableRTCPMultiplexing() const {
    return GetValue<bool>(NAME("enableRTCPMultiplexing"),
                          OnCore([](NetworkingImpl& n) { return n.GetEnableRTCPMultiplexing(); }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setEnableRTCPMultiplexing(bool enable) {
    return Act(NAME("setEnableRTCPMultiplexing:"),
               OnCore([enable](NetworkingImpl& n) { return n.SetEnableRTCPMultiplexing(enable); }));
}

// ---- user agent

std::string ZVMENetworkingImpl::SIPUserAgent() const {
    return GetText(NAME("SIPUserAgent"),
                   OnCore([](NetworkingImpl& n) { return n.GetSIPUserAgent(); }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setSIPUserAgent(std::optional<std::string> userAgent) {
    return Act(NAME("setSIPUserAgent:"),
               OnCore([&](NetworkingImpl& n) { return n.SetSIPUserAgent(userAgent); }));
}

// ---- dual video and BFCP

bool ZVMENetworkingImpl::enableTollanDualVideo() const {
    return GetValue<bool>(NAME("enableTollanDualVideo"),
                          OnCore([](NetworkingImpl& n) { return n.GetEnableTollanDualVideo(); }));
}

bool ZVMENetworkingImpl::favorPrimaryVideo() const {
    return GetValue<bool>(NAME("favorPrimaryVideo"),
                          OnCore([](NetworkingImpl& n) { return n.GetFavorPrimaryVideo(); }));
}

bool ZVMENetworkingImpl::enableBfcp() const {
    return GetValue<bool>(NAME("enableBfcp"),
                          OnCore([](NetworkingImpl& n) { return n.GetEnableBfcp(); }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setDualVideo(std::optional<bool> enableTollanDualVideo,
                                              std::optional<bool> favorPrimaryVideo,
                                              std::optional<bool> enableBfcp) {
    return Act(NAME("setDualVideo:favorPrimaryVideo:enableBfcp:"), OnCore([&](NetworkingImpl& n) {
                   return n.SetDualVideo(enableTollanDualVideo, favorPrimaryVideo, enableBfcp);
               }));
}

// ---- compatibility mode and media encryption

std::int32_t ZVMENetworkingImpl::SIPCompatibilityMode() const {
    // A change waiting for the un-registrations reads back as set.
    return GetValue<std::int32_t>(NAME("SIPCompatibilityMode"), OnCore([](NetworkingImpl& n) {
                                      return n.GetRequestedSIPCompatibilityMode();
                                  }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setSIPCompatibilityMode(std::int32_t mode) {
    return Validate(
        NAME("setSIPCompatibilityMode:"),
        [mode](facade::ValidationErrorsBase& errors) {
            if (mode < 0 || mode > kLastCompatibilityMode) {
                const InvalidIntegerParameterException entry(
                    InvalidParameterException::EnumerationOutOfRange, 1, "mode",
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(mode)), 0,
                    kLastCompatibilityMode);
                errors.AddInvalidArg(&entry);
            }
        },
        [&] {
            return Act(
                NAME("setSIPCompatibilityMode:"), OnCore([mode](NetworkingImpl& n) {
                    return n.SetSIPCompatibilityMode(static_cast<KDSIPCompatibilityMode>(mode));
                }));
        });
}

std::int32_t ZVMENetworkingImpl::mediaEncryptionPolicy() const {
    return GetValue<std::int32_t>(
        NAME("mediaEncryptionPolicy"), OnCore([](NetworkingImpl& n) {
            return static_cast<std::int32_t>(n.GetMediaEncryptionPolicy());
        }));
}

ZVMEErrorPtr ZVMENetworkingImpl::setMediaEncryptionPolicy(std::int32_t policy) {
    ZVMEErrorPtr error = Validate(
        NAME("setMediaEncryptionPolicy:"),
        [policy](facade::ValidationErrorsBase& errors) {
            if (policy < 0 || policy > kAllPolicyFlags) {
                const InvalidIntegerParameterException entry(
                    InvalidParameterException::IntegerOutOfRange, 1, "policy",
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(policy)), 0,
                    kAllPolicyFlags);
                errors.AddInvalidArg(&entry);
            }
        },
        [&] {
            return Act(
                NAME("setMediaEncryptionPolicy:"), OnCore([policy](NetworkingImpl& n) {
                    return n.SetMediaEncryptionPolicy(static_cast<KDMediaEncryptionPolicy>(policy));
                }));
        });
    if (error) {
        return error;
    }
    // Taken, but the media may then go unprotected: one record says why.
    const bool noSrtp =
        (policy & (ZVMEMediaEncryptionEnableSrtpOffers | ZVMEMediaEncryptionEnableSrtpAnswers)) ==
        0;
    const bool withoutTls = (policy & ZVMEMediaEncryptionSrtpWithoutTls) != 0;
    if (noSrtp || withoutTls) {
        m_log.Warn("%s: policy %d%s%s", NAME("setMediaEncryptionPolicy:"), policy,
                   noSrtp ? ": SRTP neither offered nor answered" : "",
                   withoutTls ? ": SRTP keys may be sent without TLS" : "");
    }
    return nullptr;
}
