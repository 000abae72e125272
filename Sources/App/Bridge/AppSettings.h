// The application's typed preferences over one QSettings INI file
// ($XDG_CONFIG_HOME/Zelvane/Orvo.conf). Every read goes to the file with the
// default of its key; setters write the file out and post nothing: a screen
// that changed a value announces it with notifyObserversWithKey().
//
// INI text carries no types, so values are read by their text: a bool is
// "true"/"false" or an integer (non-zero: true), an int an integer or
// "true"/"false" (1/0); anything else reads as the getter's default.
//
// The file is read as INI text here, never decoded by QSettings: a
// serialized "@Variant(...)" value is taken only when it holds the plain
// kinds these settings store (texts, numbers, bools, lists, dictionaries,
// byte arrays, URLs) within its own bytes; any other reads as absent, is
// logged by key once, and is dropped by the next write. A write makes the
// file anew through QSettings from the values read and replaces it.
//
// Reads and writes are safe from any thread (writes are serialized, also
// against other processes by a lock file); notifyObserversWithKey() is GUI
// thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace orvo {

struct Notification;

// The notification, its user-info key and the key of a change without one.
inline constexpr const char* kAppSettingsChangedNotification = "AppSettingsChangedNotification";
inline constexpr const char* kAppSettingsChangedKeyKey = "Key";
inline constexpr const char* kAppSettingsUnknownKey = "Unknown";

// Keys, with their defaults in the getters below.
inline constexpr const char* kAppleLanguagesKey = "AppleLanguages";
inline constexpr const char* kIsHighlightActiveSpeakerDisabledKey =
    "IsHighlightActiveSpeakerDisabled";
inline constexpr const char* kIsJoinAudioMutedDisabledKey = "IsJoinAudioMutedDisabled";
inline constexpr const char* kIsJoinVideoMutedDisabledKey = "IsJoinVideoMutedDisabled";
inline constexpr const char* kIsSkipMediaMutedWarningKey = "IsSkipMediaMutedWarning";
inline constexpr const char* kIsShowTimeCounterDisabledKey = "IsShowTimeCounterDisabled";
inline constexpr const char* kIsTagUsersDisabledKey = "IsTagUsersDisabled";
inline constexpr const char* kIsUnmutingByHostAllowedKey = "IsUnmutingByHostAllowed";
inline constexpr const char* kIsVideoAccelerationEnabledKey = "IsVideoAccelerationEnabled";
inline constexpr const char* kRandomCallCountBeforeFeedbackKey = "RandomCallCountBeforeFeedback";
inline constexpr const char* kSuppressScreenSharingWarningKey = "SuppressScreenSharingWarning";
inline constexpr const char* kAppSettingsLastRegistrationTypeKey =
    "AppSettingsLastRegistrationType";
inline constexpr const char* kAppSettingsTranslationLanguageKey = "AppSettingsTranslationLanguage";
inline constexpr const char* kIsSpeechToTextEnabledKey = "IsSpeechToTextEnabled";
inline constexpr const char* kHasAppLaunchedBeforeKey = "HasAppLaunchedBefore";
inline constexpr const char* kFeedbackUserNameKey = "FeedbackUserNameKey";
inline constexpr const char* kFeedbackUserEmailKey = "FeedbackUserEmailKey";
inline constexpr const char* kUpdaterAlternateFeedURLKey = "UpdaterAlternateFeedURL";
inline constexpr const char* kBlurBackgroundAllowedKey = "BlurBackgroundAllowed";
inline constexpr const char* kBlurBackgroundEnabledKey = "BlurBackgroundEnabled";
inline constexpr const char* kBackgroundImageEnabledKey = "BackgroundImageEnabled";
inline constexpr const char* kBackgroundImageFileURLKey = "BackgroundImageFileURL";
inline constexpr const char* kMonochromaticFrozenFramesEnabledKey =
    "MonochromaticFrozenFramesEnabled";
inline constexpr const char* kPreferredVideoLayoutKey = "PreferredVideoLayout";

// Settings of the services, edited in the file: web origins allowed to ask
// for a remote dial (none by default), the update feed (none: the build's)
// and the switch that forces the alternate feed, the feedback and crash
// report servers with the crash service's secret (empty), and a CA file
// trusted besides the system's.
inline constexpr const char* kRemoteDialAllowedOriginsKey = "Services/RemoteDialAllowedOrigins";
inline constexpr const char* kUpdaterFeedURLKey = "Services/UpdaterFeedURL";
inline constexpr const char* kUpdaterForceAlternateFeedKey = "Services/UpdaterForceAlternateFeed";
inline constexpr const char* kFeedbackServerURLKey = "Services/FeedbackServerURL";
inline constexpr const char* kCrashReportServerURLKey = "Services/CrashReportServerURL";
inline constexpr const char* kCrashReportSecretKey = "Services/CrashReportSecret";
inline constexpr const char* kExtraCAFileKey = "Services/ExtraCAFile";
// The community page the feedback pages link to (the product web site by default).
inline constexpr const char* kCommunityPageURLKey = "Services/CommunityPageURL";
// The network speed-test page the general settings open (a public one by default).
inline constexpr const char* kSpeedTestPageURLKey = "Services/SpeedTestPageURL";
// The service's terms-of-use page the join screen's footer links to (none by
// default: no link).
inline constexpr const char* kTermsPageURLKey = "Services/TermsPageURL";
// The web address of the meeting service's join page, the base of a
// meeting's invitation link (none by default: no link).
inline constexpr const char* kInvitationBaseAddressKey = "Services/InvitationBaseAddress";

// The provisioning service's host (with an optional ":port"; none by
// default: no provisioning) and the SIP domain of provisioned addresses
// without one (none by default).
inline constexpr const char* kProvisioningHostKey = "Services/ProvisioningHost";
inline constexpr const char* kDefaultSIPDomainKey = "Services/DefaultSIPDomain";

// The SIP account record in use (lastRegistrationType).
enum HVNRegistrationType : int {
    HVNRegistrationTypeUndefined = -1,
    HVNRegistrationTypeNone = 0,
    HVNRegistrationTypeProvisioned = 1,
    HVNRegistrationTypeManual = 2,
};

class AppSettings final : public QObject {
    Q_OBJECT

public:
    // Over the given INI file (made with its folder on first write).
    explicit AppSettings(const QString& filePath, QObject* parent = nullptr);
    ~AppSettings() override;

    // The application's store over defaultFilePath(), made on first use.
    static AppSettings& sharedInstance();
    // $XDG_CONFIG_HOME/Zelvane/Orvo.conf
    static QString defaultFilePath();

    QString filePath() const;

    // Posts kAppSettingsChangedNotification on the default center, no sender,
    // user info {"Key": key}.
    void notifyObserversWithKey(const QString& key);
    // The key a change notification names; "Unknown" without one.
    static QString changedKey(const Notification& notification);

    bool boolForKey(const QString& key, bool defaultValue = false) const;
    int intForKey(const QString& key, int defaultValue = 0) const;
    // The stored text; nullopt when absent or not text.
    std::optional<QString> stringForKey(const QString& key) const;
    // A list, or a plain text as a one-entry list (INI writes a one-entry list
    // as plain text); empty when absent.
    QStringList stringListForKey(const QString& key) const;
    // A stored dictionary; empty when absent or of another kind.
    QVariantMap mapForKey(const QString& key) const;
    // A stored list (a lone dictionary as a one-entry list, as INI writes
    // it); empty when absent or of another kind.
    QVariantList listForKey(const QString& key) const;

    void setBool(bool value, const QString& key);
    void setInt(int value, const QString& key);
    // nullopt removes the key.
    void setString(const std::optional<QString>& value, const QString& key);
    void setStringList(const QStringList& value, const QString& key);
    void setMap(const QVariantMap& value, const QString& key);
    void setList(const QVariantList& value, const QString& key);
    void removeKey(const QString& key);

    // The UI language (the first entry of "AppleLanguages"); applies from the
    // next launch. Setting stores a one-entry list.
    std::optional<QString> appLanguageID() const;
    void setAppLanguageID(const QString& identifier);

    bool isHighlightActiveSpeakerDisabled() const;
    void setHighlightActiveSpeakerDisabled(bool value);
    bool isJoinAudioMutedDisabled() const;
    void setJoinAudioMutedDisabled(bool value);
    bool isJoinVideoMutedDisabled() const;
    void setJoinVideoMutedDisabled(bool value);
    bool isSkipMediaMutedWarning() const;
    void setSkipMediaMutedWarning(bool value);
    bool isShowTimeCounterDisabled() const;
    void setShowTimeCounterDisabled(bool value);
    bool isTagUsersDisabled() const;
    void setTagUsersDisabled(bool value);
    // Default true.
    bool isUnmutingByHostAllowed() const;
    void setUnmutingByHostAllowed(bool value);
    bool isVideoAccelerationEnabled() const;
    void setVideoAccelerationEnabled(bool value);
    int randomCallCountBeforeFeedback() const;
    void setRandomCallCountBeforeFeedback(int value);
    // True: the sharing warning is not shown again.
    bool isSharingWarningShown() const;
    void setSharingWarningShown(bool value);
    // An HVNRegistrationType; default 0.
    int lastRegistrationType() const;
    void setLastRegistrationType(int value);
    std::optional<QString> translationLanguageID() const;
    void setTranslationLanguageID(const std::optional<QString>& identifier);
    // Default true; never written by the application.
    bool isSTTEnabled() const;
    bool hasAppLaunchedBefore() const;
    void setHasAppLaunchedBefore(bool value);
    std::optional<QString> feedbackUserName() const;
    void setFeedbackUserName(const std::optional<QString>& value);
    std::optional<QString> feedbackUserEmail() const;
    void setFeedbackUserEmail(const std::optional<QString>& value);
    std::optional<QString> updaterAlternateFeedURL() const;
    void setUpdaterAlternateFeedURL(const std::optional<QString>& value);
    // Default true; never written by the application.
    bool isBlurBackgroundAllowed() const;
    // The two background switches also signal each write.
    bool isBlurBackgroundEnabled() const;
    void setBlurBackgroundEnabled(bool value);
    bool isBackgroundImageEnabled() const;
    void setBackgroundImageEnabled(bool value);
    // A file URL (a stored plain path reads as its file URL); empty when
    // none. An empty URL removes the key.
    QUrl backgroundImageFileURL() const;
    void setBackgroundImageFileURL(const QUrl& url);
    bool isMonochromaticFrozenFramesEnabled() const;
    void setMonochromaticFrozenFramesEnabled(bool value);
    std::optional<QString> preferredVideoLayout() const;
    void setPreferredVideoLayout(const std::optional<QString>& value);

    QStringList remoteDialAllowedOrigins() const;
    void setRemoteDialAllowedOrigins(const QStringList& origins);
    std::optional<QString> updaterFeedURL() const;
    bool isUpdaterAlternateFeedForced() const;
    std::optional<QString> feedbackServerURL() const;
    std::optional<QString> crashReportServerURL() const;
    // Empty by default.
    QString crashReportSecret() const;
    std::optional<QString> extraCAFile() const;
    QString communityPageURL() const;
    QString speedTestPageURL() const;
    std::optional<QString> invitationBaseAddress() const;
    std::optional<QString> provisioningHost() const;
    std::optional<QString> defaultSIPDomain() const;

Q_SIGNALS:
    void blurBackgroundEnabledChanged(bool value);
    void backgroundImageEnabledChanged(bool value);

private:
    QVariant read(const QString& key) const;
    void write(const QString& key, const QVariant& value);

    QString filePath_;
};

}  // namespace orvo
