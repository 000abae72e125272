#include "App/Bridge/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "App/Bridge/AppLog.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// The text of a stored value as the file holds it: in process QSettings
// keeps the written type, read back from the file everything is text.
std::optional<QString> textOf(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toString();
        case QMetaType::QStringList: {
            const QStringList list = value.toStringList();
            if (list.size() == 1) {
                return list.front();
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<bool> boolWord(const QString& text) {
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    return std::nullopt;
}

}  // namespace

AppSettings::AppSettings(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath) {}

AppSettings::~AppSettings() = default;

AppSettings& AppSettings::sharedInstance() {
    static AppSettings* const shared = new AppSettings(defaultFilePath());
    return *shared;
}

QString AppSettings::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Zelvane/Orvo.conf");
}

QString AppSettings::filePath() const {
    return filePath_;
}

void AppSettings::notifyObserversWithKey(const QString& key) {
    ORVO_DCHECK_GUI_THREAD();
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kAppSettingsChangedNotification), nullptr,
        {{QString::fromLatin1(kAppSettingsChangedKeyKey), key}});
}

QString AppSettings::changedKey(const Notification& notification) {
    const QVariant key =
        notification.userInfo.value(QString::fromLatin1(kAppSettingsChangedKeyKey));
    if (key.typeId() != QMetaType::QString || key.toString().isEmpty()) {
        return QString::fromLatin1(kAppSettingsUnknownKey);
    }
    return key.toString();
}

QVariant AppSettings::read(const QString& key) const {
    return QSettings(filePath_, QSettings::IniFormat).value(key);
}

void AppSettings::write(const QString& key, const QVariant& value) {
    // The file holds the crash service's secret: the user's alone from its
    // first byte, and again after each write (one made by hand may be open).
    if (!QFileInfo::exists(filePath_)) {
        QDir().mkpath(QFileInfo(filePath_).absolutePath());
        QFile(filePath_).open(QIODevice::WriteOnly | QIODevice::NewOnly,
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    QSettings settings(filePath_, QSettings::IniFormat);
    if (value.isValid()) {
        settings.setValue(key, value);
    } else {
        settings.remove(key);
    }
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        ORVO_APP_LOG(2, QStringLiteral("Settings not written to ") + filePath_);
        return;
    }
    QFile::setPermissions(filePath_, QFile::ReadOwner | QFile::WriteOwner);
}

bool AppSettings::boolForKey(const QString& key, bool defaultValue) const {
    const std::optional<QString> text = textOf(read(key));
    if (!text) {
        return defaultValue;
    }
    if (const std::optional<bool> word = boolWord(*text)) {
        return *word;
    }
    bool ok = false;
    const qlonglong number = text->toLongLong(&ok);
    return ok ? number != 0 : defaultValue;
}

int AppSettings::intForKey(const QString& key, int defaultValue) const {
    const std::optional<QString> text = textOf(read(key));
    if (!text) {
        return defaultValue;
    }
    if (const std::optional<bool> word = boolWord(*text)) {
        return *word ? 1 : 0;
    }
    bool ok = false;
    const int number = text->toInt(&ok);
    return ok ? number : defaultValue;
}

std::optional<QString> AppSettings::stringForKey(const QString& key) const {
    return textOf(read(key));
}

QStringList AppSettings::stringListForKey(const QString& key) const {
    const QVariant value = read(key);
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList();
    }
    if (const std::optional<QString> text = textOf(value)) {
        return {*text};
    }
    return {};
}

QVariantMap AppSettings::mapForKey(const QString& key) const {
    const QVariant value = read(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QVariantList AppSettings::listForKey(const QString& key) const {
    const QVariant value = read(key);
    switch (value.typeId()) {
        case QMetaType::QVariantList:
            return value.toList();
        case QMetaType::QStringList:
        case QMetaType::QVariantMap:
            return value.toList().isEmpty() ? QVariantList{value} : value.toList();
        default:
            return {};
    }
}

void AppSettings::setBool(bool value, const QString& key) {
    write(key, value);
}

void AppSettings::setInt(int value, const QString& key) {
    write(key, value);
}

void AppSettings::setString(const std::optional<QString>& value, const QString& key) {
    write(key, value ? QVariant(*value) : QVariant());
}

void AppSettings::setStringList(const QStringList& value, const QString& key) {
    write(key, value.isEmpty() ? QVariant() : QVariant(value));
}

void AppSettings::setMap(const QVariantMap& value, const QString& key) {
    write(key, value);
}

void AppSettings::setList(const QVariantList& value, const QString& key) {
    write(key, value);
}

void AppSettings::removeKey(const QString& key) {
    write(key, QVariant());
}

std::optional<QString> AppSettings::appLanguageID() const {
    const QStringList languages = stringListForKey(QString::fromLatin1(kAppleLanguagesKey));
    if (languages.isEmpty() || languages.front().isEmpty()) {
        return std::nullopt;
    }
    return languages.front();
}

void AppSettings::setAppLanguageID(const QString& identifier) {
    setStringList({identifier}, QString::fromLatin1(kAppleLanguagesKey));
}

#define ORVO_BOOL_SETTING(getter, setter, key, defaultValue)       \
    bool AppSettings::getter() const {                             \
        return boolForKey(QString::fromLatin1(key), defaultValue); \
    }                                                              \
    void AppSettings::setter(bool value) {                         \
        setBool(value, QString::fromLatin1(key));                  \
    }

#define ORVO_STRING_SETTING(getter, setter, key)                    \
    std::optional<QString> AppSettings::getter() const {            \
        return stringForKey(QString::fromLatin1(key));              \
    }                                                               \
    void AppSettings::setter(const std::optional<QString>& value) { \
        setString(value, QString::fromLatin1(key));                 \
    }

ORVO_BOOL_SETTING(isHighlightActiveSpeakerDisabled, setHighlightActiveSpeakerDisabled,
                  kIsHighlightActiveSpeakerDisabledKey, false)
ORVO_BOOL_SETTING(isJoinAudioMutedDisabled, setJoinAudioMutedDisabled, kIsJoinAudioMutedDisabledKey,
                  false)
ORVO_BOOL_SETTING(isJoinVideoMutedDisabled, setJoinVideoMutedDisabled, kIsJoinVideoMutedDisabledKey,
                  false)
ORVO_BOOL_SETTING(isSkipMediaMutedWarning, setSkipMediaMutedWarning, kIsSkipMediaMutedWarningKey,
                  false)
ORVO_BOOL_SETTING(isShowTimeCounterDisabled, setShowTimeCounterDisabled,
                  kIsShowTimeCounterDisabledKey, false)
ORVO_BOOL_SETTING(isTagUsersDisabled, setTagUsersDisabled, kIsTagUsersDisabledKey, false)
// Off until the user opts in: a host never opens the microphone unasked.
ORVO_BOOL_SETTING(isUnmutingByHostAllowed, setUnmutingByHostAllowed, kIsUnmutingByHostAllowedKey,
                  false)
ORVO_BOOL_SETTING(isVideoAccelerationEnabled, setVideoAccelerationEnabled,
                  kIsVideoAccelerationEnabledKey, false)
ORVO_BOOL_SETTING(isSharingWarningShown, setSharingWarningShown, kSuppressScreenSharingWarningKey,
                  false)
ORVO_BOOL_SETTING(hasAppLaunchedBefore, setHasAppLaunchedBefore, kHasAppLaunchedBeforeKey, false)
ORVO_BOOL_SETTING(isMonochromaticFrozenFramesEnabled, setMonochromaticFrozenFramesEnabled,
                  kMonochromaticFrozenFramesEnabledKey, false)

ORVO_STRING_SETTING(translationLanguageID, setTranslationLanguageID,
                    kAppSettingsTranslationLanguageKey)
ORVO_STRING_SETTING(feedbackUserName, setFeedbackUserName, kFeedbackUserNameKey)
ORVO_STRING_SETTING(feedbackUserEmail, setFeedbackUserEmail, kFeedbackUserEmailKey)
ORVO_STRING_SETTING(updaterAlternateFeedURL, setUpdaterAlternateFeedURL,
                    kUpdaterAlternateFeedURLKey)
ORVO_STRING_SETTING(preferredVideoLayout, setPreferredVideoLayout, kPreferredVideoLayoutKey)

#undef ORVO_BOOL_SETTING
#undef ORVO_STRING_SETTING

int AppSettings::randomCallCountBeforeFeedback() const {
    return intForKey(QString::fromLatin1(kRandomCallCountBeforeFeedbackKey), 0);
}

void AppSettings::setRandomCallCountBeforeFeedback(int value) {
    setInt(value, QString::fromLatin1(kRandomCallCountBeforeFeedbackKey));
}

int AppSettings::lastRegistrationType() const {
    return intForKey(QString::fromLatin1(kAppSettingsLastRegistrationTypeKey), 0);
}

void AppSettings::setLastRegistrationType(int value) {
    setInt(value, QString::fromLatin1(kAppSettingsLastRegistrationTypeKey));
}

bool AppSettings::isSTTEnabled() const {
    return boolForKey(QString::fromLatin1(kIsSpeechToTextEnabledKey), true);
}

bool AppSettings::isBlurBackgroundAllowed() const {
    return boolForKey(QString::fromLatin1(kBlurBackgroundAllowedKey), true);
}

bool AppSettings::isBlurBackgroundEnabled() const {
    return boolForKey(QString::fromLatin1(kBlurBackgroundEnabledKey), false);
}

void AppSettings::setBlurBackgroundEnabled(bool value) {
    setBool(value, QString::fromLatin1(kBlurBackgroundEnabledKey));
    Q_EMIT blurBackgroundEnabledChanged(value);
}

bool AppSettings::isBackgroundImageEnabled() const {
    return boolForKey(QString::fromLatin1(kBackgroundImageEnabledKey), false);
}

void AppSettings::setBackgroundImageEnabled(bool value) {
    setBool(value, QString::fromLatin1(kBackgroundImageEnabledKey));
    Q_EMIT backgroundImageEnabledChanged(value);
}

QUrl AppSettings::backgroundImageFileURL() const {
    const QVariant value = read(QString::fromLatin1(kBackgroundImageFileURLKey));
    if (value.typeId() == QMetaType::QUrl) {
        return value.toUrl();
    }
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
        return QUrl::fromLocalFile(value.toString());
    }
    return {};
}

void AppSettings::setBackgroundImageFileURL(const QUrl& url) {
    write(QString::fromLatin1(kBackgroundImageFileURLKey), url.isEmpty() ? QVariant() : url);
}

QStringList AppSettings::remoteDialAllowedOrigins() const {
    return stringListForKey(QString::fromLatin1(kRemoteDialAllowedOriginsKey));
}

void AppSettings::setRemoteDialAllowedOrigins(const QStringList& origins) {
    setStringList(origins, QString::fromLatin1(kRemoteDialAllowedOriginsKey));
}

std::optional<QString> AppSettings::updaterFeedURL() const {
    return stringForKey(QString::fromLatin1(kUpdaterFeedURLKey));
}

bool AppSettings::isUpdaterAlternateFeedForced() const {
    return boolForKey(QString::fromLatin1(kUpdaterForceAlternateFeedKey), false);
}

std::optional<QString> AppSettings::feedbackServerURL() const {
    return stringForKey(QString::fromLatin1(kFeedbackServerURLKey));
}

std::optional<QString> AppSettings::crashReportServerURL() const {
    return stringForKey(QString::fromLatin1(kCrashReportServerURLKey));
}

QString AppSettings::crashReportSecret() const {
    return stringForKey(QString::fromLatin1(kCrashReportSecretKey)).value_or(QString());
}

std::optional<QString> AppSettings::extraCAFile() const {
    return stringForKey(QString::fromLatin1(kExtraCAFileKey));
}

std::optional<QString> AppSettings::invitationBaseAddress() const {
    return stringForKey(QString::fromLatin1(kInvitationBaseAddressKey));
}

std::optional<QString> AppSettings::provisioningHost() const {
    return stringForKey(QString::fromLatin1(kProvisioningHostKey));
}

std::optional<QString> AppSettings::defaultSIPDomain() const {
    return stringForKey(QString::fromLatin1(kDefaultSIPDomainKey));
}

QString AppSettings::communityPageURL() const {
    return stringForKey(QString::fromLatin1(kCommunityPageURLKey))
        .value_or(QStringLiteral(ORVO_PRODUCT_WEBSITE));
}

QString AppSettings::speedTestPageURL() const {
    return stringForKey(QString::fromLatin1(kSpeedTestPageURLKey))
        .value_or(QStringLiteral("https://www.speedtest.net/"));
}

}  // namespace orvo
