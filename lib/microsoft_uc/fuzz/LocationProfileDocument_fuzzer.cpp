// Fuzzes the reader of the location profile answer. Whatever the text, the
// reader returns one of its kinds without throwing, and never stores more
// rules or longer patterns than its bounds allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zor/msproto/LocationProfileDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 262144) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    zor::msproto::LocationProfileDescription description;
    const auto result = zor::msproto::ReadLocationProfileDocument(text, description);
    if (result.ok()) {
        if (description.rules.size() > zor::msproto::kMaxNormalizationRules) {
            std::abort();
        }
        for (const auto& rule : description.rules) {
            if (rule.pattern.size() > zor::msproto::kMaxRulePatternLength) {
                std::abort();
            }
        }
    }
    return 0;
}
