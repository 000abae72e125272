// The endpoint's networking for the application: network state, RTP ports and
// packet size, type-of-service bytes, dual video, compatibility mode, contact
// URLs and the SIP user agent. Every value is read from and written to the
// engine at the call; only the endpoint is kept. GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "Core/Base/AppError.h"

class ZVMEEndpoint;
class ZVMENetworking;

namespace orvo {

class ZVNetworking final : public QObject {
    Q_OBJECT

public:
    // Null (the refusal logged) without an endpoint; sets the user agent.
    static std::unique_ptr<ZVNetworking> initWithEndpointProxy(
        std::shared_ptr<ZVMEEndpoint> endpoint);
    ~ZVNetworking() override;

    void terminate();

    // Guarded: a failure is logged and the fallback answered (state 1,
    // everything else 0 or false).
    unsigned state() const;
    unsigned reasonCode() const;
    std::int64_t maxPacketSize() const;
    std::int64_t rtpFirstPort() const;
    std::int64_t rtpLastPort() const;
    std::uint8_t audioTOS() const;
    std::uint8_t videoTOS() const;
    std::uint8_t rtcpTOS() const;
    bool enableTollanDualVideo() const;
    bool favorPrimaryVideo() const;

    // Unguarded pass-through (0 or "" without the engine's networking).
    unsigned SIPCompatibilityMode() const;
    std::optional<AppError> setSIPCompatibilityMode(unsigned mode);
    QString contactURL() const;
    QString secureContactURL() const;
    QString appUserAgentName() const;

    // nullopt leaves a value unchanged; the engine's error, if any.
    std::optional<AppError> setDualVideo(std::optional<bool> enableTollanDualVideo,
                                         std::optional<bool> favorPrimaryVideo,
                                         std::optional<bool> enableBfcp);
    // Throw "ZVEngineValidationException" when the engine refuses.
    void setEnableTollanDualVideo(bool enable);
    void setFavorPrimaryVideo(bool favor);
    // A refusal is logged only.
    void setSettings(std::optional<std::int64_t> firstRTPPort,
                     std::optional<std::int64_t> lastRTPPort,
                     std::optional<std::int64_t> maxPacketSize,
                     std::optional<std::int64_t> audioTOS, std::optional<std::int64_t> videoTOS,
                     std::optional<std::int64_t> rtcpTOS);

    // H.323 off; dual video on, primary video not favoured, BFCP on; RTP
    // defaults 60000-64999, packet size left, TOS 224/184/152. Stops at the
    // first refused step, which is logged.
    void setDefaultSettings();
    // The bundle's "ZVUserAgentName", else its executable name; a failure is
    // logged.
    void setAppUserAgentName();

private:
    explicit ZVNetworking(std::shared_ptr<ZVMEEndpoint> endpoint);
    // The engine's networking object; throws when there is none.
    std::shared_ptr<ZVMENetworking> facade() const;
    std::shared_ptr<ZVMENetworking> facadeOrNull() const;

    std::shared_ptr<ZVMEEndpoint> endpoint_;
};

// The application bundle's user-agent entry (nullopt when absent) and
// executable name.
std::optional<QString> bundleUserAgentName();
QString bundleExecutableName();

}  // namespace orvo
