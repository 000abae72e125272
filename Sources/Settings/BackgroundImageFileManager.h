// The virtual-background pictures: built-in ones (resource folder
// ":/Backgrounds") and uploaded ones ($XDG_DATA_HOME/Zelvane/Orvo/
// BackgroundImages), and the user's choice. Not shared: each user makes one.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvo {

class AppSettings;

class BackgroundImageFileManager {
public:
    // Creates the upload folder when missing and scans both folders once.
    explicit BackgroundImageFileManager(AppSettings& settings);

    const QString& locationOfManualLoadedImages() const { return uploadFolder_; }
    const QStringList& predefinedImageFiles() const { return predefined_; }
    const QStringList& manualLoadedImageFiles() const { return uploaded_; }

    // The chosen picture ("BackgroundImageFileURL"), else the first built-in
    // one; nullopt when neither exists.
    std::optional<QString> getSelectedBackgroundImagePath() const;
    void setSelectedBackgroundImageURL(const QUrl& url);

private:
    AppSettings& settings_;
    QString uploadFolder_;
    QStringList predefined_;
    QStringList uploaded_;
};

}  // namespace orvo
