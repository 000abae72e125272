/*
 * Checks the settings store through the text file behind it: what getters return for absent, odd,
 * malformed or foreign values, and what a write leaves in the file. The usual path is to set a
 * value in one AppSettings, copy its file to a name not used before and read the copy through a
 * second AppSettings or QSettings. The copy stands for the next launch and avoids values that
 * QSettings keeps in memory for a path it knows. Further tests cover file permissions, links, a
 * write at exit, threads and notifications.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "CapturedLog.h"
#include "Core/Base/NotificationCenter.h"

namespace {

using orvo::AppSettings;

// Turns a missing value into an invalid QVariant, so the tables can hold plain QVariants and an
// empty entry stands for nullopt.
QVariant opt(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A file QSettings has not seen in this process: read from its text.
    QString freshPath() { return dir_.filePath(QString::number(files_++) + ".conf"); }

    // The file object closes on return, so the text is on disk before the path is used. The open
    // is checked with EXPECT because ASSERT cannot stand in a function that returns a value.
    QString writeIni(const QByteArray& text) {
        const QString path = freshPath();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // The file as the next launch reads it.
    QString copyOf(const AppSettings& settings) {
        // QFile::copy() does not overwrite, so the target needs a name that is still free; the
        // counter in freshPath() gives one.
        const QString path = freshPath();
        EXPECT_TRUE(QFile::copy(settings.filePath(), path));
        return path;
    }

    QTemporaryDir dir_;
    int files_ = 0;
};

// One row of the table: the key as it stands in the file, the getter's answer before a write and
// its answer after the setter has run. A key with a slash lies in a section of the file, here
// Services.
struct Setting {
    const char* key;
    std::function<QVariant(const AppSettings&)> get;
    QVariant absent;
    std::function<void(AppSettings&)> set;
    QVariant written;
};

TEST_F(AppSettingsTest, EveryKeyReadsItsDefaultUntilWrittenAndKeepsTheWrittenValue) {
    const QUrl image = QUrl::fromLocalFile("/tmp/back ground.png");
    // The keys are spelled out by hand, so a key changed in a getter or setter shows up here;
    // values already in users' files would otherwise no longer be found. In each row the written
    // value differs from the default, so a setter that stored nothing would be noticed.
    const std::vector<Setting> table = {
        {"AppleLanguages",
         [](auto& s) { return opt(s.appLanguageID()); },
         {},
         [](auto& s) { s.setAppLanguageID("de"); },
         "de"},
        {"IsHighlightActiveSpeakerDisabled",
         [](auto& s) { return QVariant(s.isHighlightActiveSpeakerDisabled()); }, false,
         [](auto& s) { s.setHighlightActiveSpeakerDisabled(true); }, true},
        {"IsJoinAudioMutedDisabled", [](auto& s) { return QVariant(s.isJoinAudioMutedDisabled()); },
         false, [](auto& s) { s.setJoinAudioMutedDisabled(true); }, true},
        {"IsJoinVideoMutedDisabled", [](auto& s) { return QVariant(s.isJoinVideoMutedDisabled()); },
         false, [](auto& s) { s.setJoinVideoMutedDisabled(true); }, true},
        {"IsSkipMediaMutedWarning", [](auto& s) { return QVariant(s.isSkipMediaMutedWarning()); },
         false, [](auto& s) { s.setSkipMediaMutedWarning(true); }, true},
        {"IsShowTimeCounterDisabled",
         [](auto& s) { return QVariant(s.isShowTimeCounterDisabled()); }, false,
         [](auto& s) { s.setShowTimeCounterDisabled(true); }, true},
        {"IsTagUsersDisabled", [](auto& s) { return QVariant(s.isTagUsersDisabled()); }, false,
         [](auto& s) { s.setTagUsersDisabled(true); }, true},
        {"IsUnmutingByHostAllowed", [](auto& s) { return QVariant(s.isUnmutingByHostAllowed()); },
         false, [](auto& s) { s.setUnmutingByHostAllowed(true); }, true},
        {"IsVideoAccelerationEnabled",
         [](auto& s) { return QVariant(s.isVideoAccelerationEnabled()); }, false,
         [](auto& s) { s.setVideoAccelerationEnabled(true); }, true},
        {"RandomCallCountBeforeFeedback",
         [](auto& s) { return QVariant(s.randomCallCountBeforeFeedback()); }, 0,
         [](auto& s) { s.setRandomCallCountBeforeFeedback(-17); }, -17},
        {"SuppressScreenSharingWarning",
         [](auto& s) { return QVariant(s.isSharingWarningShown()); }, false,
         [](auto& s) { s.setSharingWarningShown(true); }, true},
        {"AppSettingsLastRegistrationType",
         [](auto& s) { return QVariant(s.lastRegistrationType()); }, 0,
         [](auto& s) { s.setLastRegistrationType(orvo::HVNRegistrationTypeManual); }, 2},
        {"AppSettingsTranslationLanguage",
         [](auto& s) { return opt(s.translationLanguageID()); },
         {},
         [](auto& s) { s.setTranslationLanguageID("zh"); },
         "zh"},
        {"IsSpeechToTextEnabled", [](auto& s) { return QVariant(s.isSTTEnabled()); }, true,
         [](auto& s) { s.setBool(false, "IsSpeechToTextEnabled"); }, false},
        {"HasAppLaunchedBefore", [](auto& s) { return QVariant(s.hasAppLaunchedBefore()); }, false,
         [](auto& s) { s.setHasAppLaunchedBefore(true); }, true},
        {"FeedbackUserNameKey",
         [](auto& s) { return opt(s.feedbackUserName()); },
         {},
         [](auto& s) { s.setFeedbackUserName("Müller, Jürg"); },
         "Müller, Jürg"},
        {"FeedbackUserEmailKey",
         [](auto& s) { return opt(s.feedbackUserEmail()); },
         {},
         [](auto& s) { s.setFeedbackUserEmail("j@example.org"); },
         "j@example.org"},
        {"UpdaterAlternateFeedURL",
         [](auto& s) { return opt(s.updaterAlternateFeedURL()); },
         {},
         [](auto& s) { s.setUpdaterAlternateFeedURL("https://a.example/feed.xml"); },
         "https://a.example/feed.xml"},
        {"BlurBackgroundAllowed", [](auto& s) { return QVariant(s.isBlurBackgroundAllowed()); },
         true, [](auto& s) { s.setBool(false, "BlurBackgroundAllowed"); }, false},
        {"BlurBackgroundEnabled", [](auto& s) { return QVariant(s.isBlurBackgroundEnabled()); },
         false, [](auto& s) { s.setBlurBackgroundEnabled(true); }, true},
        {"BackgroundImageEnabled", [](auto& s) { return QVariant(s.isBackgroundImageEnabled()); },
         false, [](auto& s) { s.setBackgroundImageEnabled(true); }, true},
        {"BackgroundImageFileURL", [](auto& s) { return QVariant(s.backgroundImageFileURL()); },
         QUrl(), [&](auto& s) { s.setBackgroundImageFileURL(image); }, image},
        {"MonochromaticFrozenFramesEnabled",
         [](auto& s) { return QVariant(s.isMonochromaticFrozenFramesEnabled()); }, false,
         [](auto& s) { s.setMonochromaticFrozenFramesEnabled(true); }, true},
        {"PreferredVideoLayout",
         [](auto& s) { return opt(s.preferredVideoLayout()); },
         {},
         [](auto& s) { s.setPreferredVideoLayout("Speaker"); },
         "Speaker"},
        {"Services/RemoteDialAllowedOrigins",
         [](auto& s) { return QVariant(s.remoteDialAllowedOrigins()); }, QStringList(),
         [](auto& s) { s.setRemoteDialAllowedOrigins({"http://127.0.0.2:8000"}); },
         QStringList{"http://127.0.0.2:8000"}},
        {"Services/UpdaterFeedURL",
         [](auto& s) { return opt(s.updaterFeedURL()); },
         {},
         [](auto& s) { s.setString("https://u.example/appcast.xml", "Services/UpdaterFeedURL"); },
         "https://u.example/appcast.xml"},
        {"Services/UpdaterForceAlternateFeed",
         [](auto& s) { return QVariant(s.isUpdaterAlternateFeedForced()); }, false,
         [](auto& s) { s.setBool(true, "Services/UpdaterForceAlternateFeed"); }, true},
        {"Services/FeedbackServerURL",
         [](auto& s) { return opt(s.feedbackServerURL()); },
         {},
         [](auto& s) { s.setString("https://f.example/", "Services/FeedbackServerURL"); },
         "https://f.example/"},
        {"Services/CrashReportServerURL",
         [](auto& s) { return opt(s.crashReportServerURL()); },
         {},
         [](auto& s) { s.setString("https://c.example/", "Services/CrashReportServerURL"); },
         "https://c.example/"},
        {"Services/CrashReportSecret", [](auto& s) { return QVariant(s.crashReportSecret()); },
         QString(), [](auto& s) { s.setString("0f6c-secret", "Services/CrashReportSecret"); },
         "0f6c-secret"},
        {"Services/ExtraCAFile",
         [](auto& s) { return opt(s.extraCAFile()); },
         {},
         [](auto& s) { s.setString("/etc/orvo/ca.pem", "Services/ExtraCAFile"); },
         "/etc/orvo/ca.pem"},
        {"Services/ProvisioningHost",
         [](auto& s) { return opt(s.provisioningHost()); },
         {},
         [](auto& s) { s.setString("prov.example:8443", "Services/ProvisioningHost"); },
         "prov.example:8443"},
        {"Services/DefaultSIPDomain",
         [](auto& s) { return opt(s.defaultSIPDomain()); },
         {},
         [](auto& s) { s.setString("sip.example", "Services/DefaultSIPDomain"); },
         "sip.example"},
    };
    for (const Setting& row : table) {
        SCOPED_TRACE(row.key);
        AppSettings settings(freshPath());
        EXPECT_EQ(row.get(settings), row.absent);
        row.set(settings);
        EXPECT_EQ(row.get(settings), row.written);
        const QString next = copyOf(settings);
        EXPECT_EQ(row.get(AppSettings(next)), row.written);
        // The file must hold exactly the row's key, so neither a getter nor the setter may write
        // anything else, such as defaults. This needs the new file made for each row.
        EXPECT_EQ(QSettings(next, QSettings::IniFormat).allKeys(), QStringList{row.key});
    }
}

TEST_F(AppSettingsTest, ValuesReadByTheirTextWithTheKeysDefaultForOthers) {
    struct Case {
        const char* ini;
        std::function<QVariant(const AppSettings&)> get;
        QVariant expected;
    };
    // For bools, 1, 2 and TRUE read as true, and 0, false and an empty text as false. Words such
    // as yes or hello and the list a, b fall back to the default, which is false for both keys
    // used here.
    const auto unmuting = [](auto& s) { return QVariant(s.isUnmutingByHostAllowed()); };
    const auto highlight = [](auto& s) { return QVariant(s.isHighlightActiveSpeakerDisabled()); };
    // Whole numbers in range are taken, and the words true and false give 1 and 0. 4294967296 is
    // 2^32, too large for a 32-bit integer, and gives the default 0, as do abc and 1.5.
    const auto count = [](auto& s) { return QVariant(s.randomCallCountBeforeFeedback()); };
    // A list gives its first entry, so pt-BR, en reads as pt-BR; an empty text and @Invalid() read
    // as no language.
    const auto language = [](auto& s) { return opt(s.appLanguageID()); };
    const auto origins = [](auto& s) { return QVariant(s.remoteDialAllowedOrigins()); };
    const auto image = [](auto& s) { return QVariant(s.backgroundImageFileURL()); };
    // Unlike the language, a name written as a list is refused, not cut to its first entry.
    // QSettings marks a text that begins with @ by doubling the sign, so @@at reads as @at.
    const auto name = [](auto& s) { return opt(s.feedbackUserName()); };
    const Case cases[] = {
        {"IsUnmutingByHostAllowed=yes", unmuting, false},
        {"IsUnmutingByHostAllowed=false", unmuting, false},
        {"IsUnmutingByHostAllowed=0", unmuting, false},
        {"IsUnmutingByHostAllowed=\"\"", unmuting, false},
        {"IsUnmutingByHostAllowed=1", unmuting, true},
        {"IsHighlightActiveSpeakerDisabled=hello", highlight, false},
        {"IsHighlightActiveSpeakerDisabled=TRUE", highlight, true},
        {"IsHighlightActiveSpeakerDisabled=2", highlight, true},
        {"IsHighlightActiveSpeakerDisabled=a, b", highlight, false},
        {"RandomCallCountBeforeFeedback=abc", count, 0},
        {"RandomCallCountBeforeFeedback=12", count, 12},
        {"RandomCallCountBeforeFeedback=true", count, 1},
        {"RandomCallCountBeforeFeedback=false", count, 0},
        {"RandomCallCountBeforeFeedback=4294967296", count, 0},
        {"RandomCallCountBeforeFeedback=1.5", count, 0},
        {"AppleLanguages=", language, {}},
        {"AppleLanguages=@Invalid()", language, {}},
        {"AppleLanguages=fr", language, "fr"},
        {"AppleLanguages=pt-BR, en", language, "pt-BR"},
        {"FeedbackUserNameKey=a, b", name, {}},
        {"FeedbackUserNameKey=@@at", name, "@at"},
        {"[Services]\nRemoteDialAllowedOrigins=http://a.test, http://b.test:81", origins,
         QStringList{"http://a.test", "http://b.test:81"}},
        {"[Services]\nRemoteDialAllowedOrigins=http://a.test", origins,
         QStringList{"http://a.test"}},
        {"BackgroundImageFileURL=/home/u/b.png", image, QUrl::fromLocalFile("/home/u/b.png")},
        {"BackgroundImageFileURL=", image, QUrl()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Rows start in the General section, whose keys have no prefix; a row for another section
        // brings its own header, which ends General.
        const AppSettings settings(writeIni(QByteArray("[General]\n") + c.ini + "\n"));
        EXPECT_EQ(c.get(settings), c.expected);
    }
}

TEST_F(AppSettingsTest, ABoolReadsAsZeroOrOneAndNoneRemovesAString) {
    AppSettings settings(freshPath());
    settings.setBool(true, "IsTagUsersDisabled");
    settings.setBool(false, "IsJoinAudioMutedDisabled");
    settings.setString("x", "PreferredVideoLayout");
    // Setting nullopt takes out the key written one line above, and the last check makes sure that
    // not even an empty entry stays in the file.
    settings.setPreferredVideoLayout(std::nullopt);
    settings.setMap({{"RegistrationManualRegistrarKey", "r.example"}}, "RegistrationManualInfo");
    const AppSettings next(copyOf(settings));
    // The checks run on the store that wrote the values and on one that reads its file, because a
    // value held in memory and the same value read back from text can differ in type.
    for (const AppSettings* s : std::initializer_list<const AppSettings*>{&settings, &next}) {
        EXPECT_EQ(s->intForKey("IsTagUsersDisabled"), 1);
        EXPECT_EQ(s->intForKey("IsJoinAudioMutedDisabled"), 0);
        EXPECT_EQ(s->preferredVideoLayout(), std::nullopt);
        EXPECT_EQ(s->mapForKey("RegistrationManualInfo").value("RegistrationManualRegistrarKey"),
                  "r.example");
        EXPECT_TRUE(s->mapForKey("IsTagUsersDisabled").isEmpty());
    }
    EXPECT_FALSE(
        QSettings(copyOf(settings), QSettings::IniFormat).contains("PreferredVideoLayout"));
}

TEST_F(AppSettingsTest, AListOfDictionariesOfAnyLengthReadsBack) {
    const QVariantMap a{{"RecentLastNumberKey", "a@x"}};
    const QVariantMap b{{"RecentLastNumberKey", "b@x"}};
    // Lengths 0 and 1 are tried besides 2 because in the file they are easily taken for no value
    // or for the single entry itself.
    for (const QVariantList& list : {QVariantList{}, QVariantList{a}, QVariantList{a, b}}) {
        SCOPED_TRACE(list.size());
        AppSettings settings(freshPath());
        settings.setList(list, "LoginDataKey");
        settings.setBool(true, "IsTagUsersDisabled");
        const AppSettings next(copyOf(settings));
        EXPECT_EQ(next.listForKey("LoginDataKey"), list);
        EXPECT_TRUE(next.listForKey("IsTagUsersDisabled").isEmpty());  // not a list
        EXPECT_TRUE(next.listForKey("Absent").isEmpty());
    }
}

// A list nested `depth` times around one bool, as the file's escaped text.
QByteArray nestedLists(int depth) {
    QByteArray text = "@Variant(";
    // Each turn adds the header of a list with one entry, and that entry is whatever follows:
    // nestedLists(2) is two headers and then the bool. The depth stays a plain number this way, 40
    // in the test below.
    for (int i = 0; i < depth; ++i) {
        text += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    }
    return text + "\\0\\0\\0\\x1\\x1)";
}

TEST_F(AppSettingsTest, AHostileSerializedValueReadsAsAbsentAndIsDroppedOnTheNextWrite) {
    // Each value is refused: a type these settings never store (GUI, user,
    // date and geometry types), a count or size past the blob's end, or a
    // nesting deeper than any record.
    const QByteArray cases[] = {
        "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)",                      // list of 2^31 entries
        "@Variant(\\0\\0\\0\\v\\x33\\x33\\x33\\x33)",                      // string list
        "@Variant(\\0\\0\\0\\b\\xff\\xff\\xff\\xf0)",                      // dictionary
        "@Variant(\\0\\0\\0\\x41\\0\\0\\0\\0)",                            // QPixmap
        "@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)",  // QColor
        "@Variant(\\0\\0\\0\\x46\\0\\0\\0\\0)",                            // QImage
        "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\aQColor\\0\\x1\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)",
        "@Variant(\\0\\0\\0\\n\\0\\0\\0\\x64\\0s\\0\\x33)",      // text of 100 bytes, 4 there
        "@Variant(\\0\\0\\0\\n\\0\\0\\0\\x3\\0s\\0)",            // odd byte count
        "@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0k)",  // cut in its first entry
        "@Variant(\\0\\0\\0\\b\\0\\0\\0\\x2\\0\\0\\0\\x2\\0k\\0\\0\\0\\x1\\x1)",
        "@Variant(\\0\\0\\0)",
        "@Variant()",
        nestedLists(40),
        "a, @Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)",
        "@DateTime(\\0\\0\\0\\x10\\0%\\x80\\x9b\\0\\0\\0\\0\\x1)",
        "@Rect(1 2 3 4)",
    };
    // The same value is put under a key in both sections, with good values beside it, so a refusal
    // must cost that one entry and not its section or the whole file.
    for (const QByteArray& value : cases) {
        SCOPED_TRACE(value.toStdString());
        const orvo::test::CapturedLog log;
        const QString path =
            writeIni("[General]\nIsTagUsersDisabled=true\nRegistrationManualInfo=" + value +
                     "\n[Services]\nCrashReportSecret=" + value + "\nProvisioningHost=p.example\n");
        AppSettings settings(path);
        // Whichever type is asked for, the answer is the one for a missing key, so a caller needs
        // no separate path for refused values.
        EXPECT_TRUE(settings.mapForKey("RegistrationManualInfo").isEmpty());
        EXPECT_TRUE(settings.listForKey("RegistrationManualInfo").isEmpty());
        EXPECT_TRUE(settings.stringListForKey("RegistrationManualInfo").isEmpty());
        EXPECT_EQ(settings.stringForKey("RegistrationManualInfo"), std::nullopt);
        EXPECT_EQ(settings.crashReportSecret(), "");
        // The other values of both sections still read.
        EXPECT_TRUE(settings.isTagUsersDisabled());
        EXPECT_EQ(settings.provisioningHost(), "p.example");
        // The log must name the full key with its section. At least one line is asked for, not
        // exactly one, so it stays open how many of the reads report it.
        EXPECT_GE(log.count("Services/CrashReportSecret"), 1);
        EXPECT_GE(log.count("RegistrationManualInfo"), 1);

        // A write of an unrelated key puts out the whole file again. The refused entries must be
        // gone from its text, while the good values of both sections and the new one must be there
        // for the next launch.
        settings.setHasAppLaunchedBefore(true);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.contains("RegistrationManualInfo")) << text.toStdString();
        EXPECT_FALSE(text.contains("CrashReportSecret")) << text.toStdString();
        const AppSettings next(copyOf(settings));
        EXPECT_TRUE(next.isTagUsersDisabled());
        EXPECT_TRUE(next.hasAppLaunchedBefore());
        EXPECT_EQ(next.provisioningHost(), "p.example");
    }
}

TEST_F(AppSettingsTest, ARefusedValueIsNamedInTheLogWithoutItsText) {
    const orvo::test::CapturedLog log;
    // The blob announces a longer text than it holds and is refused. Its content may still be part
    // of a secret, so the log may name the key but not quote the value.
    const AppSettings settings(
        writeIni("[Services]\nCrashReportSecret=@Variant("
                 "\\0\\0\\0\\n\\0\\0\\0\\x64\\0s\\0e\\0k\\0r\\0t)\n"));
    EXPECT_EQ(settings.crashReportSecret(), "");
    EXPECT_GE(log.count("Services/CrashReportSecret"), 1);
    // The search covers the escape signs as well as a piece from the middle of the value, so a
    // shortened quotation is found too.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("\\0"), std::string::npos) << line;
        EXPECT_EQ(line.find("k\\0r"), std::string::npos) << line;
    }
}

// Values as earlier builds stored them through QSettings read the same.
TEST_F(AppSettingsTest, FilesWrittenByQSettingsReadAsQSettingsReadsThem) {
    const QVariantMap nested{{"Text", "a, b; c=d \"q\" \\ \n\t x"},
                             {"Number", 7},
                             {"Flag", true},
                             {"Names", QStringList{"x", "y, z"}},
                             {"Empty", QString()},
                             {"Inner", QVariantMap{{"List", QVariantList{1, "two", false}}}}};
    // Besides plain text there are separators, quotes, control characters, a leading @ and
    // embedded NULs. Values with NULs give their length, since they would otherwise end at the
    // first one. The literal is split after x01 because the hex escape would take in the c of
    // control.
    const QVariant values[] = {
        "plain",
        " spaced out ",
        "comma, semicolon; equals= \"quoted\" back\\slash",
        "line\nbreak\ttab\x01"
        "control",
        QString::fromUtf8("ünïcødé ✓ 𝄞"),
        "@at sign",
        QString::fromUtf16(u"tab\t\ufeffmark inside, \ufeff at a start"),
        QString::fromUtf16(u"nul\0 and \u00ff\u0ffa, =@Variant(\0\0\0\t)", 28),
        "@@two",
        QString(),
        42,
        -1,
        true,
        QStringList{},
        QStringList{"one"},
        QStringList{"a", "b, c", " d ", "@e", ""},
        QVariantMap{},
        nested,
        QVariantList{},
        QVariantList{nested},
        QVariantList{nested, QVariantMap{{"RecentLastNumberKey", "b@x"}}},
        QVariantList{"a", 2, QVariantMap{{"k", "v"}}},
        QUrl::fromLocalFile("/tmp/back ground ü.png"),
        QByteArray("\x00\x01raw\xff", 7),
    };
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.toString().toStdString() + " " + value.typeName());
        const QString path = freshPath();
        {
            // The inner scope ends this object, which saves the file before it is copied and read.
            QSettings qt(path, QSettings::IniFormat);
            qt.setValue("Key", value);
            qt.setValue("Services/Key", value);
        }
        // Read from its text (QSettings keeps the written types in process).
        const QString copy = freshPath();
        ASSERT_TRUE(QFile::copy(path, copy));
        // The measure is what QSettings makes of the text, not the value put in: 42 is written as
        // digits and comes back as the text 42. The type found here then picks the getter in the
        // switch.
        const QVariant expected = QSettings(copy, QSettings::IniFormat).value("Key");
        const AppSettings settings(path);
        for (const QString key : {"Key", "Services/Key"}) {
            switch (expected.typeId()) {
                case QMetaType::QVariantMap:
                    EXPECT_EQ(settings.mapForKey(key), expected.toMap());
                    break;
                case QMetaType::QVariantList:
                    EXPECT_EQ(settings.listForKey(key), expected.toList());
                    break;
                case QMetaType::QStringList:
                    EXPECT_EQ(settings.stringListForKey(key), expected.toStringList());
                    break;
                // These two types are not offered as text, so the string getter gives none. They
                // are still kept when the file is written again, as the last check of the loop
                // shows.
                case QMetaType::QUrl:
                case QMetaType::QByteArray:
                    EXPECT_EQ(settings.stringForKey(key), std::nullopt);
                    break;
                default:
                    // An empty list is written as @Invalid() and reads as an invalid QVariant,
                    // which equals what opt() makes of a missing value.
                    EXPECT_EQ(opt(settings.stringForKey(key)), expected);
            }
        }
        // Written back by these settings, the file still reads the same to QSettings.
        AppSettings rewritten(copy);
        rewritten.setBool(true, "Other");
        EXPECT_EQ(QSettings(copyOf(rewritten), QSettings::IniFormat).value("Key"), expected);
    }
    const QUrl image = QUrl::fromLocalFile("/tmp/back ground ü.png");
    const QString path = freshPath();
    QSettings(path, QSettings::IniFormat).setValue("BackgroundImageFileURL", image);
    EXPECT_EQ(AppSettings(path).backgroundImageFileURL(), image);
}

// Returns just the nine permission bits, without the file type: 0600 is read and write for the
// owner alone. If stat() fails, the test is marked as failed and the zeroed struct gives 0.
mode_t fileMode(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 0777;
}

TEST_F(AppSettingsTest, TheSharedStoreIsTheUsersOwnFileInTheConfigFolder) {
    AppSettings& shared = AppSettings::sharedInstance();
    EXPECT_EQ(&shared, &AppSettings::sharedInstance());
    // The shared store must lie in the folder this variable names; the check stops the test before
    // it writes anything when the variable is not set.
    ASSERT_FALSE(qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
    EXPECT_EQ(shared.filePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Zelvane/Orvo.conf");
    // Stores the value it already has, which makes the store write its file without changing what
    // other tests read from it.
    shared.setHasAppLaunchedBefore(shared.hasAppLaunchedBefore());
    EXPECT_EQ(fileMode(shared.filePath()), 0600u);

    // Made by hand, readable by all: private from the next write on.
    const QString path = writeIni("[Services]\nCrashReportSecret=s\n");
    ASSERT_TRUE(QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    AppSettings settings(path);
    settings.setTagUsersDisabled(true);
    EXPECT_EQ(fileMode(path), 0600u);
    EXPECT_EQ(settings.crashReportSecret(), "s");
}

TEST_F(AppSettingsTest, AWriteThroughALinkReplacesItsTargetAndKeepsTheLink) {
    const QString target = writeIni("[General]\nIsTagUsersDisabled=true\n");
    const QString link = freshPath();
    ASSERT_TRUE(QFile::link(target, link));
    AppSettings settings(link);
    // If the write put a new file at the given path, the link itself would be replaced and the
    // target would keep its old content. So the path must still be a link, and the target must
    // hold both the old value and the new one.
    settings.setHasAppLaunchedBefore(true);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const AppSettings direct(target);
    EXPECT_TRUE(direct.isTagUsersDisabled());
    EXPECT_TRUE(direct.hasAppLaunchedBefore());
}

// As the recent dials' shared store saves when the program exits: a static
// made after the settings and before their first write writes at exit.
TEST_F(AppSettingsTest, AStaticWritesAtExit) {
    // In this style the child starts the test program again and runs this test up to the death
    // statement, so its fixture has another temporary folder than the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test anew: it takes the file from the environment.
    if (qEnvironmentVariableIsEmpty("ORVO_TEST_EXIT_SETTINGS")) {
        // The child inherits the environment, finds the variable set and so uses the parent's
        // path.
        qputenv("ORVO_TEST_EXIT_SETTINGS", freshPath().toLocal8Bit());
    }
    const QString path = qEnvironmentVariable("ORVO_TEST_EXIT_SETTINGS");
    // std::exit() destroys statics in reverse order of construction, so saver goes before settings
    // and its write still finds a living store. Made in the other order, saver would write to a
    // destroyed object.
    EXPECT_EXIT(
        {
            static AppSettings settings(path);
            struct SavesAtExit {
                ~SavesAtExit() { settings.setBool(true, "SavedAtExit"); }
            };
            static SavesAtExit saver;
            settings.setBool(true, "IsTagUsersDisabled");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The death statement runs in the child alone, so both values come from the file it left: the
    // first written in normal running, the second during exit.
    const AppSettings next(path);
    EXPECT_TRUE(next.isTagUsersDisabled());
    EXPECT_TRUE(next.boolForKey("SavedAtExit"));
    qunsetenv("ORVO_TEST_EXIT_SETTINGS");
}

TEST_F(AppSettingsTest, ThreadsReadAndWriteOneStore) {
    AppSettings settings(freshPath());
    constexpr int kWrites = 20;
    std::vector<std::thread> threads;
    // Each thread writes a key of its own, so it must read back precisely what it has just written
    // even while the others save to the same file.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&settings, t] {
            const QString key = "Count" + QString::number(t);
            for (int i = 1; i <= kWrites; ++i) {
                settings.setInt(i, key);
                EXPECT_EQ(settings.intForKey(key), i);
                EXPECT_FALSE(settings.isUnmutingByHostAllowed());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The last state of the file must hold 20 for all four keys. A thread that saved from an
    // outdated state could leave another thread's count behind.
    const AppSettings next(copyOf(settings));
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(next.intForKey("Count" + QString::number(t)), kWrites);
    }
}

TEST_F(AppSettingsTest, SettersPostNothingAndAnAnnouncementPostsOnceWithItsKey) {
    AppSettings settings(freshPath());
    QObject context;
    std::vector<orvo::Notification> heard;
    // Listens on the default center, where the setters must post nothing; a notification comes
    // just when notifyObserversWithKey() is called.
    orvo::NotificationCenter::defaultCenter().observe(
        "AppSettingsChangedNotification", &context,
        [&](const orvo::Notification& n) { heard.push_back(n); });
    // These two settings have a Qt signal besides. Setting the image flag to false, which is its
    // default, still emits, so the signal tells of a write and not of a changed value.
    QSignalSpy blur(&settings, &AppSettings::blurBackgroundEnabledChanged);
    QSignalSpy image(&settings, &AppSettings::backgroundImageEnabledChanged);

    settings.setTagUsersDisabled(true);
    settings.setTranslationLanguageID("de");
    settings.setAppLanguageID("fr");
    settings.setBlurBackgroundEnabled(true);
    settings.setBackgroundImageEnabled(false);
    settings.setLastRegistrationType(1);
    EXPECT_TRUE(heard.empty());
    ASSERT_EQ(blur.count(), 1);
    EXPECT_EQ(blur.at(0).at(0), true);
    ASSERT_EQ(image.count(), 1);
    EXPECT_EQ(image.at(0).at(0), false);

    // The key is not checked against the known ones: Unknown is announced like a real key.
    for (const char* key : {"IsTagUsersDisabled", "Unknown"}) {
        heard.clear();
        settings.notifyObserversWithKey(key);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].sender, nullptr);
        EXPECT_EQ(heard[0].userInfo, (QVariantMap{{"Key", key}}));
        EXPECT_EQ(AppSettings::changedKey(heard[0]), key);
    }
    EXPECT_EQ(AppSettings::changedKey({"AppSettingsChangedNotification", nullptr, {}}), "Unknown");
}

}  // namespace
