#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zor::test {

class TempDir;

// Makes a locale whose decimal separator is a comma the locale of the process
// (LC_ALL) for the scope: an installed one, or else one built with localedef
// from the system's locale sources. Active() tells whether that worked; the
// scope ends in the "C" locale.
class ScopedCommaLocale {
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale();
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    bool Active() const { return m_active; }

private:
    bool Use(const char* name);

    bool m_active = false;
    bool m_setLocPath = false;
    std::optional<std::string> m_oldLocPath;
    std::unique_ptr<TempDir> m_built;  // holds a built locale while it is in use
};

}  // namespace zor::test
