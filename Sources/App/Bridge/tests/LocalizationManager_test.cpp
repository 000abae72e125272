/*
 * Checks how the interface and caption languages are chosen, stored and listed, and that the
 * English catalog has a text for the keys the sources use. The first tests give
 * LocalizationManager a settings file and a folder of empty catalogs, then compare its answers
 * with tables. Later ones install the compiled catalogs into the running application and read
 * texts through the shared text functions. The rest parse the English .ts file and compare it with
 * keys found by lupdate or by a search of the sources. The default locale and the installed
 * translators belong to the whole process, so tests that depend on the locale set it before they
 * build a manager.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/LocalizationManager.h"
#include "App/Bridge/SharedTexts.h"
#include "Core/Base/NotificationCenter.h"

namespace {

using orvo::AppSettings;
using orvo::LanguageInfo;
using orvo::LocalizationManager;

// The default locale of a test, put back after it.
class DefaultLocale {
public:
    explicit DefaultLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }

private:
    // A default-constructed QLocale takes the current default, and members are initialised before
    // the constructor body runs, so this holds the locale from before setDefault.
    QLocale saved_;
};

class LocalizationManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A catalog folder holding (empty) catalogs of the given languages.
    QString catalogs(const QStringList& identifiers) {
        // The counter is shared with settingsPath, so a test that needs several folders and
        // settings files gets a fresh name each time, such as "0" and then "1.conf".
        const QString folder = dir_.filePath(QString::number(folders_++));
        QDir().mkpath(folder);
        for (const QString& id : identifiers) {
            QFile file(folder + "/orvo_" + id + ".qm");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return folder;
    }

    QString settingsPath() { return dir_.filePath(QString::number(folders_++) + ".conf"); }

    QTemporaryDir dir_;
    int folders_ = 0;
};

QStringList identifiers(const QList<LanguageInfo>& languages) {
    QStringList ids;
    for (const LanguageInfo& l : languages) {
        ids.push_back(l.identifier);
    }
    return ids;
}

TEST_F(LocalizationManagerTest, InterfaceAndCaptionLanguagesByStoreLocaleAndCatalogs) {
    // An empty stored value means that the user has chosen nothing. An empty expected language
    // means that no catalog fits, not even English.
    struct Case {
        QStringList catalogs;
        const char* locale;
        std::optional<QString> storedLanguage;
        std::optional<QString> storedCaption;
        std::optional<QString> language;
        std::optional<QString> caption;
    };
    const std::optional<QString> none;
    // A stored language beats the locale, and the region is dropped if only the plain language has
    // a catalog: "pt_BR" gives "pt". A stored language with no catalog leads to English and not to
    // the locale, as "it" under de_DE shows. With no stored caption the caption follows the
    // interface language if that one was stored or came from the locale, but only where a caption
    // entry exists: "pt" has none and gives "en-US".
    const Case cases[] = {
        {{"en", "de", "fr"}, "de_CH", none, none, "de", "de-DE"},
        {{"en", "fr"}, "de_CH", none, none, "en", "en-US"},
        {{"en", "fr"}, "fr_CA", none, none, "fr", "fr-FR"},
        {{"en", "de", "pt"}, "en_US", "pt", none, "pt", "en-US"},
        {{"en", "pt"}, "en_US", "pt_BR", none, "pt", "en-US"},
        {{"en", "de"}, "en_US", "de_AT", none, "de", "de-DE"},
        {{"en", "de"}, "de_DE", "it", none, "en", "en-US"},
        {{"en", "fr"}, "en_US", "fr", "zh", "fr", "zh"},
        {{"en", "fr"}, "en_US", "fr", "de", "fr", "de-DE"},
        {{"en", "fr"}, "en_US", "fr", "de_CH", "fr", "de-DE"},
        {{"en", "fr"}, "en_US", "fr", "xx", "fr", "en-US"},
        {{"de", "fr"}, "ja_JP", none, none, none, "en-US"},
        {{}, "de_CH", none, none, none, "en-US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.catalogs.join(",") + " " + c.locale + " " + c.storedLanguage.value_or("-") +
                      " " + c.storedCaption.value_or("-"))
                         .toStdString());
        // Set before the manager is built, and declared first so that it is put back only after
        // the manager and the settings are gone.
        const DefaultLocale locale(c.locale);
        AppSettings settings(settingsPath());
        if (c.storedLanguage) {
            settings.setAppLanguageID(*c.storedLanguage);
        }
        // Passed on even when empty, so rows without a stored caption also go through the setter.
        settings.setTranslationLanguageID(c.storedCaption);
        const LocalizationManager manager(settings, catalogs(c.catalogs));
        EXPECT_EQ(manager.currentLanguage(), c.language);
        EXPECT_EQ(manager.currentTranslationLanguage(), c.caption);
    }
}

TEST_F(LocalizationManagerTest, AChoiceStoresTheShortIdentifierAndAnnouncesNothing) {
    const DefaultLocale locale("en_US");
    AppSettings settings(settingsPath());
    LocalizationManager manager(settings, catalogs({"de", "en", "fr"}));
    QObject context;
    int posts = 0;
    // The observer is registered after the manager is built, so only posts caused by the choices
    // below are counted.
    orvo::NotificationCenter::defaultCenter().observe("AppSettingsChangedNotification", &context,
                                                      [&](const auto&) { ++posts; });

    // The store keeps the short form while the manager reports the full one: choosing "German"
    // stores "de" and reads back as "de-DE". "Chinese" has no region, so both are "zh".
    struct Choice {
        const char* title;
        const char* stored;
        const char* caption;
    };
    for (const Choice& c : {Choice{"Chinese", "zh", "zh"}, Choice{"German", "de", "de-DE"}}) {
        SCOPED_TRACE(c.title);
        qsizetype index = 0;
        // Looks the index up by title so that the test does not depend on the order of the list.
        // The title has to exist, since nothing else ends the loop before at() runs past the end.
        while (manager.translationLanguages().at(index).title != c.title) {
            ++index;
        }
        manager.setCurrentTranslationLanguageIndex(index);
        EXPECT_EQ(settings.translationLanguageID(), c.stored);
        EXPECT_EQ(manager.currentTranslationLanguageIndex(), index);
        EXPECT_EQ(manager.currentTranslationLanguage(), c.caption);
    }

    ASSERT_EQ(identifiers(manager.languages()), (QStringList{"de", "en", "fr"}));
    manager.setCurrentLanguageIndex(2);
    EXPECT_EQ(settings.appLanguageID(), "fr");
    EXPECT_EQ(manager.currentLanguageIndex(), 2);
    // Just below the first index and just past the last of three languages.
    for (const qsizetype outside : {qsizetype(-1), qsizetype(3)}) {
        manager.setCurrentLanguageIndex(outside);
    }
    // The caption list has fourteen entries, so 14 is the first index past its end.
    for (const qsizetype outside : {qsizetype(-1), qsizetype(14)}) {
        manager.setCurrentTranslationLanguageIndex(outside);
    }
    // The indexes out of range changed nothing: these are still the last valid choices, French and
    // German.
    EXPECT_EQ(settings.appLanguageID(), "fr");
    EXPECT_EQ(settings.translationLanguageID(), "de");
    EXPECT_EQ(posts, 0);
}

TEST_F(LocalizationManagerTest, CatalogsAreListedSortedWithTheirOwnNames) {
    // Given out of order on purpose. "Base" and "xx" name no known language and are left out. "ES"
    // keeps its capitals but sorts between "en" and "fr", so the order ignores case. The files are
    // empty, so the display names cannot come from them.
    const QString folder =
        catalogs({"pt_BR", "fr", "Base", "nb", "en", "de", "sv", "xx", "de_CH", "ES"});
    // Neither file may be listed: the first lacks the "orvo_" prefix and the second the ".qm"
    // ending.
    QFile(folder + "/other.qm").open(QIODevice::WriteOnly);
    QFile(folder + "/orvo_it.ts").open(QIODevice::WriteOnly);
    const QList<LanguageInfo> expected = {
        {"de", "de", "Deutsch"},         {"de_CH", "de_CH", "Schweizer Hochdeutsch"},
        {"en", "en", "English"},         {"ES", "ES", "Español"},
        {"fr", "fr", "Français"},        {"nb", "nb", "Norsk Bokmål"},
        {"pt_BR", "pt_BR", "Português"}, {"sv", "sv", "Svenska"},
    };
    EXPECT_EQ(LocalizationManager::loadLanguages(folder), expected);
    EXPECT_EQ(expected.front().description(), "LanguageInfo de de Deutsch");
}

TEST_F(LocalizationManagerTest, CaptionLanguagesAreTheFourteenFixedEntries) {
    const QList<LanguageInfo> expected = {
        {"en", "en-US", "English"},  {"da", "da-DK", "Danish"},     {"de", "de-DE", "German"},
        {"es", "es-ES", "Spanish"},  {"fr", "fr-FR", "French"},     {"it", "it-IT", "Italian"},
        {"ja", "ja-JP", "Japanese"}, {"nb", "nb-NO", "Norwegian"},  {"pl", "pl-PL", "Polish"},
        {"sv", "sv-SE", "Swedish"},  {"zh", "zh", "Chinese"},       {"uk", "uk-UA", "Ukrainian"},
        {"ru", "ru-RU", "Russian"},  {"vi", "vi-VN", "Vietnamese"},
    };
    EXPECT_EQ(LocalizationManager::loadTranslationLanguages(), expected);
}

TEST_F(LocalizationManagerTest, TheCompiledCatalogsFallBackToEnglishForAMissingKey) {
    const DefaultLocale locale("en_US");
    AppSettings settings(settingsPath());
    // With no translator installed, a text function returns its key. This shows that the texts
    // found below come from the catalogs.
    EXPECT_EQ(orvo::feedbackButtonText(), "WarningDialog_Feedback_Button_Text");
    struct Case {
        const char* language;
        const char* feedback;
        const char* warning;
    };
    // The German catalog has no finished text for "Warning_Caption_Text".
    for (const Case& c :
         {Case{"de", "Feedback senden", "Warning"}, Case{"en", "Send Feedback", "Warning"},
          Case{"it", "Send Feedback", "Warning"}}) {
        SCOPED_TRACE(c.language);
        settings.setAppLanguageID(c.language);
        // Made anew for each language and destroyed at the end of the round, so that one round's
        // translators do not answer in the next.
        LocalizationManager manager(settings);
        ASSERT_TRUE(identifiers(manager.languages()).contains("de"));
        // The application instance is dereferenced, so the test program must have created it
        // before the tests run.
        ASSERT_TRUE(manager.installTranslators(*QCoreApplication::instance()));
        EXPECT_EQ(orvo::feedbackButtonText(), c.feedback);
        EXPECT_EQ(orvo::warningCaptionText(), c.warning);
        EXPECT_EQ(orvo::applicationTitleText(), "Orvo");
        EXPECT_EQ(orvo::okButtonText(), "OK");
    }
    // The bare key is back, so the translators went away with the last manager.
    EXPECT_EQ(orvo::warningCaptionText(), "Warning_Caption_Text");
}

// The keys of a catalog made by lupdate that have no English text, and the
// texts that are not keyed by an ID.
QStringList keysWithoutEnglish(const QString& tsPath) {
    QFile file(tsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // The error is returned as an entry, so a caller that expects an empty list fails with the
        // path in its message.
        return {"cannot read " + tsPath};
    }
    QStringList missing;
    QXmlStreamReader xml(&file);
    QString id;
    QString source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
            // The ID and the source text are carried from one element to the next and judged at
            // the end of the message. Clearing the source here keeps a message without one from
            // inheriting the text of the message before.
            id = xml.attributes().value("id").toString();
            source.clear();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // A missing ID is checked first, because a text made with tr() has a source but no key
            // and would otherwise pass as complete.
            if (id.isEmpty()) {
                missing.push_back("(no ID) " + source);
            } else if (source.isEmpty()) {
                missing.push_back(id);
            }
        }
    }
    // A parse error also ends the loop, so without this entry a catalog cut off halfway could look
    // complete.
    if (xml.hasError()) {
        missing.push_back(xml.errorString());
    }
    return missing;
}

TEST_F(LocalizationManagerTest, EveryKeyOfTheSourcesHasEnglishText) {
    EXPECT_EQ(keysWithoutEnglish(ORVO_ENGLISH_CATALOG_TS), QStringList());

    // The check itself, on sources lupdate reads as it reads ours.
    QFile source(dir_.filePath("texts.cpp"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // One text of each kind: a key with its "//%" English text, a key without, and a tr() text
    // with no key. Only the last two may be reported.
    source.write(
        "#include <QString>\n"
        "QString a() {\n    //% \"Written\"\n    return qtTrId(\"Key_With_Text\");\n}\n"
        "QString b() { return qtTrId(\"Key_Without_Text\"); }\n"
        "QString c() { return QObject::tr(\"Not keyed\"); }\n");
    // Closing writes the buffered text to disk before lupdate opens the file.
    source.close();
    QProcess lupdate;
    lupdate.start(ORVO_LUPDATE, {"-silent", source.fileName(), "-ts", dir_.filePath("t.ts")});
    ASSERT_TRUE(lupdate.waitForFinished(30000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
    EXPECT_EQ(keysWithoutEnglish(dir_.filePath("t.ts")),
              (QStringList{"Key_Without_Text", "(no ID) Not keyed"}));
}

// Keys named at run time (`localizedAlertText`) escape lupdate: each one
// the sources name must still have its English text somewhere.
TEST(EnglishCatalog, EveryKeyNamedAtRunTimeHasEnglishText) {
    QStringList withText;
    {
        QFile file(ORVO_ENGLISH_CATALOG_TS);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString id;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
                id = xml.attributes().value("id").toString();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("source") &&
                       !xml.readElementText().isEmpty()) {
                // Reached only for a source element with text, and the ID is that of the message
                // around it. Keys with an empty source stay out of the list and count as missing
                // below.
                withText << id;
            }
        }
    }
    // Captures the key when it is written as a literal inside the call; white space or a line
    // break after the bracket is allowed. Calls that pass a variable do not match.
    const QRegularExpression named(
        QStringLiteral(R"re(localizedAlertText\(\s*QStringLiteral\("([^"]+)"\)\s*\))re"));
    QStringList missing;
    int seen = 0;
    for (const char* folder : {"Sources", "ZVControls"}) {
        QDirIterator it(QStringLiteral(ORVO_SOURCE_ROOT "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Keys that appear only in test or fuzz code need no English text.
            if (path.contains(QLatin1String("/tests/")) || path.contains(QLatin1String("/fuzz/"))) {
                continue;
            }
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = named.globalMatch(text); match.hasNext();) {
                const QString key = match.next().captured(1);
                ++seen;
                if (!withText.contains(key)) {
                    missing << key;
                }
            }
        }
    }
    // A pattern that no longer matched anything would leave the missing list empty, so at least
    // one key has to be found.
    EXPECT_GT(seen, 0);
    EXPECT_EQ(missing, QStringList());
}

TEST_F(LocalizationManagerTest, TheEnglishCatalogGivesEveryKeyItsText) {
    QFile file(ORVO_ENGLISH_CATALOG_TS);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    AppSettings settings(settingsPath());
    settings.setAppLanguageID("en");
    LocalizationManager manager(settings);
    ASSERT_TRUE(manager.installTranslators(*QCoreApplication::instance()));
    QXmlStreamReader xml(&file);
    int keys = 0;
    QString id;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
            id = xml.attributes().value("id").toString();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
            ++keys;
            // readElementText moves the reader on, which is fine here because EXPECT_EQ evaluates
            // its arguments once. For a message without an ID the lookup gets an empty key.
            EXPECT_EQ(qtTrId(id.toUtf8().constData()), xml.readElementText()) << id.toStdString();
        }
    }
    // Keeps the test from passing on a catalog in which the loop found next to nothing to compare.
    EXPECT_GE(keys, 4);
}

}  // namespace
