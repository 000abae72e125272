// Fuzzes the settings file: the input is the INI text, read through
// AppSettings without a GUI application (a GUI type decoded from it would
// abort). Every getter answers; a write makes a file that QSettings itself
// reads as AppSettings does, and writing again changes nothing (but below).
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "App/Bridge/AppSettings.h"
#include "FuzzCheck.h"

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    QFile file(path);
    fuzz::check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

// The typed reads agree with the value QSettings reads from the file.
void checkAgrees(const orvo::AppSettings& settings, const QString& key, const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QVariantMap:
            fuzz::check(settings.mapForKey(key) == value.toMap());
            break;
        case QMetaType::QVariantList:
            fuzz::check(settings.listForKey(key) == value.toList());
            break;
        case QMetaType::QStringList:
            fuzz::check(settings.stringListForKey(key) == value.toStringList());
            break;
        case QMetaType::QString:
            fuzz::check(settings.stringForKey(key) == value.toString());
            break;
        default:
            fuzz::check(!settings.stringForKey(key));
            break;
    }
}

void readEverything(const orvo::AppSettings& s) {
    for (const char* key : {"RegistrationManualInfo", "RegistrationProvisionInfo", "LoginDataKey",
                            "AppleLanguages", "Services/RemoteDialAllowedOrigins"}) {
        const QString k = QString::fromLatin1(key);
        (void)s.mapForKey(k);
        (void)s.listForKey(k);
        (void)s.stringListForKey(k);
        (void)s.stringForKey(k);
        (void)s.boolForKey(k);
        (void)s.intForKey(k);
    }
    (void)s.appLanguageID();
    (void)s.isUnmutingByHostAllowed();
    (void)s.lastRegistrationType();
    (void)s.randomCallCountBeforeFeedback();
    (void)s.backgroundImageFileURL();
    (void)s.remoteDialAllowedOrigins();
    (void)s.crashReportSecret();
    (void)s.provisioningHost();
    (void)s.speedTestPageURL();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    static int round = 0;
    // A path QSettings has not cached in this process.
    const QString path = dir.filePath(QStringLiteral("Orvo%1.conf").arg(round++));
    put(path, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    orvo::AppSettings settings(path);
    readEverything(settings);
    settings.setBool(true, QStringLiteral("FuzzWritten"));
    fuzz::check(settings.boolForKey(QStringLiteral("FuzzWritten")));

    const QByteArray written = contents(path);
    const QString copy = path + QStringLiteral(".copy");
    put(copy, written);
    {
        const QSettings qt(copy, QSettings::IniFormat);
        const orvo::AppSettings again(copy);
        for (const QString& key : qt.allKeys()) {
            checkAgrees(again, key, qt.value(key));
        }
    }
    QFile::remove(copy);
    settings.setBool(true, QStringLiteral("FuzzWritten"));
    // QSettings' INI text loses a U+FEFF that its UTF-8 decoder meets first
    // in a value (after escapes only): such a file changes once, as with
    // QSettings alone.
    if (!written.contains("\xef\xbb\xbf")) {
        fuzz::check(contents(path) == written);
    }
    QFile::remove(path);
    return 0;
}
