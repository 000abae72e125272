// TLS for the application's HTTPS services: the system's trust anchors and
// those of an extra CA file (PEM) from the settings. Qt reads neither
// SSL_CERT_FILE nor SSL_CERT_DIR, so this file is the one way to add one.
#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace orvo {

// The default configuration, its peer verified, with the certificates of
// `extraCAFile` added (an unreadable file is logged and adds none).
QSslConfiguration serviceSslConfiguration(const std::optional<QString>& extraCAFile);

}  // namespace orvo
