#pragma once

#include <QString>

namespace orvo {

// True for a null or empty string and for one of only white space and line breaks.
bool IsBlankString(const QString& text);

// A dotted IPv4 address (first number 1-255, the others 0-255, no leading
// zeros), optionally followed by ":" and one or more digits.
bool isValidIP(const QString& text);

// The text without one leading "sip:" (case-sensitive).
QString removeSipPrefix(const QString& text);

// The text without leading and trailing spaces and tabs.
QString trimSpacesAndTabs(const QString& text);

inline const QString kSipScheme = QStringLiteral("sip:");

}  // namespace orvo
