// The small text rules the screens share: address helpers, field validators
// and encoders. Each takes the text it works on first and leaves it unchanged.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvo {

inline const QString kSipScheme = QStringLiteral("sip:");

// True for a null or empty string and for one of only white space and line breaks.
bool IsBlankString(const QString& text);

// The text without leading and trailing spaces and tabs.
QString trimSpacesAndTabs(const QString& text);

// Address helpers.
// The text without one leading "sip:" (case-sensitive; "sips:" stays).
QString removeSipPrefix(const QString& text);
// A@B -> B; else domain\user -> domain; else the text.
QString removeUserId(const QString& text);
// A@B -> A; else domain\user -> user; else the text.
QString removeDomain(const QString& text);
// Whether `part` occurs in the text (case-sensitive); an empty part does not.
bool hasSubstring(const QString& text, const QString& part);
// text@domain, the domain trimmed of spaces and tabs; the text when nothing is left.
QString addressStringWithDomain(const QString& text, const QString& domain);
// ":pin" before the first "@", or appended without one; the text for an empty pin.
QString addSecurityPin(const QString& text, const QString& pin);
// R:P@H -> R@H: the part before the first "@" loses everything from its first ":".
QString removeSecurityPin(const QString& text);
// Drops the port: H:5060 -> H, sip:H:5060 -> sip:H, [v6]:5060 -> [v6]. Text
// without ":", with an empty ":"-separated part or more than three parts
// comes back unchanged.
QString removePortNumberSuffix(const QString& text);

// Validators. Each pattern must match the whole text; text over 255
// characters is invalid without matching.
bool isValidPassword(const QString& text);  // under 256 UTF-16 units
bool isEmailAddressValid(const QString& text);
// (sip:)*user@domain, or user@ an IPv4 or a bracketed IPv6 address.
bool isRegisterSignInAddressValid(const QString& text);
bool isRegisterURIValid(const QString& text);
// (sip:)* and a domain (top-level label of 2-63 letters) or IPv4 address,
// each with an optional port, or an IPv6 address, bracketed with an
// optional port or bare.
bool isRegisterProxyAddressValid(const QString& text);
bool isValidPortNumber(const QString& text);
bool isValidSip(const QString& text);
// A dotted IPv4 address (first number 1-255, the others 0-255, no leading
// zeros), optionally followed by ":" and one or more digits.
bool isValidIP(const QString& text);

// Whether `pattern` matches the whole text, within a bounded amount of
// backtracking (beyond it: no match); text over 255 characters never does.
bool matchesWholeText(const QString& text, const char* pattern, bool caseInsensitive = false);

// Encoders.
// A new random UUID, upper-case canonical text (36 characters).
QString generateUUID();
// Standard Base64 with "=" padding, in lines of 64 characters joined by CR LF.
QString base64String(const QByteArray& data);
// The bytes of a Base64 text, characters outside the alphabet skipped;
// none when what is left is not whole padded Base64.
std::optional<QByteArray> dataWithBase64String(const QString& text);
QString stringWithBase64Data(const QByteArray& data);
// base64String of the text's UTF-8 bytes.
QString base64EncodedString(const QString& text);
// SHA-1 of the UTF-8 bytes as 40 lower-case hex digits, that text in Base64.
QString sha1Base64(const QString& text);
// "A-Za-z0-9+/=": the 65 characters of Base64.
QString base64CharacterSet();

}  // namespace orvo
