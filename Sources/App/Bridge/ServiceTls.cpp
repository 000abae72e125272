/*
 * Builds the TLS configuration for service connections and checks that a URL qualifies for one.
 */
#include "App/Bridge/ServiceTls.h"

#include <QSslCertificate>

#include "App/Bridge/AppLog.h"

namespace orvo {

QSslConfiguration serviceSslConfiguration(const std::optional<QString>& extraCAFile) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // No value and an empty one both mean that there is no extra file.
    if (extraCAFile && !extraCAFile->isEmpty()) {
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromPath(*extraCAFile, QSsl::Pem);
        if (certificates.isEmpty()) {
            ORVO_APP_LOG(2, QStringLiteral("No CA certificate read from ") + *extraCAFile);
        }
        configuration.addCaCertificates(certificates);
    }
    return configuration;
}

bool isHttpsURL(const QUrl& url) {
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

}  // namespace orvo
