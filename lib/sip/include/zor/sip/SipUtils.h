#pragma once

#include <string>

// Static text helpers shared by the SIP text model. Case-insensitive
// operations fold only ASCII letters.
class SipUtils {
public:
    SipUtils() = delete;

    // Below, at or above 0 as `a` orders before, with or after `b` (ASCII
    // letters folded, bytes unsigned, a proper prefix first).
    static int CompareIgnoreCase(const char* a, const char* b);
    static bool EqualIgnoreCase(const std::string& a, const std::string& b);

    // "%" and two hex digits become the byte; any other "%" stays literal.
    static std::string Unescape(const std::string& text);
    // Runs that `allowedPattern` (a zor::base::RegExp pattern) matches stay;
    // every other byte becomes "%" and two upper-case hex digits.
    static std::string Escape(const char* allowedPattern, const std::string& text);
    // DQUOTE, the text with DQUOTE, backslash and 0x00-0x1F escaped by a
    // backslash, DQUOTE.
    static std::string Quote(const std::string& text);
    // Drops a DQUOTE at the first and at the last position and the backslash
    // of each quoted pair.
    static std::string Unquote(const std::string& text);
    // Without the trailing run of SP, LF, CR and HT.
    static std::string rightSpacesTrim(const std::string& text);

    // Lower-case hex, zero-padded to `width` digits.
    static std::string NumberToLHex(unsigned int value, int width);
    // Hex digits to a number; a non-hex character counts as all bits set.
    static unsigned int HexToNumber(const std::string& text);

    // The text contains ";user=phone" (exact case).
    static bool IsSipUriIsTelUri(const std::string& text);
    // The text contains ";opaque=srvr" (exact case).
    static bool IsContactIsServer(const std::string& text);
    // The text up to its first ";".
    static std::string NormalizeUri(const std::string& text);

    // URI text conversions; these read the text with the URI parsers and are
    // defined beside them (SipUtilsUri.cpp).
    static std::string ConvertToSipUriIfTelUri(const std::string& text);
    static bool IsPrivateUri(const std::string& text);
    static std::string ExtractPublicUri(const std::string& text);
    static std::string extract_password(const std::string& text);
    static bool IsWebRtcScheme(const std::string& text);
    static std::string ConvertWebRtc2SIPScheme(const std::string& text);
    static bool IsRDPScheme(const std::string& text);
    static std::string ConvertRDP2SIPScheme(const std::string& text);
};
