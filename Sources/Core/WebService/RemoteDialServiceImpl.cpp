#include "Core/WebService/RemoteDialServiceImpl.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

#include "Core/Base/HexDigit.h"
#include "Core/Base/Log.h"

namespace orvo::web {

namespace {

void logLine(LogLevel level, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    log(level, std::string_view(bytes.constData(), bytes.size()));
}

// Strict percent-decoding as UTF-8: a stray "%" or invalid UTF-8 fails.
std::optional<QString> percentDecode(std::string_view text) {
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.append(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// The origin of a URL as a browser names it: scheme://host[:port].
QString originOf(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        return {};
    }
    QString origin = parsed.scheme() + QStringLiteral("://") + parsed.host(QUrl::FullyEncoded);
    if (parsed.port() != -1) {
        origin += QLatin1Char(':') + QString::number(parsed.port());
    }
    return origin;
}

// QJsonDocument's indented text with two spaces a level.
QByteArray twoSpaceIndented(const QJsonObject& object) {
    const QList<QByteArray> lines =
        QJsonDocument(object).toJson(QJsonDocument::Indented).split('\n');
    QByteArray out;
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) {
            continue;
        }
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ') {
            ++spaces;
        }
        if (!out.isEmpty()) {
            out += '\n';
        }
        out += QByteArray(spaces / 2, ' ') + line.mid(spaces);
    }
    return out;
}

void addAllowOrigin(HttpResponse& response, const std::string& allowOrigin) {
    if (!allowOrigin.empty()) {
        response.headers.emplace_back("Access-Control-Allow-Origin", allowOrigin);
    }
}

void setFixedBody(HttpResponse& response, const char* contentType, const QByteArray& body,
                  const std::string& allowOrigin) {
    response.headers.emplace_back("Server", kRemoteDialServerName);
    response.headers.emplace_back("Content-Type", contentType);
    addAllowOrigin(response, allowOrigin);
    response.body.assign(body.constData(), static_cast<std::size_t>(body.size()));
}

}  // namespace

HTTPCorsResponse::HTTPCorsResponse(const std::string& allowOrigin) {
    headers = {
        {"Server", kRemoteDialServerName},
        {"Access-Control-Allow-Methods", "POST, OPTIONS, GET"},
        {"Access-Control-Allow-Headers", "Content-Type, Accept, Authorization, x-requested-with"},
    };
    addAllowOrigin(*this, allowOrigin);
}

HTTPWebInvokeResponse::HTTPWebInvokeResponse(const QByteArray& json,
                                             const std::string& allowOrigin) {
    setFixedBody(*this, "application/json; charset=utf-8", json, allowOrigin);
}

HTTPJpegImageResponse::HTTPJpegImageResponse(const QByteArray& jpeg,
                                             const std::string& allowOrigin) {
    setFixedBody(*this, "image/jpeg; charset=utf-8", jpeg, allowOrigin);
}

RemoteDialServiceImpl::RemoteDialServiceImpl(QStringList allowedOrigins, Dial dial)
    : allowedOrigins_(std::move(allowedOrigins)), dial_(std::move(dial)) {}

bool RemoteDialServiceImpl::isOpenPath(std::string_view target) {
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    const QByteArray decoded = QByteArray::fromPercentEncoding(
        QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    QByteArray trimmed = decoded;
    if (trimmed.size() > 1 && trimmed.endsWith('/')) {
        trimmed.chop(1);
    }
    return trimmed == kRemoteOpenPath;
}

bool RemoteDialServiceImpl::supportsMethod(const std::string& method, const std::string& target) {
    if (method == "GET" || method == "HEAD") {
        return true;
    }
    if (method == "POST" || method == "OPTIONS") {
        return target == kRemoteDialPath;
    }
    return false;
}

RemoteDialServiceImpl::OriginCheck RemoteDialServiceImpl::checkOrigin(
    const HttpRequest& request) const {
    if (const auto origin = request.header("origin")) {
        const QString text =
            QString::fromUtf8(origin->data(), static_cast<qsizetype>(origin->size()));
        if (allowedOrigins_.contains(text)) {
            return {true, *origin};
        }
        return {false, {}};
    }
    if (const auto referer = request.header("referer")) {
        const QString origin =
            originOf(QString::fromUtf8(referer->data(), static_cast<qsizetype>(referer->size())));
        return {!origin.isEmpty() && allowedOrigins_.contains(origin), {}};
    }
    if (const auto site = request.header("sec-fetch-site")) {
        return {*site == "none" || *site == "same-origin", {}};
    }
    return {true, {}};
}

std::optional<HttpResponse> RemoteDialServiceImpl::respond(const HttpRequest& request) {
    const bool dialPath = request.target == kRemoteDialPath;
    const bool openGet = request.method == "GET" && isOpenPath(request.target);
    if (!(dialPath && (request.method == "OPTIONS" || request.method == "POST")) && !openGet) {
        return std::nullopt;
    }
    const OriginCheck origin = checkOrigin(request);
    if (!origin.allowed) {
        return HttpResponse{403, {}, {}};
    }
    if (request.method == "OPTIONS") {
        return HTTPCorsResponse(origin.allowOrigin);
    }
    if (request.method == "POST") {
        return dialFromJson(request, origin.allowOrigin);
    }
    return dialFromQuery(request, origin.allowOrigin);
}

std::optional<HttpResponse> RemoteDialServiceImpl::dialFromJson(const HttpRequest& request,
                                                                const std::string& allowOrigin) {
    if (request.body.empty()) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(request.body.data(), static_cast<qsizetype>(request.body.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        logLine(LogLevel::Error, QStringLiteral("Error parsing JSON: ") + error.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        logLine(LogLevel::Error, QStringLiteral("Error parsing JSON: not an object"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    QJsonObject shown = object;
    if (shown.contains(QStringLiteral("pin"))) {
        shown.insert(QStringLiteral("pin"), QStringLiteral("***"));
    }
    logLine(LogLevel::Info,
            QStringLiteral("JSON: ") +
                QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)));
    dial(object.value(QStringLiteral("fromuser")), object.value(QStringLiteral("room")),
         object.value(QStringLiteral("pin")), object.value(QStringLiteral("mode")),
         object.value(QStringLiteral("host")));
    const QByteArray body =
        twoSpaceIndented(QJsonObject{{QStringLiteral("DialResult"), QStringLiteral("OK")}});
    logLine(LogLevel::Info, QStringLiteral("Result JSON: ") + QString::fromUtf8(body));
    return HTTPWebInvokeResponse(body, allowOrigin);
}

std::optional<HttpResponse> RemoteDialServiceImpl::dialFromQuery(const HttpRequest& request,
                                                                 const std::string& allowOrigin) {
    const std::string_view target = request.target;
    const std::size_t mark = target.find('?');
    const auto values = mark == std::string_view::npos ? std::map<QString, QString>{}
                                                       : parseQuery(target.substr(mark + 1));
    const auto value = [&values](const char* key) {
        const auto found = values.find(QString::fromLatin1(key));
        return found == values.end() ? QJsonValue(QJsonValue::Undefined)
                                     : QJsonValue(found->second);
    };
    dial(value("fromuser"), value("room"), value("pin"), value("mode"), value("host"));
    const QByteArray image = jpegImage();
    if (image.isEmpty()) {
        return std::nullopt;
    }
    return HTTPJpegImageResponse(image, allowOrigin);
}

void RemoteDialServiceImpl::dial(const QJsonValue& userName, const QJsonValue& room,
                                 const QJsonValue& pin, const QJsonValue& mode,
                                 const QJsonValue& host) {
    const RemoteDialValues values{
        withoutControls(safeStringFromObject(userName)),
        withoutControls(safeStringFromObject(room)), withoutControls(safeStringFromObject(pin)),
        withoutControls(safeStringFromObject(mode)), withoutControls(safeStringFromObject(host))};
    if (dial_) {
        dial_(values);
    }
}

QString RemoteDialServiceImpl::safeStringFromObject(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QJsonValue::Double:
            return value.toVariant().toString();
        default:
            return {};
    }
}

std::map<QString, QString> RemoteDialServiceImpl::parseQuery(std::string_view query) {
    std::map<QString, QString> values;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view piece = query.substr(start, end - start);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos) {
            const QString key = QString::fromUtf8(piece.data(), static_cast<qsizetype>(equals));
            std::string_view raw = piece.substr(equals + 1);
            raw = raw.substr(0, raw.find('='));
            if (auto decoded = percentDecode(raw)) {
                values[key] = std::move(*decoded);
            } else {
                values.erase(key);
            }
        }
        start = end + 1;
    }
    return values;
}

QString RemoteDialServiceImpl::withoutControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            out += c;
        }
    }
    return out;
}

QByteArray RemoteDialServiceImpl::jpegImage() {
    static const QByteArray image = [] {
        QImage pixels(10, 10, QImage::Format_RGB32);
        pixels.fill(Qt::black);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        if (!writer.canWrite() || !writer.write(pixels)) {
            return QByteArray();
        }
        return bytes;
    }();
    return image;
}

}  // namespace orvo::web
