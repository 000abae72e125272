/*
 * Carries network settings between the application and the engine's networking object, which is
 * looked up through the endpoint on every call. Code that cannot go on without that object uses
 * facade(), which throws when it is missing; a surrounding guarded, raised or logged turns the
 * exception into a fallback value, an exception for the caller or a log entry. Getters that may
 * quietly answer nothing use facadeOrNull() instead. The endpoint is the sole state, so once
 * terminate() drops it, later calls find no networking object.
 */
#include "App/Bridge/ZVNetworking.h"

#include <ZVME/ZVMEEndpoint.h>
#include <ZVME/ZVMENetworking.h>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr const char* kName = "ZVNetworking";

}  // namespace

// An empty build definition counts as absent, so that value_or in setAppUserAgentName() can fall
// back to the executable name instead of sending an empty user agent.
std::optional<QString> bundleUserAgentName() {
    const QString name = QStringLiteral(ORVO_BUNDLE_USER_AGENT_NAME);
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

QString bundleExecutableName() {
    return QStringLiteral(ORVO_BUNDLE_EXECUTABLE);
}

ZVNetworking::ZVNetworking(std::shared_ptr<ZVMEEndpoint> endpoint)
    : endpoint_(std::move(endpoint)) {}

ZVNetworking::~ZVNetworking() {
    terminate();
}

std::unique_ptr<ZVNetworking> ZVNetworking::initWithEndpointProxy(
    std::shared_ptr<ZVMEEndpoint> endpoint) {
    ORVO_DCHECK_GUI_THREAD();
    if (!endpoint) {
        dump(ZVException(QString::fromLatin1(kName), QStringLiteral("Invalid endpoint object")),
             "orvo::ZVNetworking");
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it and the object is created
    // with a plain new.
    std::unique_ptr<ZVNetworking> networking(new ZVNetworking(std::move(endpoint)));
    // A refusal is logged inside this call and does not undo the creation: the caller still gets a
    // usable object, only without the user agent applied.
    networking->setAppUserAgentName();
    return networking;
}

// May be called more than once; the destructor calls it again after an explicit call, and
// resetting an empty pointer does nothing.
void ZVNetworking::terminate() {
    endpoint_.reset();
}

// Null stands for two cases that callers cannot tell apart: the endpoint has been dropped, or it
// has no networking object.
std::shared_ptr<ZVMENetworking> ZVNetworking::facadeOrNull() const {
    return endpoint_ ? endpoint_->networking() : nullptr;
}

// Never returns null, so callers dereference the result directly. A caller without a guard around
// it, such as setDualVideo(), lets the ZVException travel on to its own caller.
std::shared_ptr<ZVMENetworking> ZVNetworking::facade() const {
    auto networking = facadeOrNull();
    if (!networking) {
        throw ZVException(QString::fromLatin1(kName),
                          QStringLiteral("Invalid ZVMENetworking object"));
    }
    return networking;
}

unsigned ZVNetworking::state() const {
    return guarded(this, 1u, [&] { return static_cast<unsigned>(facade()->state()); });
}

unsigned ZVNetworking::reasonCode() const {
    return guarded(this, 0u, [&] { return static_cast<unsigned>(facade()->reasonCode()); });
}

std::int64_t ZVNetworking::maxPacketSize() const {
    return guarded(this, std::int64_t{0}, [&] { return facade()->maximumRTPPacketSize(); });
}

std::int64_t ZVNetworking::rtpFirstPort() const {
    return guarded(this, std::int64_t{0}, [&] { return facade()->RTPFirstPort(); });
}

std::int64_t ZVNetworking::rtpLastPort() const {
    return guarded(this, std::int64_t{0}, [&] { return facade()->RTPLastPort(); });
}

std::uint8_t ZVNetworking::audioTOS() const {
    return guarded(this, std::uint8_t{0}, [&] { return facade()->audioTOS(); });
}

std::uint8_t ZVNetworking::videoTOS() const {
    return guarded(this, std::uint8_t{0}, [&] { return facade()->videoTOS(); });
}

std::uint8_t ZVNetworking::rtcpTOS() const {
    return guarded(this, std::uint8_t{0}, [&] { return facade()->rtcpTOS(); });
}

bool ZVNetworking::enableTollanDualVideo() const {
    return guarded(this, false, [&] { return facade()->enableTollanDualVideo(); });
}

bool ZVNetworking::favorPrimaryVideo() const {
    return guarded(this, false, [&] { return facade()->favorPrimaryVideo(); });
}

// Reads through facadeOrNull(), so a missing networking object gives 0 without an exception or a
// log entry, unlike the guarded getters above.
unsigned ZVNetworking::SIPCompatibilityMode() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto networking = facadeOrNull();
    return networking ? static_cast<unsigned>(networking->SIPCompatibilityMode()) : 0u;
}

std::optional<AppError> ZVNetworking::setSIPCompatibilityMode(unsigned mode) {
    ORVO_DCHECK_GUI_THREAD();
    return errorOf(facade()->setSIPCompatibilityMode(static_cast<std::int32_t>(mode)));
}

QString ZVNetworking::contactURL() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto networking = facadeOrNull();
    return networking ? QString::fromStdString(networking->contactURL()) : QString();
}

QString ZVNetworking::secureContactURL() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto networking = facadeOrNull();
    return networking ? QString::fromStdString(networking->secureContactURL()) : QString();
}

QString ZVNetworking::appUserAgentName() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto networking = facadeOrNull();
    return networking ? QString::fromStdString(networking->SIPUserAgent()) : QString();
}

std::optional<AppError> ZVNetworking::setDualVideo(std::optional<bool> enableTollanDualVideo,
                                                   std::optional<bool> favorPrimaryVideo,
                                                   std::optional<bool> enableBfcp) {
    ORVO_DCHECK_GUI_THREAD();
    return errorOf(facade()->setDualVideo(enableTollanDualVideo, favorPrimaryVideo, enableBfcp));
}

// The two nullopt arguments keep the other dual video values as they are, so each of these setters
// changes one value alone.
void ZVNetworking::setEnableTollanDualVideo(bool enable) {
    raised(this,
           [&] { throwIfRefused(facade()->setDualVideo(enable, std::nullopt, std::nullopt)); });
}

void ZVNetworking::setFavorPrimaryVideo(bool favor) {
    raised(this,
           [&] { throwIfRefused(facade()->setDualVideo(std::nullopt, favor, std::nullopt)); });
}

void ZVNetworking::setSettings(std::optional<std::int64_t> firstRTPPort,
                               std::optional<std::int64_t> lastRTPPort,
                               std::optional<std::int64_t> maxPacketSize,
                               std::optional<std::int64_t> audioTOS,
                               std::optional<std::int64_t> videoTOS,
                               std::optional<std::int64_t> rtcpTOS) {
    logged(this, [&] {
        throwIfRefused(facade()->setRTP(firstRTPPort, lastRTPPort, maxPacketSize, audioTOS,
                                        videoTOS, rtcpTOS));
    });
}

// The three steps share one lookup of the networking object. A refusal leaves the lambda as an
// exception, and steps already accepted are not rolled back: if setDualVideo is refused, H.323 is
// already off and the RTP defaults are not sent.
void ZVNetworking::setDefaultSettings() {
    logged(this, [&] {
        const auto networking = facade();
        throwIfRefused(networking->setH323Enabled(false));
        throwIfRefused(networking->setDualVideo(true, false, true));
        // The arguments are first port, last port, packet size, then the audio, video and RTCP
        // type-of-service bytes.
        throwIfRefused(networking->setRTPDefaults(60000, 64999, std::nullopt, 224, 184, 152));
    });
}

void ZVNetworking::setAppUserAgentName() {
    logged(this, [&] {
        const QString name = bundleUserAgentName().value_or(bundleExecutableName());
        throwIfRefused(facade()->setSIPUserAgent(name.toStdString()));
    });
}

}  // namespace orvo
