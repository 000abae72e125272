// The remote-dial requests: a JSON POST to the Dial path and an image GET of
// the Open path, each carrying "fromuser", "room", "pin", "mode" and "host".
// Cross-origin callers are answered for the allowed web origins only.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string_view>

#include "Core/WebService/HttpServer.h"

namespace orvo::web {

inline constexpr char kRemoteDialPath[] = "/Zelvane/Orvo/RemoteDial/Dial";
inline constexpr char kRemoteOpenPath[] = "/Zelvane/Orvo/RemoteDial/Open";
inline constexpr char kRemoteDialServerName[] = "Cocoa HTTPAPI/1.0";

// The five values of a request, control characters dropped; "" when absent.
struct RemoteDialValues {
    QString userName;
    QString room;
    QString pin;
    QString mode;
    QString host;

    bool operator==(const RemoteDialValues&) const = default;
};

// The three answers; each sends "Server" "Cocoa HTTPAPI/1.0" and names the
// request's allowed origin, when it had one, in Access-Control-Allow-Origin.
// The preflight answer: status 200, empty body.
struct HTTPCorsResponse : HttpResponse {
    explicit HTTPCorsResponse(const std::string& allowOrigin);
};
// The dial result as JSON.
struct HTTPWebInvokeResponse : HttpResponse {
    HTTPWebInvokeResponse(const QByteArray& json, const std::string& allowOrigin);
};
// The image of an Open request.
struct HTTPJpegImageResponse : HttpResponse {
    HTTPJpegImageResponse(const QByteArray& jpeg, const std::string& allowOrigin);
};

class RemoteDialServiceImpl final : public HttpHandler {
public:
    // Called on the connection's strand for every accepted request.
    using Dial = std::function<void(const RemoteDialValues&)>;

    RemoteDialServiceImpl(QStringList allowedOrigins, Dial dial);

    bool supportsMethod(const std::string& method, const std::string& target) override;
    std::optional<HttpResponse> respond(const HttpRequest& request) override;

    // A string as it is, a number or boolean as decimal text (true 1,
    // false 0), anything else (absent, null, array, object) "".
    static QString safeStringFromObject(const QJsonValue& value);
    // The Open query: key = text before the first "=", value = text up to a
    // second "=", percent-decoded as UTF-8 ("+" kept); a later key replaces
    // an earlier one, an undecodable value removes it.
    static std::map<QString, QString> parseQuery(std::string_view query);
    // Whether the target's URL path, decoded and without a trailing "/", is
    // the Open path.
    static bool isOpenPath(std::string_view target);
    static QString withoutControls(const QString& text);
    // A 10 x 10 black JPEG; empty when no encoder is available.
    static QByteArray jpegImage();

private:
    struct OriginCheck {
        bool allowed = false;
        // The Origin to name in Access-Control-Allow-Origin, or empty.
        std::string allowOrigin;
    };
    OriginCheck checkOrigin(const HttpRequest& request) const;
    std::optional<HttpResponse> dialFromJson(const HttpRequest& request,
                                             const std::string& allowOrigin);
    std::optional<HttpResponse> dialFromQuery(const HttpRequest& request,
                                              const std::string& allowOrigin);
    void dial(const QJsonValue& userName, const QJsonValue& room, const QJsonValue& pin,
              const QJsonValue& mode, const QJsonValue& host);

    QStringList allowedOrigins_;
    Dial dial_;
};

}  // namespace orvo::web
