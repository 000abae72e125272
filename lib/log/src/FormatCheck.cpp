/*
 * Scans a printf format once from left to right and stops at the first part it cannot accept, with
 * the reason set. Each conversion is read in printf's own order: flags, width, precision,
 * conversion letter.
 */
#include "FormatCheck.h"

#include <cstring>

namespace zor::log::detail {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads up to two digits; false when there are more.
bool SkipNumber(const std::string& format, std::size_t& i) {
    std::size_t start = i;
    while (i < format.size() && IsDigit(format[i])) {
        ++i;
    }
    // No digits at all passes too, since width and precision are optional.
    return i - start <= 2;
}

}  // namespace

bool IsSafeIntegerFormat(const std::string& format, int maxConversions, std::string& reason) {
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        // Steps past the percent sign; in "%%" the second one is consumed here and does not count
        // as a conversion.
        ++i;
        if (i < format.size() && format[i] == '%') {
            continue;
        }
        while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr) {
            ++i;
        }
        // In "%05u" the flag loop has taken the 0 and the width is 5; "%100u" is refused.
        if (!SkipNumber(format, i)) {
            reason = "field width above two digits";
            return false;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (!SkipNumber(format, i)) {
                reason = "precision above two digits";
                return false;
            }
        }
        if (i >= format.size()) {
            reason = "incomplete conversion at the end";
            return false;
        }
        // strchr also finds the terminating zero of its list, so a zero character in the format
        // needs its own test.
        if (std::strchr("diouxX", format[i]) == nullptr || format[i] == '\0') {
            reason = std::string("conversion '%") + format[i] + "' is not an integer conversion";
            return false;
        }
        if (++conversions > maxConversions) {
            reason = maxConversions == 1
                         ? "more than one integer conversion"
                         : "more than " + std::to_string(maxConversions) + " integer conversions";
            return false;
        }
    }
    return true;
}

}  // namespace zor::log::detail
