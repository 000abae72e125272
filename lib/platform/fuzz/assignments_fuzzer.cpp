// os-release / machine-info assignments: parse, write back quoted, parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zor/platform/OsRelease.h"

// Aborts when a parsed key or value breaks its rules, or when the re-quoted text gives different
// values; an abort is how the fuzzing engine learns of a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto values = zor::platform::ParseAssignments(text);

    std::string written;
    for (const auto& [key, value] : values) {
        if (key.empty() || value.find('\n') != std::string::npos) {
            std::abort();  // keys are never empty, values never span lines
        }
        written += key + "=\"";
        for (char c : value) {
            // These four characters are special inside double quotes, so each gets a backslash:
            // the value a$b is written as "a\$b" and must read back as a$b.
            if (c == '"' || c == '\\' || c == '$' || c == '`') {
                written.push_back('\\');
            }
            written.push_back(c);
        }
        written += "\"\n";
    }
    if (zor::platform::ParseAssignments(written) != values) {
        std::abort();
    }
    return 0;
}
