/*
 * Registers itself with QDesktopServices for one scheme and collects the URLs handed over, until
 * the destructor unregisters the scheme.
 */
#include "OpenedUrls.h"

#include <QDesktopServices>

namespace orvo::test {

OpenedUrls::OpenedUrls(const QString& scheme) : m_scheme(scheme) {
    // Qt finds the handler by this name at run time, so openUrl must keep its name and stay
    // invokable.
    QDesktopServices::setUrlHandler(m_scheme, this, "openUrl");
}

OpenedUrls::~OpenedUrls() {
    QDesktopServices::unsetUrlHandler(m_scheme);
}

void OpenedUrls::openUrl(const QUrl& url) {
    m_urls.push_back(url);
}

}  // namespace orvo::test
