// Where QDesktopServices::openUrl sends the application's links (http,
// https, mailto, file) while it lives: to xdg-open, started with
// startDetachedProgram so that the browser or mail program inherits only the
// standard streams. Qt's own hand-over to xdg-open passes on every
// descriptor of this process without close-on-exec. Without xdg-open a URL
// goes Qt's own way. A handler set later for one of the schemes replaces
// this one for that scheme. GUI thread only.
#pragma once

#include <QObject>
#include <QUrl>

namespace orvo {

class DesktopUrlOpener final : public QObject {
    Q_OBJECT

public:
    explicit DesktopUrlOpener(QObject* parent = nullptr);
    ~DesktopUrlOpener() override;

    Q_INVOKABLE void openUrl(const QUrl& url);
};

}  // namespace orvo
