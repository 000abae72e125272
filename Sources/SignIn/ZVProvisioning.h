// The client of the provisioning web service: it posts the request document
// over HTTPS to https://<provisioning host>/api/v2/provision and hands the
// reply, read into an account or an error, to the completion handler, then
// posts kZVProvisioningDataReceivedNotification. GUI thread only.
#pragma once

#include "Core/Base/AppError.h"
#include "SignIn/ProvisioningReply.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvo {

class AppClock;
class AppSettings;
class NotificationCenter;

// Replies larger than this are aborted.
inline constexpr qint64 kProvisioningMaximumReplySize = 64 * 1024;
// A request not answered in this time is aborted.
inline constexpr std::chrono::milliseconds kProvisioningTimeout{30000};

// https://<host>/api/v2/provision, or an empty URL when the host (with an
// optional port) is missing or more than a host: then no provisioning
// service is set.
QUrl provisioningURL(const std::optional<QString>& host);

// What the client works with; each null one is the application's own.
struct ZVProvisioningEnvironment {
    AppSettings* settings = nullptr;
    AppClock* clock = nullptr;
    NotificationCenter* center = nullptr;
    // The engine's version text (ZVEngine::version when unset).
    std::function<QString()> engineVersion;
};

class ZVProvisioning final : public QObject {
    Q_OBJECT

public:
    using CompletionHandler = std::function<void(const std::optional<ZVProvisioningResult>&,
                                                 const std::optional<AppError>&)>;

    // Made on first use with provisioningSerialNumber(); lives for the process.
    static ZVProvisioning& sharedProvisioning();

    explicit ZVProvisioning(QString endpointSerialNumber,
                            ZVProvisioningEnvironment environment = {}, QObject* parent = nullptr);
    ~ZVProvisioning() override;

    const QString& endpointSerialNumber() const { return endpointSerialNumber_; }

    // Posts the request; the handler (may be empty) and the notification
    // follow on a later pass, in the order the replies arrive. Errors: no
    // usable host or a parameter XML cannot carry (code 0), a transport
    // failure (code 0, Qt's text), a time-out (code 0), any status but 200
    // (provisioningErrorData), a 200 without a valid account or over the
    // size limit (code 200, provisioningInvalidReplyText()).
    void sendRequestWithParameters(const ZVProvisioningParameters& parameters,
                                   CompletionHandler completionHandler = {});
    // Requests sent and not yet answered.
    std::size_t pendingCount() const { return pending_; }

    // The request text of `parameters` with this client's serial number and
    // the engine's software version.
    std::optional<QString> requestText(const ZVProvisioningParameters& parameters) const;
    // provisioningData() with the default SIP domain of the settings.
    std::optional<ZVProvisioningResult> provisioningData(const QString& text) const;

    // The platform UUID: an application-specific id derived from the
    // machine id, upper-case 8-4-4-4-12; nullopt when it cannot be read.
    static std::optional<QString> platformUUID();
    // "MAC" and the sha1Base64 of the UUID (59 characters); null without one.
    static QString serialNumberForPlatformUUID(const std::optional<QString>& uuid);
    static QString provisioningSerialNumber();

private:
    void finish(QNetworkReply* reply, const CompletionHandler& completionHandler, bool tooLarge);
    void deliver(const std::optional<ZVProvisioningResult>& result,
                 const std::optional<AppError>& error, const CompletionHandler& completionHandler);
    void deliverLater(AppError error, CompletionHandler completionHandler);

    const QString endpointSerialNumber_;
    std::unique_ptr<AppClock> ownClock_;
    AppSettings& settings_;
    AppClock& clock_;
    NotificationCenter& center_;
    std::function<QString()> engineVersion_;
    QNetworkAccessManager* network_;
    std::size_t pending_ = 0;
};

}  // namespace orvo
