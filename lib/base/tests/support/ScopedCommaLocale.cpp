/*
 * Tries installed locales first, then builds one in a temporary directory and points LOCPATH at
 * it. Use accepts a locale by what it prints. The destructor leaves the locale before it restores
 * LOCPATH, and a built directory goes last, with the members.
 */
#include "ScopedCommaLocale.h"

#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>

#include "TestFiles.h"

namespace zor::test {

ScopedCommaLocale::ScopedCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (Use(name)) {
            return;
        }
    }
    // localedef reports warnings through its status; whether the locale
    // loads decides.
    m_built = std::make_unique<TempDir>();
    const std::string target = m_built->Path("de_DE.UTF-8");
    RunTool("localedef -c -i de_DE -f UTF-8 " + ShellQuote(target) + " >/dev/null 2>&1", 120);
    if (::access(target.c_str(), F_OK) != 0) {
        return;
    }
    const char* old = std::getenv("LOCPATH");
    // Copied because setenv may invalidate the pointer getenv returned.
    m_oldLocPath = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LOCPATH", m_built->Path().c_str(), 1);
    // Tells the destructor that LOCPATH was changed; an empty m_oldLocPath could also mean it was
    // never touched.
    m_setLocPath = true;
    Use("de_DE.UTF-8");
}

ScopedCommaLocale::~ScopedCommaLocale() {
    std::setlocale(LC_ALL, "C");
    if (m_setLocPath) {
        if (m_oldLocPath) {
            ::setenv("LOCPATH", m_oldLocPath->c_str(), 1);
        } else {
            ::unsetenv("LOCPATH");
        }
    }
}

bool ScopedCommaLocale::Use(const char* name) {
    if (std::setlocale(LC_ALL, name) == nullptr) {
        return false;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    // A locale can load and still print "0.5", so the text decides, not the name.
    m_active = std::string(text) == "0,5";
    return m_active;
}

}  // namespace zor::test
