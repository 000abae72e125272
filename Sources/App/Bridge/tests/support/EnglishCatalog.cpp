/*
 * Loads the catalog from the Qt resources and installs it; the destructor removes it only if both
 * steps worked.
 */
#include "EnglishCatalog.h"

#include <QCoreApplication>

namespace orvo::test {

EnglishCatalog::EnglishCatalog() {
    installed_ = translator_.load(QStringLiteral(":/i18n/orvo_en.qm")) &&
                 QCoreApplication::installTranslator(&translator_);
}

EnglishCatalog::~EnglishCatalog() {
    if (installed_) {
        QCoreApplication::removeTranslator(&translator_);
    }
}

}  // namespace orvo::test
