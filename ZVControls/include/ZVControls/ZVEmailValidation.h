// The three address checks of the text fields, the application's one rule
// for addresses. Each pattern must match the whole text, with bounded
// backtracking (beyond the bound: no match); text over 255 characters is
// invalid without matching. Address literals the patterns leave to code:
// a registrar may also be an IPv6 address, bracketed with an optional port
// or bare; a URI's host may be an IPv4 or a bracketed IPv6 address.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

ZVCONTROLS_EXPORT bool isEmailAddressValid(const QString& text);
ZVCONTROLS_EXPORT bool isRegistrarAddressValid(const QString& text);
ZVCONTROLS_EXPORT bool isURIValid(const QString& text);
// One or more ASCII digits, and nothing else.
ZVCONTROLS_EXPORT bool isAsciiDigits(QStringView text);
// A dotted IPv4 address: four numbers without leading zeros, the first
// 1-255, the others 0-255.
ZVCONTROLS_EXPORT bool isIPv4Literal(QStringView text);

// The bounded whole-text matcher the checks use (also the application's
// validators). Text over kMaxValidatedLength characters never matches.
inline constexpr qsizetype kMaxValidatedLength = 255;
// `pattern` anchored to the whole text, with PCRE2's match and depth limits.
ZVCONTROLS_EXPORT QRegularExpression boundedWholeTextPattern(const char* pattern,
                                                             bool caseInsensitive = false);
// Whether `re` (from boundedWholeTextPattern) matches; beyond the limits: no.
ZVCONTROLS_EXPORT bool matchesBounded(const QRegularExpression& re, const QString& text);
// Both in one call (the pattern compiled each time).
ZVCONTROLS_EXPORT bool matchesWholeText(const QString& text, const char* pattern,
                                        bool caseInsensitive = false);

// The patterns, as the checks use them (also for their tests' oracles).
inline constexpr char kEmailAddressPattern[] =
    R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,63})";
// Top-level labels of 2 to 63 letters.
inline constexpr char kRegistrarAddressPattern[] =
    R"(((sip:)*((([A-Za-z0-9.-]*\.)*[A-Za-z0-9.-]+\.[A-Za-z]{2,63}:*[0-9]{0,5})|)"
    R"(([0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:*[0-9]{0,5})))\b)";
inline constexpr char kURIPattern[] = R"((sip:)*[A-Za-z0-9.-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,63}\b)";

}  // namespace zvcontrols
