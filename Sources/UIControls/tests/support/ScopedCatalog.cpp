/*
 * Looks texts up by source text alone, ignoring context and count; an unknown key gives a null
 * string, which Qt takes as untranslated.
 */
#include "ScopedCatalog.h"

#include <QCoreApplication>

namespace orvo::test {

ScopedCatalog::ScopedCatalog(QHash<QString, QString> texts) : m_texts(std::move(texts)) {
    QCoreApplication::installTranslator(this);
}

ScopedCatalog::~ScopedCatalog() {
    QCoreApplication::removeTranslator(this);
}

QString ScopedCatalog::translate(const char*, const char* sourceText, const char*, int) const {
    return m_texts.value(QString::fromUtf8(sourceText));
}

}  // namespace orvo::test
