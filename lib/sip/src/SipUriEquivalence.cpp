#include "zor/sip/SipUriEquivalence.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zor/base/Ascii.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURL.h"

namespace zor::sip {

namespace {

// One parameter or header: its name and value in canonical form.
struct Component {
    std::string name;
    bool hasValue = false;
    std::string value;

    auto operator<=>(const Component&) const = default;
};

// What RFC 3261 19.1.4 compares of one URI.
struct ComparedUri {
    bool secure = false;
    bool hasUser = false;
    std::string user;
    bool hasPassword = false;
    std::string password;
    SipHost host;
    SipPort port;
    std::vector<Component> params;   // sorted
    std::vector<Component> headers;  // sorted
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = zor::base::ascii::ToLower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Escapes stay escapes for RFC 2396's reserved characters and for "%"
// itself, so that a decoded text cannot be read as another escape.
bool StaysEscaped(unsigned char c) {
    return c == '%' ||
           std::string_view(";/?:@&=+$,").find(static_cast<char>(c)) != std::string_view::npos;
}

// Escapes of other characters decoded, the kept ones with upper-case digits;
// with `fold`, letters lowered.
std::string Canonical(std::string_view text, bool fold) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            const auto decoded =
                static_cast<unsigned char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
            if (StaysEscaped(decoded)) {
                out += '%';
                out += kHex[decoded >> 4];
                out += kHex[decoded & 15];
                continue;
            }
            c = static_cast<char>(decoded);
        }
        out += fold ? zor::base::ascii::ToLower(c) : c;
    }
    return out;
}

Component ComponentOf(std::string_view text) {
    Component component;
    const std::size_t equals = text.find('=');
    component.name = Canonical(text.substr(0, equals), true);
    if (equals != std::string_view::npos) {
        component.hasValue = true;
        component.value = Canonical(text.substr(equals + 1), true);
    }
    return component;
}

// One pass over the text with the stack's URI readers, each part's text
// taken from the positions the readers leave.
std::optional<ComparedUri> Read(std::string_view text) {
    if (text.size() > kMaxComparedUriLength) {
        return std::nullopt;
    }
    const std::string line(text);
    LineScanner scanner(line, nullptr);
    scanner.m_bAutoSkipLWS = false;
    ComparedUri uri;
    try {
        if (scanner.match("sips:", true)) {
            uri.secure = true;
        } else if (!scanner.match("sip:", true)) {
            return std::nullopt;
        }
        const std::size_t userStart = scanner.GetPosition();
        std::string user;
        std::string password;
        SipURL::ScanUserinfo(scanner, user, password);
        if (scanner.GetPosition() > userStart) {
            // Without the closing "@"; a user holds no ":".
            const std::string_view userinfo =
                text.substr(userStart, scanner.GetPosition() - userStart - 1);
            const std::size_t colon = userinfo.find(':');
            uri.hasUser = true;
            uri.user = Canonical(userinfo.substr(0, colon), false);
            if (colon != std::string_view::npos) {
                uri.hasPassword = true;
                uri.password = Canonical(userinfo.substr(colon + 1), false);
            }
        }
        uri.host.Scan(scanner, false);
        uri.port.Scan(scanner);
        SipURL scratch;  // the readers' results are not used
        while (scanner.match(";")) {
            const std::size_t start = scanner.GetPosition();
            scratch.ScanParameter(scanner);
            if (scanner.GetPosition() == start) {
                return std::nullopt;
            }
            uri.params.push_back(ComponentOf(text.substr(start, scanner.GetPosition() - start)));
        }
        if (scanner.match("\\?")) {
            do {
                const std::size_t start = scanner.GetPosition();
                scratch.ScanHeader(scanner);
                uri.headers.push_back(
                    ComponentOf(text.substr(start, scanner.GetPosition() - start)));
            } while (scanner.match("&"));
        }
    } catch (const SipParsingException&) {
        return std::nullopt;
    }
    if (!scanner.AtEnd()) {
        return std::nullopt;
    }
    std::sort(uri.params.begin(), uri.params.end());
    std::sort(uri.headers.begin(), uri.headers.end());
    return uri;
}

// Parameters that must be on both sides or on neither.
bool MustBeOnBoth(const std::string& name) {
    for (const char* known : {"transport", "user", "method", "ttl", "maddr"}) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// Every name on both sides carries the same values (a name given twice
// compares as its sorted values); a name on one side only fails when it
// must be on both.
bool ParamsMatch(const std::vector<Component>& a, const std::vector<Component>& b) {
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() || j != b.end()) {
        const std::string& name =
            (j == b.end() || (i != a.end() && i->name < j->name)) ? i->name : j->name;
        auto iEnd = std::find_if(i, a.end(), [&](const Component& c) { return c.name != name; });
        auto jEnd = std::find_if(j, b.end(), [&](const Component& c) { return c.name != name; });
        const bool onBoth = i != iEnd && j != jEnd;
        if (onBoth ? !std::equal(i, iEnd, j, jEnd) : MustBeOnBoth(name)) {
            return false;
        }
        i = iEnd;
        j = jEnd;
    }
    return true;
}

}  // namespace

bool IsComparableSipUri(std::string_view text) {
    return Read(text).has_value();
}

bool IsSipUriEquivalent(std::string_view a, std::string_view b) {
    const std::optional<ComparedUri> left = Read(a);
    if (!left) {
        return false;
    }
    const std::optional<ComparedUri> right = Read(b);
    if (!right) {
        return false;
    }
    auto identity = [](const ComparedUri& u) {
        return std::tie(u.secure, u.hasUser, u.user, u.hasPassword, u.password);
    };
    return identity(*left) == identity(*right) && left->host == right->host &&
           left->port.IsSet() == right->port.IsSet() &&
           (!left->port.IsSet() || left->port.GetPort() == right->port.GetPort()) &&
           ParamsMatch(left->params, right->params) && left->headers == right->headers;
}

}  // namespace zor::sip
