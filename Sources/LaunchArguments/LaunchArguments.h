// Parser of a launch request: one URL of the form
// scheme:room[:pin]@host[:port];name=value... or a list of options
// (-r room, -p pin, -u user name, -m mode, -d host, -h). Failures throw
// std::invalid_argument with a fixed message.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace halvern::_121::desktop::model {

// The fixed failure messages.
inline constexpr char kEmptyArgumentsMessage[] = "Empty arguments";
inline constexpr char kEmptyUriMessage[] = "A SIP URI cannot be parsed from an empty string";
inline constexpr char kNoColonMessage[] = "SIP URI did not contain compulsory colon";
inline constexpr char kNoHostMessage[] = "No Host portion in SIP URI";
// A launch URL whose scheme is not sip, sips or halvern-121.
inline constexpr char kUnsupportedSchemeMessage[] = "Unsupported URI scheme";
// A launch URL holding a control character, plain or percent-encoded.
inline constexpr char kControlCharacterMessage[] = "SIP URI contains a control character";
// A launch URL whose port is given but is not 1 to 65535 in digits.
inline constexpr char kBadPortMessage[] = "SIP URI port is not a number from 1 to 65535";

struct LaunchValues {
    std::string scheme;
    std::string userName;
    std::string room;
    std::string pin;
    std::string mode;
    std::string host;
    bool help = false;
    // The URL's port: "" or 1 to 65535 in digits (never set by -d).
    std::string port;

    bool operator==(const LaunchValues&) const = default;
};

// 1 "sip", 2 "sips", 3 "halvern-121", 0 any other (exact comparison).
int LaunchUriSchemeCode(const std::string& scheme);

// Decodes the user-name escapes (%3A : %3B ; %3F ? %40 @ %3D = %2C , %20 space
// %3E > %3C < %22 " %25 % %5E ^) in one pass; produced characters are not
// decoded again.
std::string PercentDecodeUriPart(const std::string& text);

// The parameters of a URL: items cut at the separator outside double quotes,
// "key=value" (both trimmed) or a bare key; the first occurrence of a key wins.
class SipParameters {
public:
    SipParameters(const std::string& text, char separator);

    bool Has(const std::string& key) const;
    // The key's value, or "" when absent.
    std::string Get(const std::string& key) const;

    char Separator() const { return separator_; }
    const std::map<std::string, std::string>& Items() const { return items_; }

private:
    std::map<std::string, std::string> items_;
    char separator_;
};

// The parts of one URL.
struct LaunchSipUri {
    int schemeCode = 0;
    std::string scheme;
    std::string user;
    std::string password;
    // A bracketed IPv6 literal keeps its brackets.
    std::string host;
    std::string port;
    // Null when the URL has no parameter part.
    std::shared_ptr<SipParameters> parameters;

    // Splits `text`; throws std::invalid_argument.
    static LaunchSipUri Parse(const std::string& text);
};

// One parse job over a copied argument list.
class LaunchArguments {
public:
    explicit LaunchArguments(std::vector<std::string> arguments);

    // Throws std::invalid_argument before any value changes.
    const LaunchValues& Parse();
    // Fills the values from one prepared URL text. Refused besides the
    // splitter's failures: another scheme, a control character, a bad port,
    // and a URL with neither room nor host (kNoHostMessage).
    void ParseSipUri(const std::string& text);

    const LaunchValues& Values() const { return values_; }

private:
    std::vector<std::string> arguments_;
    LaunchValues values_;
};

}  // namespace halvern::_121::desktop::model
