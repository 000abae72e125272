// A test's own folders for stored credentials: the settings file, the data
// folder of the file store and its protection key, and a Keychain over them
// (no bus: the file store) with a way to wait for its answers.
#pragma once

#include "App/Bridge/AppSettings.h"
#include "SignIn/Keychain.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zor/base/ProtectionKey.h>

#include <memory>

namespace orvo::test {

// Whether any value of the INI file, inside lists and dictionaries too,
// holds `text` (the file stores those as binary variants, which grep does
// not see through).
inline bool valueHolds(const QVariant& value, const QString& text) {
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.key().contains(text) || valueHolds(it.value(), text)) {
                return true;
            }
        }
        return false;
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant& item : value.toList()) {
            if (valueHolds(item, text)) {
                return true;
            }
        }
        return false;
    }
    return value.toString().contains(text);
}

inline bool settingsHold(const QString& path, const QString& text) {
    const QSettings settings(path, QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) {
        if (key.contains(text) || valueHolds(settings.value(key), text)) {
            return true;
        }
    }
    return false;
}

class CredentialFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        zor::base::SetProtectionKeyFile(dataDir().toStdString() + "/Protection.key");
    }
    void TearDown() override { zor::base::SetProtectionKeyFile(std::string()); }

    QString settingsPath() const { return root.filePath(QStringLiteral("config/Zelvane/Orvo.conf")); }
    QString dataDir() const { return root.filePath(QStringLiteral("data/Zelvane/Orvo")); }

    std::unique_ptr<Keychain> makeKeychain(const QString& data = QString()) const {
        return std::make_unique<Keychain>(Keychain::Options{
            kOrvoApplicationId, (data.isEmpty() ? dataDir() : data).toStdString(), std::string(),
            std::chrono::milliseconds(5000), std::string()});
    }
    // Until the store and what its answers started have run.
    static void settle(Keychain& keychain) {
        for (int i = 0; i < 4; ++i) {
            keychain.waitForIdle();
        }
    }
    // The item as another store object over the same folder reads it.
    std::optional<QString> stored(const QString& account, const QString& data = QString()) const {
        auto other = makeKeychain(data);
        std::optional<QString> secret;
        other->read(account, other.get(),
                    [&](Keychain::Status, const std::optional<QString>& s) { secret = s; });
        other->waitForIdle();
        return secret;
    }

    QTemporaryDir root;
};

}  // namespace orvo::test
