/*
 * Reads os-release and machine-info, files of shell-like KEY=value lines, into a map.
 * ParseAssignments splits the text into lines and finds the key, and ParseValue undoes the
 * quoting. Lines that don't fit are skipped without an error.
 */
#include "zor/platform/OsRelease.h"

#include "FileRead.h"

namespace zor::platform {

namespace {

bool IsKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The value of one assignment, from just after '=' to the end of the line.
// An unquoted blank ends the value; an unterminated quote runs to the end.
std::string ParseValue(std::string_view s) {
    std::string value;
    std::size_t i = 0;
    // Quoted and bare pieces that touch are joined as in a shell: a'b c'"d" gives ab cd.
    while (i < s.size()) {
        char c = s[i];
        if (IsBlank(c)) {
            break;
        }
        // Nothing is escaped between single quotes, so the text up to the closing quote is copied
        // as it is.
        if (c == '\'') {
            auto close = s.find('\'', i + 1);
            auto end = close == std::string_view::npos ? s.size() : close;
            value.append(s.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? s.size() : close + 1;
        } else if (c == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    char next = s[i + 1];
                    // Within double quotes a backslash escapes only these four characters; before
                    // any other it stays in the value, so \n remains two characters.
                    if (next == '$' || next == '"' || next == '\\' || next == '`') {
                        value.push_back(next);
                        i += 2;
                        continue;
                    }
                }
                value.push_back(s[i++]);
            }
            ++i;  // closing quote, or past the end
        } else if (c == '\\' && i + 1 < s.size()) {
            value.push_back(s[i + 1]);
            i += 2;
        } else {
            value.push_back(c);
            ++i;
        }
    }
    return value;
}

}  // namespace

KeyValues ParseAssignments(std::string_view text) {
    KeyValues result;
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);

        std::size_t i = 0;
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        std::size_t keyStart = i;
        while (i < line.size() && IsKeyChar(line[i])) {
            ++i;
        }
        // The '=' must directly follow the key, so "A =1" and "export A=1" are both skipped.
        if (i == keyStart || i >= line.size() || line[i] != '=') {
            continue;  // comment, blank or not an assignment
        }
        std::string key(line.substr(keyStart, i - keyStart));
        // A key that appears twice keeps its last value.
        result[std::move(key)] = ParseValue(line.substr(i + 1));
    }
    return result;
}

std::optional<KeyValues> ReadOsRelease(const std::string& etcRoot) {
    auto text = detail::ReadFile(etcRoot + "/os-release", 64 * 1024);
    // An unreadable file gives an empty optional, whereas text without assignments gives an empty
    // map.
    if (!text) {
        return std::nullopt;
    }
    return ParseAssignments(*text);
}

std::optional<KeyValues> ReadMachineInfo(const std::string& etcRoot) {
    auto text = detail::ReadFile(etcRoot + "/machine-info", 64 * 1024);
    if (!text) {
        return std::nullopt;
    }
    return ParseAssignments(*text);
}

}  // namespace zor::platform
