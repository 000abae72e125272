#include "App/Shell/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QStringList>

#include "Core/Base/DetachedProcess.h"

namespace orvo {

namespace {

const QStringList& schemes() {
    static const QStringList all{QStringLiteral("http"), QStringLiteral("https"),
                                 QStringLiteral("mailto"), QStringLiteral("file")};
    return all;
}

}  // namespace

DesktopUrlOpener::DesktopUrlOpener(QObject* parent) : QObject(parent) {
    for (const QString& scheme : schemes()) {
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
    }
}

DesktopUrlOpener::~DesktopUrlOpener() {
    for (const QString& scheme : schemes()) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

void DesktopUrlOpener::openUrl(const QUrl& url) {
    // The encoded form, as Qt hands it to xdg-open.
    if (!startDetachedProgram(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())})) {
        // Called from inside openUrl: Qt's own services take it now.
        QDesktopServices::openUrl(url);
    }
}

}  // namespace orvo
