// The two language choices: the interface language among the compiled
// catalogs (orvo_<identifier>.qm), and the caption language among fourteen
// fixed entries. Choices are stored in AppSettings. GUI thread only.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QCoreApplication;
class QTranslator;

namespace orvo {

class AppSettings;

struct LanguageInfo {
    // Stored and matched ("de", "en", ...).
    QString identifier;
    // Handed to speech-to-text ("de-DE"); the identifier for interface
    // languages.
    QString translationIdentifier;
    QString title;

    static LanguageInfo languageInfoWithIdentifier(const QString& identifier,
                                                   const QString& translationIdentifier,
                                                   const QString& title);
    static LanguageInfo languageInfoWithIdentifier(const QString& identifier, const QString& title);

    // "LanguageInfo <identifier> <translationIdentifier> <title>"
    QString description() const;

    friend bool operator==(const LanguageInfo&, const LanguageInfo&) = default;
};

class LocalizationManager {
public:
    // The application's catalogs, compiled into the program.
    static constexpr const char* kCatalogFolder = ":/i18n";

    // Keeps `settings` (which must outlive the manager) and lists the
    // catalogs of `catalogFolder`.
    explicit LocalizationManager(
        AppSettings& settings, const QString& catalogFolder = QString::fromLatin1(kCatalogFolder));
    ~LocalizationManager();
    LocalizationManager(const LocalizationManager&) = delete;
    LocalizationManager& operator=(const LocalizationManager&) = delete;

    const QList<LanguageInfo>& languages() const { return languages_; }
    const QList<LanguageInfo>& translationLanguages() const { return translationLanguages_; }
    AppSettings& appSettings() const { return settings_; }

    // Of the stored interface language, or of the current locale when none is
    // stored.
    std::optional<qsizetype> currentLanguageIndex() const;
    std::optional<QString> currentLanguage() const;
    // Stores that entry's identifier; applies from the next launch. An index
    // outside `languages` changes nothing.
    void setCurrentLanguageIndex(qsizetype index);

    // Of the stored caption language, else of currentLanguage(), else of "en".
    std::optional<qsizetype> currentTranslationLanguageIndex() const;
    // The entry's translation identifier.
    std::optional<QString> currentTranslationLanguage() const;
    // Stores that entry's identifier (not its translation identifier). An
    // index outside `translationLanguages` changes nothing.
    void setCurrentTranslationLanguageIndex(qsizetype index);

    // The entry whose identifier is `identifier`, else whose identifier is its
    // language code ("de" for "de_CH"), else "en"; nullopt without one.
    static std::optional<qsizetype> indexForLanguageID(const std::optional<QString>& identifier,
                                                       const QList<LanguageInfo>& array);

    // The catalogs found, sorted, titled with each language's own name.
    static QList<LanguageInfo> loadLanguages(const QString& catalogFolder);
    static QList<LanguageInfo> loadTranslationLanguages();
    // The language's own name, every word capitalized; empty when the
    // platform has none (for example "Base").
    static QString ownLanguageName(const QString& identifier);

    // Installs the English catalog and, above it, the current language's, so
    // a key the current catalog lacks reads in English. Again: replaces them.
    // False when the English catalog does not load.
    bool installTranslators(QCoreApplication& application);

private:
    AppSettings& settings_;
    QString catalogFolder_;
    QList<LanguageInfo> languages_;
    QList<LanguageInfo> translationLanguages_;
    std::unique_ptr<QTranslator> english_;
    std::unique_ptr<QTranslator> current_;
};

}  // namespace orvo
