// A catalog of localized texts by key, installed for a test's scope, so the
// tests see the application's formats without the compiled catalogs.
#pragma once

#include <QHash>
#include <QString>
#include <QTranslator>

namespace orvo::test {

class ScopedCatalog : public QTranslator {
public:
    explicit ScopedCatalog(QHash<QString, QString> texts);
    ~ScopedCatalog() override;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;

private:
    QHash<QString, QString> m_texts;
};

}  // namespace orvo::test
