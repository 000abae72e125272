/*
 * Builds the provisioning request, sends it and turns every outcome into one result or one error.
 * A request that cannot be built, or has no server URL, fails through deliverLater; one that is
 * posted ends in the reply's finished handler, which reports a time-out itself and leaves the rest
 * to finish. Both paths meet in deliver, which calls the completion handler first and posts the
 * notification second. The timer, the size check and the finished handler of a request share a
 * small state block that tells why a reply was aborted.
 */
#include "SignIn/ZVProvisioning.h"

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ServiceTls.h"
#include "App/Bridge/ZVEngine.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/StringHelpers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

#include <systemd/sd-id128.h>

namespace orvo {

namespace {

// This application's key for the machine's application-specific id.
constexpr sd_id128_t kApplicationId =
    SD_ID128_MAKE(c8, 38, 16, b7, a8, cc, 43, bb, 8d, 68, 6d, 77, ac, 38, 5a, e5);

// Fallback text for finish when the reply has no reason phrase, as with HTTP/2; 503 ends up in
// place of %1.
QString statusText(int status) {
    //% "The provisioning server answered with status %1."
    return qtTrId("Provisioning_Error_Status_Text").arg(status);
}

}  // namespace

QUrl provisioningURL(const std::optional<QString>& host) {
    const QString authority = host.value_or(QString()).trimmed();
    for (const QChar c : authority) {
        // These characters would end the authority or add user information to it, so the text
        // would no longer be just a host and port.
        if (c.isSpace() || c == u'/' || c == u'@' || c == u'?' || c == u'#' || c == u'\\') {
            return {};
        }
    }
    if (authority.isEmpty()) {
        return {};
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(authority, QUrl::StrictMode);
    url.setPath(QStringLiteral("/api/v2/provision"));
    return url.isValid() && isHttpsURL(url) ? url : QUrl();
}

ZVProvisioning& ZVProvisioning::sharedProvisioning() {
    // Lives for the process: its manager must not outlast the application.
    static ZVProvisioning* shared = new ZVProvisioning(provisioningSerialNumber());
    return *shared;
}

// Members are initialised in the order the header declares them: ownClock_ has to stay ahead of
// clock_, which may bind to the object it holds. A clock passed in leaves ownClock_ null and must
// outlive this client, as must passed settings and a passed center, since only references are
// kept.
ZVProvisioning::ZVProvisioning(QString endpointSerialNumber, ZVProvisioningEnvironment environment,
                               QObject* parent)
    : QObject(parent),
      endpointSerialNumber_(std::move(endpointSerialNumber)),
      ownClock_(environment.clock ? nullptr : std::make_unique<QtAppClock>()),
      settings_(environment.settings ? *environment.settings : AppSettings::sharedInstance()),
      clock_(environment.clock ? *environment.clock : *ownClock_),
      center_(environment.center ? *environment.center : NotificationCenter::defaultCenter()),
      engineVersion_(environment.engineVersion ? std::move(environment.engineVersion)
                                               : std::function<QString()>(&ZVEngine::version)),
      network_(new QNetworkAccessManager(this)) {}

// Defined here because the unique_ptr needs the complete AppClock type, which the header only
// forward-declares.
ZVProvisioning::~ZVProvisioning() = default;

std::optional<QString> ZVProvisioning::platformUUID() {
    sd_id128_t id;
    if (sd_id128_get_machine_app_specific(kApplicationId, &id) < 0) {
        return std::nullopt;
    }
    QString hex;
    for (const std::uint8_t byte : id.bytes) {
        // Each byte is padded to two digits (10 gives "0a"), so the 16 bytes always make the 32
        // digits that the slices below count on.
        hex += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    hex = hex.toUpper();
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) +
           u'-' + hex.mid(20);
}

QString ZVProvisioning::serialNumberForPlatformUUID(const std::optional<QString>& uuid) {
    return uuid ? QStringLiteral("MAC") + sha1Base64(*uuid) : QString();
}

QString ZVProvisioning::provisioningSerialNumber() {
    return serialNumberForPlatformUUID(platformUUID());
}

std::optional<QString> ZVProvisioning::requestText(
    const ZVProvisioningParameters& parameters) const {
    // The engine version is asked for at each request, not stored at construction.
    return provisioningRequestText(parameters, endpointSerialNumber_,
                                   provisioningSoftwareVersion(engineVersion_()));
}

std::optional<ZVProvisioningResult> ZVProvisioning::provisioningData(const QString& text) const {
    // The orvo:: prefix is needed: without it the name would find this one-argument member instead
    // of the free function.
    return orvo::provisioningData(text, settings_.defaultSIPDomain().value_or(QString()));
}

void ZVProvisioning::sendRequestWithParameters(const ZVProvisioningParameters& parameters,
                                               CompletionHandler completionHandler) {
    ORVO_DCHECK_GUI_THREAD();
    const std::optional<QString> body = requestText(parameters);
    // Both early failures are queued, so the handler does not run inside this call, just as with a
    // real reply. Neither counts in pending_.
    if (!body) {
        //% "The sign-in details hold characters that cannot be sent."
        deliverLater(provisioningError(0, qtTrId("Provisioning_Error_InvalidParameters_Text")),
                     std::move(completionHandler));
        return;
    }
    const QUrl url = provisioningURL(settings_.provisioningHost());
    if (url.isEmpty()) {
        //% "No provisioning server is set."
        deliverLater(provisioningError(0, qtTrId("Provisioning_Error_NoServer_Text")),
                     std::move(completionHandler));
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(serviceSslConfiguration(settings_.extraCAFile()));
    // This limit restarts whenever bytes move; the single-shot timer below also bounds a reply
    // that keeps trickling in.
    request.setTransferTimeout(static_cast<int>(kProvisioningTimeout.count()));
    // Redirects are not followed: a 302 reaches finish as an ordinary status and becomes an error,
    // and the request body goes to no second address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/xml");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml"));
    QNetworkReply* reply = network_->post(request, body->toUtf8());
    ++pending_;

    // Shared by the three lambdas below, since it has to outlive this call. The flags let the
    // finished handler tell the client's own aborts from transport failures.
    struct State {
        bool timedOut = false;
        bool tooLarge = false;
        AppClock::TimerId timer = 0;
    };
    auto state = std::make_shared<State>();
    state->timer = clock_.singleShot(kProvisioningTimeout, reply, [reply, state] {
        // Set before abort(), which emits finished: that handler must already see timedOut, and
        // must not cancel the id that has just fired.
        state->timer = 0;
        state->timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, state](qint64 received, qint64 total) {
                // An announced total of 70000 aborts at the first progress signal. With no
                // announced length total is -1, and the received count decides. Exactly 65536
                // bytes still pass.
                if (!state->tooLarge && (received > kProvisioningMaximumReplySize ||
                                         total > kProvisioningMaximumReplySize)) {
                    state->tooLarge = true;
                    reply->abort();
                }
            });
    // With this object as context, the handler is not called once the client is destroyed.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, state, handler = std::move(completionHandler)] {
                clock_.cancel(state->timer);
                // Lowered before the completion handler runs, so pendingCount() read there no
                // longer includes this request.
                --pending_;
                // The reply is still emitting its signal here, so it cannot be deleted directly.
                reply->deleteLater();
                // Checked first, as finish would otherwise report the text of an aborted transfer.
                if (state->timedOut) {
                    //% "The provisioning server did not answer in time."
                    deliver(std::nullopt,
                            provisioningError(0, qtTrId("Provisioning_Error_TimedOut_Text")),
                            handler);
                    return;
                }
                finish(reply, handler, state->tooLarge);
            });
}

void ZVProvisioning::finish(QNetworkReply* reply, const CompletionHandler& completionHandler,
                            bool tooLarge) {
    // Stays 0 when no HTTP answer arrived, for instance after a failed connection or TLS
    // handshake.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    const QByteArray body = tooLarge ? QByteArray() : reply->readAll();
    // Catches a body over the limit that no progress signal has flagged.
    tooLarge = tooLarge || body.size() > kProvisioningMaximumReplySize;
    std::optional<ZVProvisioningResult> result;
    std::optional<AppError> error;
    // An oversized reply was usually aborted and so carries a transport error; testing tooLarge
    // first makes it an invalid reply instead of a broken-off one.
    if (status == 200 && (tooLarge || reply->error() == QNetworkReply::NoError)) {
        if (!tooLarge) {
            result = provisioningData(QString::fromUtf8(body));
        }
        if (!result) {
            error = provisioningError(200, provisioningInvalidReplyText());
        }
    } else if (status == 200) {
        // The answer broke off.
        error = provisioningError(200, reply->errorString());
    } else if (status != 0) {
        // An oversized error body is replaced by empty text, leaving the reason phrase or
        // statusText as the fallback.
        error = provisioningErrorData(tooLarge ? QString() : QString::fromUtf8(body), status,
                                      reason.isEmpty() ? statusText(status) : reason);
    } else {
        error = provisioningError(0, reply->errorString());
    }
    if (error) {
        ORVO_APP_LOG(4,
                     QStringLiteral("Provisioning failed: %1 %2")
                         .arg(error->code)
                         .arg(error->userInfo.value(QString::fromLatin1(kLocalizedDescriptionKey))
                                  .toString()));
    }
    // Exactly one of result and error is set at this point.
    deliver(result, error, completionHandler);
}

void ZVProvisioning::deliver(const std::optional<ZVProvisioningResult>& result,
                             const std::optional<AppError>& error,
                             const CompletionHandler& completionHandler) {
    // Calling an empty std::function would throw, and the handler is optional.
    if (completionHandler) {
        completionHandler(result, error);
    }
    // The map holds a single entry, the result or the error, so observers can tell the outcome by
    // which key is present.
    QVariantMap userInfo;
    if (result) {
        userInfo.insert(QString::fromLatin1(kProvisioningResultKey), QVariant::fromValue(*result));
    }
    if (error) {
        userInfo.insert(QString::fromLatin1(kProvisioningErrorKey), QVariant::fromValue(*error));
    }
    center_.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification), nullptr, userInfo);
}

// For failures found before anything is sent. The queued call is dropped if this object is
// destroyed first.
void ZVProvisioning::deliverLater(AppError error, CompletionHandler completionHandler) {
    QMetaObject::invokeMethod(
        this,
        [this, error = std::move(error), handler = std::move(completionHandler)] {
            deliver(std::nullopt, error, handler);
        },
        Qt::QueuedConnection);
}

}  // namespace orvo
