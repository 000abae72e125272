/*
 * Turns stored identifiers into list positions and back, and loads the matching catalogs. The
 * constructor builds both lists once, and the index getters resolve a setting, or a fallback for
 * it, through indexForLanguageID on every call, so nothing about the current choice is cached
 * here. Setters write an identifier to the settings and leave the installed translators alone.
 * installTranslators is what puts a choice into effect, by asking currentLanguage() which catalog
 * belongs above the English one.
 */
#include "App/Bridge/LocalizationManager.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMap>
#include <QTranslator>

#include <algorithm>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// Prefix and suffix serve both ways: catalogPath builds a file name from them and loadLanguages
// cuts an identifier out of one, so the two must agree.
constexpr const char* kCatalogPrefix = "orvo_";
constexpr const char* kCatalogSuffix = ".qm";
constexpr const char* kEnglish = "en";

QString catalogPath(const QString& folder, const QString& identifier) {
    return folder + QLatin1Char('/') + QLatin1String(kCatalogPrefix) + identifier +
           QLatin1String(kCatalogSuffix);
}

// Uppercases by the rules of the given locale, since the capital of a letter can depend on the
// language. Splitting keeps empty pieces, so repeated spaces survive the join. "norsk bokmål"
// becomes "Norsk Bokmål".
QString capitalizeWords(const QString& text, const QLocale& locale) {
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty()) {
            word = locale.toUpper(word.left(1)) + word.mid(1);
        }
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

LanguageInfo LanguageInfo::languageInfoWithIdentifier(const QString& identifier,
                                                      const QString& translationIdentifier,
                                                      const QString& title) {
    return {identifier, translationIdentifier, title};
}

// Interface languages have no separate speech code, so the identifier fills both fields.
LanguageInfo LanguageInfo::languageInfoWithIdentifier(const QString& identifier,
                                                      const QString& title) {
    return {identifier, identifier, title};
}

QString LanguageInfo::description() const {
    return QStringLiteral("LanguageInfo ") + identifier + QLatin1Char(' ') + translationIdentifier +
           QLatin1Char(' ') + title;
}

// Both lists are fixed from here on: a catalog added to the folder later is not seen by this
// manager.
LocalizationManager::LocalizationManager(AppSettings& settings, const QString& catalogFolder)
    : settings_(settings),
      catalogFolder_(catalogFolder),
      languages_(loadLanguages(catalogFolder)),
      translationLanguages_(loadTranslationLanguages()) {}

// Defined here, where QTranslator is a complete type; the header only declares it, and the
// unique_ptr members need the full type to delete it.
LocalizationManager::~LocalizationManager() = default;

std::optional<qsizetype> LocalizationManager::currentLanguageIndex() const {
    ORVO_DCHECK_GUI_THREAD();
    std::optional<QString> identifier = settings_.appLanguageID();
    if (!identifier) {
        // A locale name such as "de_CH" rarely equals a catalog identifier; the lookup below then
        // reduces it to its language code.
        identifier = QLocale().name();
    }
    return indexForLanguageID(identifier, languages_);
}

std::optional<QString> LocalizationManager::currentLanguage() const {
    const std::optional<qsizetype> index = currentLanguageIndex();
    if (!index) {
        return std::nullopt;
    }
    // The index came from a search of this same list, so it is within range.
    return languages_.at(*index).identifier;
}

void LocalizationManager::setCurrentLanguageIndex(qsizetype index) {
    ORVO_DCHECK_GUI_THREAD();
    if (index < 0 || index >= languages_.size()) {
        return;
    }
    // The identifier is stored and not the position, which can shift when the set of catalogs
    // changes.
    settings_.setAppLanguageID(languages_.at(index).identifier);
}

std::optional<qsizetype> LocalizationManager::currentTranslationLanguageIndex() const {
    ORVO_DCHECK_GUI_THREAD();
    std::optional<QString> identifier = settings_.translationLanguageID();
    if (!identifier) {
        identifier = currentLanguage();
    }
    // Reached only when no interface language resolved, which means the catalog list lacks even
    // "en".
    if (!identifier) {
        identifier = QString::fromLatin1(kEnglish);
    }
    return indexForLanguageID(identifier, translationLanguages_);
}

std::optional<QString> LocalizationManager::currentTranslationLanguage() const {
    const std::optional<qsizetype> index = currentTranslationLanguageIndex();
    if (!index) {
        return std::nullopt;
    }
    return translationLanguages_.at(*index).translationIdentifier;
}

void LocalizationManager::setCurrentTranslationLanguageIndex(qsizetype index) {
    ORVO_DCHECK_GUI_THREAD();
    if (index < 0 || index >= translationLanguages_.size()) {
        return;
    }
    settings_.setTranslationLanguageID(translationLanguages_.at(index).identifier);
}

// Tries up to three searches, from the most to the least specific, and the first hit wins. With
// the caption table, "sv_SE" has no exact entry, its code "sv" is found, and the result is 9. A
// missing identifier gives nullopt at once and does not fall back to English.
std::optional<qsizetype> LocalizationManager::indexForLanguageID(
    const std::optional<QString>& identifier, const QList<LanguageInfo>& array) {
    if (!identifier) {
        return std::nullopt;
    }
    const auto find = [&](const QString& wanted) -> std::optional<qsizetype> {
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (array.at(i).identifier == wanted) {
                return i;
            }
        }
        return std::nullopt;
    };
    if (const auto exact = find(*identifier)) {
        return exact;
    }
    const QLocale locale(*identifier);
    // QLocale turns a name it does not know into the C locale, whose code would say nothing about
    // the identifier, so that step is skipped.
    if (locale.language() != QLocale::C) {
        if (const auto code = find(QLocale::languageToCode(locale.language()))) {
            return code;
        }
    }
    return find(QString::fromLatin1(kEnglish));
}

// Starts from the native name QLocale gives for the identifier, and for a bare language lets the
// other territories outvote it. The result is empty for an identifier that QLocale does not
// recognise, which loadLanguages uses to leave out such catalogs.
QString LocalizationManager::ownLanguageName(const QString& identifier) {
    const QLocale locale(identifier);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return {};
    }
    QString name = locale.nativeLanguageName();
    // A bare language takes its likely territory, whose own name may be a
    // regional one ("American English"); the language's plain name is the
    // one most of its territories share.
    const bool bare = !identifier.contains(QLatin1Char('_')) && !identifier.contains('-');
    if (bare) {
        // Counts how many locales of the same language and script use each native name.
        QMap<QString, int> counts;
        for (const QLocale& l :
             QLocale::matchingLocales(locale.language(), locale.script(), QLocale::AnyTerritory)) {
            ++counts[l.nativeLanguageName()];
        }
        int best = counts.value(name);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            // The comparison is strict, so on a tie the name of the likely territory stays. A name
            // used by 1 locale yields to one used by 2, and that one to a name used by 3.
            if (it.value() > best && !it.key().isEmpty()) {
                best = it.value();
                name = it.key();
            }
        }
    }
    return capitalizeWords(name, locale);
}

QList<LanguageInfo> LocalizationManager::loadLanguages(const QString& catalogFolder) {
    const QString pattern =
        QLatin1String(kCatalogPrefix) + QLatin1Char('*') + QLatin1String(kCatalogSuffix);
    QStringList identifiers;
    for (const QString& file : QDir(catalogFolder).entryList({pattern}, QDir::Files)) {
        // "orvo_de.qm" has 10 characters; skipping the 5 of the prefix and leaving out the 3 of
        // the suffix keeps the 2 of "de".
        identifiers.push_back(file.mid(
            qsizetype(qstrlen(kCatalogPrefix)),
            file.size() - qsizetype(qstrlen(kCatalogPrefix)) - qsizetype(qstrlen(kCatalogSuffix))));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Order is by identifier and not by title, ignoring case; the positions in this order are the
    // indexes the getters return.
    std::stable_sort(
        identifiers.begin(), identifiers.end(),
        [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QList<LanguageInfo> languages;
    for (const QString& identifier : identifiers) {
        const QString title = ownLanguageName(identifier);
        if (!title.isEmpty()) {
            languages.push_back(LanguageInfo::languageInfoWithIdentifier(identifier, title));
        }
    }
    return languages;
}

QList<LanguageInfo> LocalizationManager::loadTranslationLanguages() {
    // Columns are identifier, translation identifier and title. The first is what the settings
    // hold and what an interface language is matched against, so it stays a plain language code;
    // the row order is the index order.
    static const char* const table[][3] = {
        {"en", "en-US", "English"},  {"da", "da-DK", "Danish"},     {"de", "de-DE", "German"},
        {"es", "es-ES", "Spanish"},  {"fr", "fr-FR", "French"},     {"it", "it-IT", "Italian"},
        {"ja", "ja-JP", "Japanese"}, {"nb", "nb-NO", "Norwegian"},  {"pl", "pl-PL", "Polish"},
        {"sv", "sv-SE", "Swedish"},  {"zh", "zh", "Chinese"},       {"uk", "uk-UA", "Ukrainian"},
        {"ru", "ru-RU", "Russian"},  {"vi", "vi-VN", "Vietnamese"},
    };
    QList<LanguageInfo> languages;
    for (const auto& row : table) {
        languages.push_back(LanguageInfo::languageInfoWithIdentifier(
            QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2])));
    }
    return languages;
}

// Both old translators are taken out before anything is loaded, so a failing English catalog
// leaves none installed.
bool LocalizationManager::installTranslators(QCoreApplication& application) {
    ORVO_DCHECK_GUI_THREAD();
    if (current_) {
        application.removeTranslator(current_.get());
        current_.reset();
    }
    if (english_) {
        application.removeTranslator(english_.get());
        english_.reset();
    }
    auto english = std::make_unique<QTranslator>();
    if (!english->load(catalogPath(catalogFolder_, QString::fromLatin1(kEnglish)))) {
        ORVO_APP_LOG(2, QStringLiteral("The English catalog did not load from ") + catalogFolder_);
        return false;
    }
    // English goes in first because Qt asks the most recently installed translator first; the
    // other order would let English hide the chosen language.
    application.installTranslator(english.get());
    english_ = std::move(english);
    const std::optional<QString> language = currentLanguage();
    // With English as the current language one translator is enough. A second catalog that fails
    // to load is logged and the result is still true, as the texts then read in English.
    if (language && *language != QLatin1String(kEnglish)) {
        auto current = std::make_unique<QTranslator>();
        if (current->load(catalogPath(catalogFolder_, *language))) {
            application.installTranslator(current.get());
            current_ = std::move(current);
        } else {
            ORVO_APP_LOG(2, QStringLiteral("The catalog did not load: ") + *language);
        }
    }
    return true;
}

}  // namespace orvo
