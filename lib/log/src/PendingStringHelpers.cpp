// Weak stand-ins for two string helpers whose real definitions are still
// being written on another branch; the real (strong) ones replace these at
// link time. To be deleted once they are merged.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace zor::base {

__attribute__((weak)) std::int32_t ExtractInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        throw std::runtime_error("no int");
    long long v = std::strtoll(text.c_str() + start, nullptr, 10);
    if (v > INT32_MAX || v < INT32_MIN)
        throw std::runtime_error("range");
    return static_cast<std::int32_t>(v);
}

__attribute__((weak)) std::string SubstituteVariables(const std::string& text) {
    std::string s = text;
    for (int count = 0;; ++count) {
        std::size_t p = s.find("$(");
        if (p == std::string::npos)
            return s;
        std::size_t e = s.find(')', p);
        if (e == std::string::npos)
            return s;
        const char* v = std::getenv(s.substr(p + 2, e - p - 2).c_str());
        if (!v || count >= 500)
            throw std::runtime_error("unset");
        s = s.substr(0, p) + v + s.substr(e + 1);
    }
}

}  // namespace zor::base
