// A target for the controls that call a slot of theirs by name: each slot
// logs its action with the slot's detail.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace orvo {

class GallerySlots : public QObject {
    Q_OBJECT

public:
    GallerySlots(std::function<void(const QString& detail)> act, QObject* parent)
        : QObject(parent), act_(std::move(act)) {}

public slots:
    void closeWindow() { act_(QStringLiteral("close")); }
    void miniaturizeWindow() { act_(QStringLiteral("minimize")); }
    void zoomWindow() { act_(QStringLiteral("zoom")); }
    // A link opened (in place of the desktop's browser).
    void openUrl(const QUrl& url) { act_(url.toString()); }

private:
    std::function<void(const QString&)> act_;
};

}  // namespace orvo
