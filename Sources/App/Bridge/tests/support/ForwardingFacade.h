// Facade objects that hand every call to a real one, for tests that make
// one operation answer what no real engine does (override it).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <ZVME/ZVME.h>

namespace orvo::test {

// Wraps a real endpoint so that a test can derive from it and override just the operation it wants
// to fake; the rest keeps the real behaviour. The override is reached only by code that holds the
// wrapper: whatever the real endpoint calls on itself stays inside it. The wrapper adds no state,
// locking or thread change of its own.
class ForwardingEndpoint : public ZVMEEndpoint {
public:
    // Shares ownership of the real endpoint. It must not be null, because the methods dereference
    // it without a check.
    explicit ForwardingEndpoint(std::shared_ptr<ZVMEEndpoint> inner) : inner_(std::move(inner)) {}

    std::shared_ptr<ZVMEIceFirewallTraversal> iceFirewallTraversal() const override {
        return inner_->iceFirewallTraversal();
    }
    std::shared_ptr<ZVMESIPRegistration> SIPRegistration() const override {
        return inner_->SIPRegistration();
    }
    std::shared_ptr<ZVMEH323Registration> H323Registration() const override {
        return inner_->H323Registration();
    }
    // The real calls object comes back, so calls created through it are real ones, unless a
    // derived class overrides this getter.
    std::shared_ptr<ZVMECalls> calls() const override { return inner_->calls(); }
    // To fake a networking operation, wrapping the endpoint is not enough: override this getter to
    // return an object derived from ForwardingNetworking. Build that object once and return the
    // same one each time if it keeps state between calls.
    std::shared_ptr<ZVMENetworking> networking() const override { return inner_->networking(); }
    std::shared_ptr<ZVMEMediaControls> mediaControls() const override {
        return inner_->mediaControls();
    }
    std::shared_ptr<ZVMERecordingManager> recordingManager() const override {
        return inner_->recordingManager();
    }
    std::shared_ptr<ZVMERecordingNotificationService> recordingNotificationService()
        const override {
        return inner_->recordingNotificationService();
    }
    std::shared_ptr<ZVMETextHistorySettings> textHistorySettings() const override {
        return inner_->textHistorySettings();
    }
    std::shared_ptr<ZVMECallLog> callLog() const override { return inner_->callLog(); }
    std::shared_ptr<ZVMECodecSettings> codecSettings() const override {
        return inner_->codecSettings();
    }
    std::shared_ptr<ZVMECSTASessions> CSTASessions() const override {
        return inner_->CSTASessions();
    }
    std::string instanceUUID() const override { return inner_->instanceUUID(); }
    std::shared_ptr<ZVMEDebugMediaControls> debugMediaControls() const override {
        return inner_->debugMediaControls();
    }
    std::shared_ptr<ZVMEConferenceServices> conferenceServices() const override {
        return inner_->conferenceServices();
    }
    std::shared_ptr<ZVMEConferences> conferences() const override { return inner_->conferences(); }
    std::shared_ptr<ZVMEMicrosoftUCExtensions> microsoftUCExtensions() const override {
        return inner_->microsoftUCExtensions();
    }
    std::shared_ptr<ZVMECertificateProvider> certificateProvider() const override {
        return inner_->certificateProvider();
    }
    std::shared_ptr<ZVMEMWIMailbox> MWIMailbox() const override { return inner_->MWIMailbox(); }
    std::string EPID() const override { return inner_->EPID(); }
    // The caller's error pointer is handed on as it is, so the real endpoint reports straight into
    // the caller's variable. An override that makes this fail has to fill it in itself when it is
    // not null.
    std::shared_ptr<ZVMESettings> getSettings(const std::optional<std::string>& category,
                                              ZVMEErrorPtr* error) const override {
        return inner_->getSettings(category, error);
    }
    // The handler is registered with the real endpoint and the wrapper keeps no list. Events
    // therefore come from the real one, and faking a getter here raises none. A test that wants to
    // send its own events has to keep the handler in an override.
    void addEventHandler(std::shared_ptr<ZVMEEndpointEvents> handler) const override {
        return inner_->addEventHandler(handler);
    }
    // Hands on the same pointer that addEventHandler() passed, so the real endpoint can match the
    // two. Override both or neither: a handler kept back in one would be unknown to the other.
    void removeEventHandler(const std::shared_ptr<ZVMEEndpointEvents>& handler) const override {
        return inner_->removeEventHandler(handler);
    }
    std::string description() const override { return inner_->description(); }
    // The real endpoint answers, so the wrapper's own address plays no part and the wrapper passes
    // for the object it wraps.
    bool isImplementedBy(const void* engineObject) const override {
        return inner_->isImplementedBy(engineObject);
    }

protected:
    // Protected so that an override can still reach the real endpoint, for example to fail the
    // first time and forward after that. The shared pointer keeps the endpoint alive as long as
    // the wrapper.
    std::shared_ptr<ZVMEEndpoint> inner_;
};

// Wraps the real networking object, with nothing cached: a getter asks the real one on each call.
// Setters and getters are therefore tied together only through inner_. If an override of
// setSIPSettings() returns an error without forwarding, preferredSIPPort() goes on showing the
// port set before; a fake that pretends success must override the matching getters too.
class ForwardingNetworking : public ZVMENetworking {
public:
    // Must not be null. Usually taken from the real endpoint's networking(), whose result the
    // caller checks first, as BridgeCallSide::start() does.
    explicit ForwardingNetworking(std::shared_ptr<ZVMENetworking> inner)
        : inner_(std::move(inner)) {}

    std::int32_t state() const override { return inner_->state(); }
    std::int32_t reasonCode() const override { return inner_->reasonCode(); }
    std::string contactURL() const override { return inner_->contactURL(); }
    std::string secureContactURL() const override { return inner_->secureContactURL(); }
    // An empty optional and an empty list are different answers, and both pass through unchanged.
    std::optional<std::vector<std::string>> networkInterfaces() const override {
        return inner_->networkInterfaces();
    }
    // Can change while the engine runs: BridgeCallSide::start() polls the real one after setting
    // the preferred interface. A fake that returns a fixed name makes such a wait end at once or
    // run to its timeout.
    std::string activeInterface() const override { return inner_->activeInterface(); }
    std::int32_t ipAddressFamily() const override { return inner_->ipAddressFamily(); }
    std::string preferredInterface() const override { return inner_->preferredInterface(); }
    bool useOtherInterfacesIfPreferredNotAvailable() const override {
        return inner_->useOtherInterfacesIfPreferredNotAvailable();
    }
    std::int32_t preferredIpAddressFamily() const override {
        return inner_->preferredIpAddressFamily();
    }
    bool isOtherAddressFamilyAllowed() const override {
        return inner_->isOtherAddressFamilyAllowed();
    }
    // An argument left out stays std::nullopt on the way; the wrapper fills in no default, so the
    // real object decides what leaving it out means.
    ZVMEErrorPtr setPreferredInterface(
        std::optional<std::string> name,
        std::optional<bool> useOtherInterfacesIfPreferredNotAvailable) override {
        return inner_->setPreferredInterface(name, useOtherInterfacesIfPreferredNotAvailable);
    }
    // The family is 64 bits wide here and 32 in the getters. The wrapper passes it on without
    // narrowing or a range check.
    ZVMEErrorPtr setPreferredIpAddressFamily(
        std::optional<std::int64_t> family,
        std::optional<bool> allowUseOtherAddressFamily) override {
        return inner_->setPreferredIpAddressFamily(family, allowUseOtherAddressFamily);
    }
    std::string SIPDisplayName() const override { return inner_->SIPDisplayName(); }
    std::int64_t preferredSIPPort() const override { return inner_->preferredSIPPort(); }
    std::int32_t SIPTransport() const override { return inner_->SIPTransport(); }
    std::int64_t maximumSIPRequestSizeForUDP() const override {
        return inner_->maximumSIPRequestSizeForUDP();
    }
    // Called with a name, port 5060 and two empty optionals, it forwards just those four values in
    // that order. The port is not checked here: 70000 would reach the real object as 70000, and
    // any refusal is its own.
    ZVMEErrorPtr setSIPSettings(std::optional<std::string> displayName,
                                std::optional<std::int64_t> sipPort,
                                std::optional<std::int64_t> sipTransport,
                                std::optional<std::int64_t> maximumSipRequestSizeForUDP) override {
        return inner_->setSIPSettings(displayName, sipPort, sipTransport,
                                      maximumSipRequestSizeForUDP);
    }
    // Has the same parameters as setSIPSettings() but is a separate operation: an override of one
    // does not catch calls to the other.
    ZVMEErrorPtr setSIPDefaults(std::optional<std::string> displayName,
                                std::optional<std::int64_t> sipPort,
                                std::optional<std::int64_t> sipTransport,
                                std::optional<std::int64_t> maximumSIPRequestSizeForUDP) override {
        return inner_->setSIPDefaults(displayName, sipPort, sipTransport,
                                      maximumSIPRequestSizeForUDP);
    }
    std::int64_t preferredSecureSIPPort() const override {
        return inner_->preferredSecureSIPPort();
    }
    std::int32_t secureSIPTransport() const override { return inner_->secureSIPTransport(); }
    bool enableBestEffortIncomingTLS() const override {
        return inner_->enableBestEffortIncomingTLS();
    }
    bool enableBestEffortOutgoingTLS() const override {
        return inner_->enableBestEffortOutgoingTLS();
    }
    // The last two arguments are both optional bools, incoming before outgoing. Swapping them
    // would still compile, so keep the order when overriding.
    ZVMEErrorPtr setSecureSIPSettings(std::optional<std::int64_t> securePort,
                                      std::optional<std::int64_t> secureSIPTransport,
                                      std::optional<bool> enableBestEffortIncomingTLS,
                                      std::optional<bool> enableBestEffortOutgoingTLS) override {
        return inner_->setSecureSIPSettings(securePort, secureSIPTransport,
                                            enableBestEffortIncomingTLS,
                                            enableBestEffortOutgoingTLS);
    }
    // Forwards to the defaults call, not to setSecureSIPSettings(), so a fake for both needs two
    // overrides.
    ZVMEErrorPtr setSecureSIPDefaults(std::optional<std::int64_t> securePort,
                                      std::optional<std::int64_t> secureSIPTransport,
                                      std::optional<bool> enableBestEffortIncomingTLS,
                                      std::optional<bool> enableBestEffortOutgoingTLS) override {
        return inner_->setSecureSIPDefaults(securePort, secureSIPTransport,
                                            enableBestEffortIncomingTLS,
                                            enableBestEffortOutgoingTLS);
    }
    std::int32_t SIPProxyMode() const override { return inner_->SIPProxyMode(); }
    std::string SIPProxy() const override { return inner_->SIPProxy(); }
    std::string alternativeSIPProxy() const override { return inner_->alternativeSIPProxy(); }
    std::string currentSIPProxy() const override { return inner_->currentSIPProxy(); }
    std::string SIPProxyUser() const override { return inner_->SIPProxyUser(); }
    std::string SIPProxyPassword() const override { return inner_->SIPProxyPassword(); }
    bool SIPProxyDomainCallsOnly() const override { return inner_->SIPProxyDomainCallsOnly(); }
    // The four strings share one type, in the order proxy, alternative proxy, user, password, so a
    // mix-up goes unnoticed by the compiler. BridgeCallSide::start() passes mode 0 and leaves the
    // other six empty.
    ZVMEErrorPtr setSIPProxy(std::optional<std::int64_t> mode, std::optional<std::string> sipProxy,
                             std::optional<std::string> alternativeSipProxy,
                             std::optional<std::string> sipProxyUser,
                             std::optional<std::string> sipProxyPassword,
                             std::optional<bool> sipProxyDomainCallsOnly,
                             std::optional<bool> savePassword) override {
        return inner_->setSIPProxy(mode, sipProxy, alternativeSipProxy, sipProxyUser,
                                   sipProxyPassword, sipProxyDomainCallsOnly, savePassword);
    }
    bool H323Enabled() const override { return inner_->H323Enabled(); }
    std::string H323ContactURL() const override { return inner_->H323ContactURL(); }
    std::int64_t H323RASPort() const override { return inner_->H323RASPort(); }
    std::int64_t preferredH323Port() const override { return inner_->preferredH323Port(); }
    std::int64_t preferredH323RASPort() const override { return inner_->preferredH323RASPort(); }
    // The plain port comes first and the RAS port second, both of the same type.
    ZVMEErrorPtr setH323Settings(std::optional<std::int64_t> preferredPort,
                                 std::optional<std::int64_t> preferredRASPort) override {
        return inner_->setH323Settings(preferredPort, preferredRASPort);
    }
    // Takes a plain bool, so unlike the setters with optional arguments it cannot be called with
    // the value left out.
    ZVMEErrorPtr setH323Enabled(bool enabled) override { return inner_->setH323Enabled(enabled); }
    std::int64_t RTPFirstPort() const override { return inner_->RTPFirstPort(); }
    std::int64_t RTPLastPort() const override { return inner_->RTPLastPort(); }
    std::int64_t maximumRTPPacketSize() const override { return inner_->maximumRTPPacketSize(); }
    std::uint8_t audioTOS() const override { return inner_->audioTOS(); }
    std::uint8_t videoTOS() const override { return inner_->videoTOS(); }
    std::uint8_t rtcpTOS() const override { return inner_->rtcpTOS(); }
    // Six optionals of one type: first port, last port, packet size, then the TOS of audio, video
    // and RTCP. Only their position tells them apart. The TOS values are 64 bits wide here but 8
    // in the getters, so 300 is passed on as 300 although audioTOS() could never return more than
    // 255.
    ZVMEErrorPtr setRTP(std::optional<std::int64_t> firstRTPPort,
                        std::optional<std::int64_t> lastRTPPort,
                        std::optional<std::int64_t> maximumRTPPacketSize,
                        std::optional<std::int64_t> audioTOS, std::optional<std::int64_t> videoTOS,
                        std::optional<std::int64_t> rtcpTOS) override {
        return inner_->setRTP(firstRTPPort, lastRTPPort, maximumRTPPacketSize, audioTOS, videoTOS,
                              rtcpTOS);
    }
    // Separate from setRTP() in the same way as the SIP defaults are from the SIP settings, with
    // the same argument order.
    ZVMEErrorPtr setRTPDefaults(std::optional<std::int64_t> firstRTPPort,
                                std::optional<std::int64_t> lastRTPPort,
                                std::optional<std::int64_t> maximumRTPPacketSize,
                                std::optional<std::int64_t> audioTOS,
                                std::optional<std::int64_t> videoTOS,
                                std::optional<std::int64_t> rtcpTOS) override {
        return inner_->setRTPDefaults(firstRTPPort, lastRTPPort, maximumRTPPacketSize, audioTOS,
                                      videoTOS, rtcpTOS);
    }
    bool enableRTCPMultiplexing() const override { return inner_->enableRTCPMultiplexing(); }
    ZVMEErrorPtr setEnableRTCPMultiplexing(bool enable) override {
        return inner_->setEnableRTCPMultiplexing(enable);
    }
    std::string SIPUserAgent() const override { return inner_->SIPUserAgent(); }
    // No value and an empty string stay distinct on their way to the real object.
    ZVMEErrorPtr setSIPUserAgent(std::optional<std::string> userAgent) override {
        return inner_->setSIPUserAgent(userAgent);
    }
    bool enableTollanDualVideo() const override { return inner_->enableTollanDualVideo(); }
    bool favorPrimaryVideo() const override { return inner_->favorPrimaryVideo(); }
    bool enableBfcp() const override { return inner_->enableBfcp(); }
    // Three optional bools in a row, told apart by position alone.
    ZVMEErrorPtr setDualVideo(std::optional<bool> enableTollanDualVideo,
                              std::optional<bool> favorPrimaryVideo,
                              std::optional<bool> enableBfcp) override {
        return inner_->setDualVideo(enableTollanDualVideo, favorPrimaryVideo, enableBfcp);
    }
    std::int32_t SIPCompatibilityMode() const override { return inner_->SIPCompatibilityMode(); }
    ZVMEErrorPtr setSIPCompatibilityMode(std::int32_t mode) override {
        return inner_->setSIPCompatibilityMode(mode);
    }
    std::int32_t mediaEncryptionPolicy() const override { return inner_->mediaEncryptionPolicy(); }
    ZVMEErrorPtr setMediaEncryptionPolicy(std::int32_t policy) override {
        return inner_->setMediaEncryptionPolicy(policy);
    }
    std::string description() const override { return inner_->description(); }
    bool isImplementedBy(const void* engineObject) const override {
        return inner_->isImplementedBy(engineObject);
    }

protected:
    // Lets an override do the real work first and then change only the answer, which keeps the
    // getters in step with the setter.
    std::shared_ptr<ZVMENetworking> inner_;
};

// Wraps the real certificate provider. The request and its outcome are read through different
// methods: obtainCertificate() returns an error pointer, while state(), reasonCode() and
// certificate() ask the real object later. An override that returns null without forwarding starts
// nothing there, so a test that fakes a result has to override those getters as well.
class ForwardingCertificateProvider : public ZVMECertificateProvider {
public:
    explicit ForwardingCertificateProvider(std::shared_ptr<ZVMECertificateProvider> inner)
        : inner_(std::move(inner)) {}

    // Six optional strings of one type, in the order STS URI, host, EPID, SIP address, user,
    // password. They are passed by reference, so an override that needs them after it returns must
    // copy them.
    ZVMEErrorPtr obtainCertificate(const std::optional<std::string>& stsURI,
                                   const std::optional<std::string>& host,
                                   const std::optional<std::string>& epid,
                                   const std::optional<std::string>& sipAOR,
                                   const std::optional<std::string>& user,
                                   const std::optional<std::string>& password) override {
        return inner_->obtainCertificate(stsURI, host, epid, sipAOR, user, password);
    }
    std::int32_t state() const override { return inner_->state(); }
    std::int32_t reasonCode() const override { return inner_->reasonCode(); }
    std::string certificate() const override { return inner_->certificate(); }
    std::string description() const override { return inner_->description(); }
    bool isImplementedBy(const void* engineObject) const override {
        return inner_->isImplementedBy(engineObject);
    }

protected:
    // Shared with whoever else holds the real provider, so requests made past the wrapper show up
    // in its getters too.
    std::shared_ptr<ZVMECertificateProvider> inner_;
};

// Wraps the engine root, the place to start when the code under test walks down from it. To fake a
// networking operation for such code, override endpoint() here to return a ForwardingEndpoint,
// whose networking() in turn returns the fake. Creating or destroying the wrapper neither
// initializes nor terminates the real engine.
class ForwardingMediaEngine : public ZVMEMediaEngine {
public:
    explicit ForwardingMediaEngine(std::shared_ptr<ZVMEMediaEngine> inner)
        : inner_(std::move(inner)) {}
    // Initializes the real engine. A wrapper around BridgeTestEngine::root() gets one that has
    // already been through initialize().
    ZVMEErrorPtr initialize(const std::optional<std::string>& applicationProfile) override {
        return inner_->initialize(applicationProfile);
    }
    // Ends the real engine for everyone who shares it. BridgeTestEngine does not learn of it: its
    // own flag stays false, so its destructor calls terminate() again.
    ZVMEErrorPtr terminate() override { return inner_->terminate(); }
    std::string version() const override { return inner_->version(); }
    std::string appUserAgent() const override { return inner_->appUserAgent(); }
    std::string buildDate() const override { return inner_->buildDate(); }
    void setExtraCAFile(const std::optional<std::string>& path) override {
        inner_->setExtraCAFile(path);
    }
    std::string extraCAFile() const override { return inner_->extraCAFile(); }
    std::string applicationProfile() const override { return inner_->applicationProfile(); }
    // Gives out the real endpoint, so overrides made in a ForwardingEndpoint are not seen through
    // this root until this getter is overridden as well.
    std::shared_ptr<ZVMEEndpoint> endpoint() const override { return inner_->endpoint(); }
    std::shared_ptr<ZVMEDebugLogging> debugLogging() const override {
        return inner_->debugLogging();
    }
    std::shared_ptr<ZVMEHardwareCaps> hardwareCaps() const override {
        return inner_->hardwareCaps();
    }
    std::string description() const override { return inner_->description(); }
    bool isImplementedBy(const void* engineObject) const override {
        return inner_->isImplementedBy(engineObject);
    }

protected:
    std::shared_ptr<ZVMEMediaEngine> inner_;
};

// Wraps the real recording notification service. Its started state lives in the real service
// alone: if an override of start() returns an error without forwarding, isStarted() still gives
// the real answer, and no event is raised by the wrapper.
class ForwardingRecordingNotificationService : public ZVMERecordingNotificationService {
public:
    explicit ForwardingRecordingNotificationService(
        std::shared_ptr<ZVMERecordingNotificationService> inner)
        : inner_(std::move(inner)) {}
    ZVMEErrorPtr start() override { return inner_->start(); }
    ZVMEErrorPtr stop() override { return inner_->stop(); }
    bool isStarted() const override { return inner_->isStarted(); }
    // The handler is the wrapper's own copy of the pointer and is not used afterwards, so it is
    // moved on. Events then reach it directly from the real service, without passing through here.
    void addEventHandler(
        std::shared_ptr<ZVMERecordingNotificationServiceEvents> handler) const override {
        inner_->addEventHandler(std::move(handler));
    }
    void removeEventHandler(
        const std::shared_ptr<ZVMERecordingNotificationServiceEvents>& handler) const override {
        inner_->removeEventHandler(handler);
    }
    std::string description() const override { return inner_->description(); }
    bool isImplementedBy(const void* engineObject) const override {
        return inner_->isImplementedBy(engineObject);
    }

protected:
    // Keeps the real service alive with the wrapper, and lets an override call it before or after
    // its own step.
    std::shared_ptr<ZVMERecordingNotificationService> inner_;
};

}  // namespace orvo::test
