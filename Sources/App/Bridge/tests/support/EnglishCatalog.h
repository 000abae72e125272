// The application's compiled English catalog installed while the object
// lives, so screens under test show their English texts.
#pragma once

#include <QTranslator>

namespace orvo::test {

class EnglishCatalog {
public:
    EnglishCatalog();
    ~EnglishCatalog();
    EnglishCatalog(const EnglishCatalog&) = delete;
    EnglishCatalog& operator=(const EnglishCatalog&) = delete;

    // Whether the catalog loaded and is installed.
    bool installed() const { return installed_; }

private:
    QTranslator translator_;
    bool installed_ = false;
};

}  // namespace orvo::test
