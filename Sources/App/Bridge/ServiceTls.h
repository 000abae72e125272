// TLS for the application's HTTPS services: the system's trust anchors and
// those of an extra CA file (PEM) from the settings. Qt reads neither
// SSL_CERT_FILE nor SSL_CERT_DIR, so this file is the one way to add one.
#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvo {

// The default configuration, its peer verified, with the certificates of
// `extraCAFile` added (an unreadable file is logged and adds none).
QSslConfiguration serviceSslConfiguration(const std::optional<QString>& extraCAFile);

// A valid https URL with a host: the only kind these services talk to.
bool isHttpsURL(const QUrl& url);

}  // namespace orvo
