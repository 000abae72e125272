/*
 * Turns the program's launch arguments into LaunchValues, from either one launch URL or a list of
 * options with values. A single argument is decoded by PrepareUrl, cut into its parts by
 * LaunchSipUri::Parse and checked by ParseSipUri before any value changes. Decoding comes before
 * cutting, so an escaped delimiter in the URL acts as a delimiter. Several arguments skip the URL
 * path and are copied by option name without these checks. Input that can't be used is reported as
 * std::invalid_argument.
 */
#include "LaunchArguments/LaunchArguments.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

namespace halvern::_121::desktop::model {

namespace {

using Escape = std::pair<std::string_view, char>;

// Applied in this order to a whole launch URL; upper-case digits only.
constexpr std::array<Escape, 21> kUrlEscapes{{
    {"%20", ' '}, {"%21", '!'}, {"%23", '#'}, {"%24", '$'}, {"%26", '&'}, {"%27", '\''},
    {"%28", '('}, {"%29", ')'}, {"%2A", '*'}, {"%2B", '+'}, {"%2C", ','}, {"%2F", '/'},
    {"%3A", ':'}, {"%3B", ';'}, {"%3D", '='}, {"%3F", '?'}, {"%40", '@'}, {"%5B", '['},
    {"%5D", ']'}, {"%7B", '{'}, {"%7D", '}'},
}};

// Used for the "fromuser" value after the URL table has already run. It adds escapes that table
// leaves alone, among them %22 and %25.
constexpr std::array<Escape, 12> kUserNameEscapes{{
    {"%3A", ':'},
    {"%3B", ';'},
    {"%3F", '?'},
    {"%40", '@'},
    {"%3D", '='},
    {"%2C", ','},
    {"%20", ' '},
    {"%3E", '>'},
    {"%3C", '<'},
    {"%22", '"'},
    {"%25", '%'},
    {"%5E", '^'},
}};

// Compares explicitly, so the result doesn't depend on the locale and UTF-8 bytes count as text.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Empty text counts as blank.
bool IsBlank(std::string_view text) {
    for (char c : text) {
        if (!IsSpace(c)) {
            return false;
        }
    }
    return true;
}

// Text of white space alone gives an empty string: the first loop moves b up to e and the second
// has nothing left to do.
std::string Trim(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && IsSpace(text[b])) {
        ++b;
    }
    while (e > b && IsSpace(text[e - 1])) {
        --e;
    }
    return std::string(text.substr(b, e - b));
}

bool IsControl(char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Returns -1 for anything that is no hex digit, so callers must check before computing with the
// result.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Plain, or as a percent escape of either case ("%0A", "%7f"): no escape
// table decodes those, so they would reach a value as they are.
bool HasControl(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsControl(text[i])) {
            return true;
        }
        // Both digits must exist: in "%0A" at the end of the text, i + 2 is the last index. The
        // digits give 0 * 16 + 10 = 10, a line feed.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0 && IsControl(static_cast<char>(high * 16 + low))) {
                return true;
            }
        }
    }
    return false;
}

bool IsPortNumber(std::string_view text) {
    // Five digits bound the sum to 99999, so the int can't overflow. Leading zeros are accepted
    // within that length: "05060" is 5060.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 65535;
}

void ReplaceAll(std::string& text, std::string_view from, char to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), 1, to);
        // Steps over the character just written, so the search goes on behind it.
        ++pos;
    }
}

// Cut at every colon; a trailing empty stretch is no piece. Two or more
// pieces give the first two, fewer give the whole text and "".
std::pair<std::string, std::string> SplitPair(const std::string& text) {
    // "a:b:c" gives "a" and "b", and the third piece is dropped. An empty piece before a colon
    // does count, so ":5061" gives "" and "5061".
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    if (pieces.size() >= 2) {
        return {pieces[0], pieces[1]};
    }
    return {text, std::string()};
}

// A bracketed IPv6 literal, alone or followed by ":port", keeps its colons;
// any other text is cut as a pair.
std::pair<std::string, std::string> SplitHostPort(const std::string& text) {
    // For "[::1]:5061" the bracket closes at index 4, the host is "[::1]" and the rest ":5061"
    // yields the port as its second piece. Cutting the whole text at colons would break the
    // address apart.
    const size_t close = text.find(']');
    if (!text.empty() && text.front() == '[' && close != std::string::npos) {
        const std::string after = text.substr(close + 1);
        if (after.empty()) {
            return {text, std::string()};
        }
        if (after.front() == ':') {
            return {text.substr(0, close + 1), SplitPair(after).second};
        }
    }
    return SplitPair(text);
}

// The first "//" and one trailing "/" removed, the URL escapes decoded.
std::string PrepareUrl(const std::string& argument) {
    std::string text = argument;
    if (const size_t slashes = text.find("//"); slashes != std::string::npos) {
        text.erase(slashes, 2);
    }
    // Done before decoding, so a trailing "%2F" survives as a slash. The size check keeps a lone
    // "/".
    if (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    // No replacement is a percent sign or a hex digit, so a decoded character can't complete
    // another escape.
    for (const auto& [escape, c] : kUrlEscapes) {
        ReplaceAll(text, escape, c);
    }
    return text;
}

}  // namespace

// The match is exact and case-sensitive. 0 means an unsupported scheme, which ParseSipUri rejects.
int LaunchUriSchemeCode(const std::string& scheme) {
    if (scheme == "sip") {
        return 1;
    }
    if (scheme == "sips") {
        return 2;
    }
    if (scheme == "halvern-121") {
        return 3;
    }
    return 0;
}

// Decodes in one pass and never rescans its output: "%253A" becomes "%3A", not ":". Escapes that
// are not in the table, including lower-case ones, are copied unchanged.
std::string PercentDecodeUriPart(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const std::string_view view(text);
    size_t i = 0;
    while (i < view.size()) {
        bool decoded = false;
        if (view[i] == '%') {
            for (const auto& [escape, c] : kUserNameEscapes) {
                // Near the end of the text substr returns a shorter view, which simply doesn't
                // match.
                if (view.substr(i, escape.size()) == escape) {
                    out.push_back(c);
                    i += escape.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) {
            out.push_back(view[i++]);
        }
    }
    return out;
}

// Text without the separator yields no parameters, even if it contains "=". Callers therefore pass
// the leading separator along.
SipParameters::SipParameters(const std::string& text, char separator) : separator_(separator) {
    if (IsBlank(text) || text.find(separator) == std::string::npos) {
        return;
    }
    std::vector<std::string> pieces;
    std::string item;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Separators between quotes belong to the item: ;a="x;y";b=1 gives two items, not three. A
        // quote after a backslash doesn't close the stretch, and an unclosed one runs to the end.
        // The quotes stay in the value.
        if (c == '"') {
            if (!quoted) {
                quoted = true;
            } else if (i == 0 || text[i - 1] != '\\') {
                quoted = false;
            }
        }
        if (c == separator && !quoted) {
            // Skips the empty stretches before a leading separator and between doubled ones.
            if (!item.empty()) {
                pieces.push_back(std::move(item));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // item is collected.
                item.clear();
            }
            continue;
        }
        item.push_back(c);
    }
    if (!item.empty()) {
        pieces.push_back(std::move(item));
    }
    for (const std::string& piece : pieces) {
        if (IsBlank(piece)) {
            continue;
        }
        const size_t eq = piece.find('=');
        // A name without "=" is kept with an empty value, so Has finds it.
        if (eq == std::string::npos) {
            items_.emplace(piece, std::string());
        } else {
            // Only the first "=" cuts, so a value may contain more of them.
            items_.emplace(Trim(std::string_view(piece).substr(0, eq)),
                           Trim(std::string_view(piece).substr(eq + 1)));
        }
    }
}

bool SipParameters::Has(const std::string& key) const {
    return items_.find(key) != items_.end();
}

// Returns "" both for a missing key and for one without a value; Has tells the two apart.
std::string SipParameters::Get(const std::string& key) const {
    const auto it = items_.find(key);
    return it == items_.end() ? std::string() : it->second;
}

LaunchSipUri LaunchSipUri::Parse(const std::string& text) {
    if (IsBlank(text)) {
        throw std::invalid_argument(kEmptyUriMessage);
    }
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        throw std::invalid_argument(kNoColonMessage);
    }
    LaunchSipUri uri;
    uri.scheme = text.substr(0, colon);
    uri.schemeCode = LaunchUriSchemeCode(uri.scheme);
    const std::string rest = text.substr(colon + 1);

    const size_t at = rest.find('@');
    // Searching from the "@" keeps a ";" or "?" inside the user part from being taken as the start
    // of the parameters.
    const size_t from = at == std::string::npos ? 0 : at;
    size_t params = rest.find(';', from);
    if (params == std::string::npos) {
        params = rest.find('?', from);
    }
    // Without "@" a delimiter in first place leaves no host, as in "sip:;mode=audio". An empty
    // host after "@" passes here, and ParseSipUri accepts it if there is a user.
    if (at == std::string::npos && params == 0) {
        throw std::invalid_argument(kNoHostMessage);
    }

    std::string userInfo;
    std::string hostPort;
    std::string paramText;
    if (at != std::string::npos) {
        userInfo = rest.substr(0, at);
        // In "7@h;x" the "@" is at 1 and ";" at 3, so the host part has 3 - 1 - 1 = 1 character.
        hostPort = params == std::string::npos ? rest.substr(at + 1)
                                               : rest.substr(at + 1, params - at - 1);
    } else {
        // Without "@" the whole address is the host and the user stays empty. If params is npos,
        // substr takes everything.
        hostPort = rest.substr(0, params);
    }
    if (params != std::string::npos) {
        // Keeps the leading delimiter: SipParameters ignores text without a separator, so a single
        // parameter would be lost without it.
        paramText = rest.substr(params);
    }

    std::tie(uri.user, uri.password) = SplitPair(userInfo);
    std::tie(uri.host, uri.port) = SplitHostPort(hostPort);
    if (!IsBlank(paramText)) {
        uri.parameters = std::make_shared<SipParameters>(paramText, ';');
    }
    return uri;
}

LaunchArguments::LaunchArguments(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

// The returned reference points into this object and lasts no longer than it does. A single empty
// argument is accepted and leaves the values as they were.
const LaunchValues& LaunchArguments::Parse() {
    if (arguments_.empty()) {
        throw std::invalid_argument(kEmptyArgumentsMessage);
    }
    if (arguments_.size() == 1) {
        const std::string& argument = arguments_.front();
        if (argument == "-h") {
            values_.help = true;
        } else if (!argument.empty()) {
            ParseSipUri(PrepareUrl(argument));
        }
        return values_;
    }
    const std::pair<const char*, std::string LaunchValues::*> options[] = {
        {"-h", nullptr},
        {"-r", &LaunchValues::room},
        {"-p", &LaunchValues::pin},
        {"-u", &LaunchValues::userName},
        {"-d", &LaunchValues::host},
        {"-m", &LaunchValues::mode},
    };
    for (const auto& [option, member] : options) {
        // The first occurrence of an option decides, whatever the order on the command line. An
        // option in last place has no value to take and leaves its field unchanged.
        for (size_t i = 0; i < arguments_.size(); ++i) {
            if (arguments_[i] != option) {
                continue;
            }
            if (member != nullptr && i + 1 < arguments_.size()) {
                values_.*member = arguments_[i + 1];
            }
            break;
        }
    }
    return values_;
}

// Takes text already prepared, with no further "//" or URL-escape handling, and either replaces
// the values as a whole or throws and leaves them untouched.
void LaunchArguments::ParseSipUri(const std::string& text) {
    // Control characters never reach a value, also from a direct caller;
    // white space alone is an empty URL, as the splitter says.
    if (!IsBlank(text) && HasControl(text)) {
        throw std::invalid_argument(kControlCharacterMessage);
    }
    const LaunchSipUri uri = LaunchSipUri::Parse(text);
    if (uri.schemeCode == 0) {
        throw std::invalid_argument(kUnsupportedSchemeMessage);
    }
    // Dialling the host alone would reach another destination.
    if (!uri.port.empty() && !IsPortNumber(uri.port)) {
        throw std::invalid_argument(kBadPortMessage);
    }
    // Nothing to join: the screens would ask about an empty address.
    if (IsBlank(uri.user) && IsBlank(uri.host)) {
        throw std::invalid_argument(kNoHostMessage);
    }
    // Works on a copy, so fields not set here, such as help, carry over.
    LaunchValues next = values_;
    next.scheme = uri.scheme;
    next.room = uri.user;
    next.host = uri.host;
    next.port = uri.port;
    next.mode = "audiovideo";
    // Drops a user name left by an earlier call, since this URL may have no "fromuser".
    next.userName.clear();
    next.pin = uri.password;
    if (uri.parameters) {
        // The second decoding covers escapes that had to stay intact while the parameters were
        // cut. In "fromuser=%22Ann%22" the quotes appear only now and so can't affect the quote
        // handling of SipParameters.
        next.userName = PercentDecodeUriPart(uri.parameters->Get("fromuser"));
        // Asks Has instead of testing for an empty value, so a "mode" without a value replaces the
        // default with "".
        if (uri.parameters->Has("mode")) {
            next.mode = uri.parameters->Get("mode");
        }
        // A password in the user part wins; the "password" parameter only fills the gap.
        if (next.pin.empty()) {
            next.pin = uri.parameters->Get("password");
        }
    }
    // The only write to values_ here, placed after the last step that can reject the URL.
    values_ = std::move(next);
}

}  // namespace halvern::_121::desktop::model
