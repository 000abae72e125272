/*
 * Lists the background pictures and resolves which one is chosen. The constructor fills both lists
 * once, making the upload folder if it is missing, and the choice is then resolved from the
 * settings and the built-in list.
 */
#include "Settings/BackgroundImageFileManager.h"

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace orvo {

BackgroundImageFileManager::BackgroundImageFileManager(AppSettings& settings)
    : settings_(settings),
      uploadFolder_(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/Zelvane/Orvo/BackgroundImages")) {
    if (!QFileInfo::exists(uploadFolder_)) {
        QDir().mkpath(uploadFolder_);
    }
    ORVO_APP_LOG(6, QString());
    const QFileInfo upload(uploadFolder_);
    if (upload.isDir()) {
        for (const QFileInfo& entry :
             QDir(uploadFolder_)
                 .entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            uploaded_.append(entry.absoluteFilePath());
        }
    }
    // Sorted by name, so the first entry, which stands in when no choice is stored, does not
    // depend on the listing order; the uploaded entries above are left unsorted.
    for (const QFileInfo& entry :
         QDir(QStringLiteral(":/Backgrounds")).entryInfoList(QDir::Files, QDir::Name)) {
        predefined_.append(entry.absoluteFilePath());
    }
}

std::optional<QString> BackgroundImageFileManager::getSelectedBackgroundImagePath() const {
    const QUrl chosen = settings_.backgroundImageFileURL();
    if (chosen.isValid() && !chosen.isEmpty()) {
        return chosen.isLocalFile() ? chosen.toLocalFile() : chosen.path();
    }
    if (!predefined_.isEmpty()) {
        return predefined_.front();
    }
    return std::nullopt;
}

void BackgroundImageFileManager::setSelectedBackgroundImageURL(const QUrl& url) {
    settings_.setBackgroundImageFileURL(url);
}

}  // namespace orvo
