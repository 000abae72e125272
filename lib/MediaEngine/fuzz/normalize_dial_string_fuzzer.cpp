// Dial-string normalization with arbitrary location-profile rules. The input
// is lines: the dial string, the profile name, then pattern and translation
// lines in turn. A result is E.164 or ends with the profile's phone context.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MediaEngine/MicrosoftUCExtensions.h"
#include "zor/base/RegExp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines[0].size() > MicrosoftUCExtensions::kMaxDialStringLength) {
        return 0;
    }
    // The bounds the location-profile reader keeps.
    std::vector<zor::msproto::NormalizationRule> rules;
    for (std::size_t i = 2; i + 1 < lines.size() && rules.size() < zor::msproto::kMaxNormalizationRules;
         i += 2) {
        if (lines[i].size() > zor::msproto::kMaxRulePatternLength) {
            continue;
        }
        rules.push_back({lines[i], lines[i + 1], false});
    }
    const std::string& context = lines[1];
    const std::string result =
        MicrosoftUCExtensions::getNormalizedDialString(lines[0], rules, context);
    // The process-wide pattern cache keeps every pattern ever compiled.
    zor::base::RegExp::ClearCache();
    const std::string suffix = ";phone-context=" + context;
    const bool withContext = result.size() >= suffix.size() &&
                             result.compare(result.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!withContext && !MicrosoftUCExtensions::isE164Number(result)) {
        std::abort();
    }
    return 0;
}
