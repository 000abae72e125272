/*
 * Matches the whole text against one pattern, built on the first call, whose first lookahead
 * limits an address to between 6 and 254 characters.
 */
#include "UIControls/EmailAddress.h"

#include <ZVControls/ZVEmailValidation.h>

namespace orvo {

bool IsValidEmailAddress(const QString& text) {
    static const QRegularExpression pattern = zvcontrols::boundedWholeTextPattern(
        R"(^(?=[A-Z0-9][A-Z0-9@._%+-]{5,253}+$)[A-Z0-9_%+-]{0,63}+([\.][A-Z0-9_%+-]{1,63}){0,8}+)"
        R"(@(?:(?=[A-Z0-9-]{1,63}+\.)[A-Z0-9]++(?:-[A-Z0-9]++)*+\.){1,8}+[A-Z]{2,63}+$)",
        true);
    return !text.isEmpty() && zvcontrols::matchesBounded(pattern, text);
}

}  // namespace orvo
