/*
 * Reads small files into strings and parses numbers from text, reporting failure as an empty
 * optional. ReadValue() builds on ReadFile(), and ParseUnsigned() on TrimBlanks().
 */
#include "FileRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace zor::platform::detail {

std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    bool ok = true;
    // procfs and sysfs report sizes of 0 or 4096: read until end of file.
    while (content.size() < maxBytes) {
        // The request shrinks to the remaining allowance, so a longer file is cut without an
        // error: with maxBytes 5000, a full first read of 4096 leaves at most 904.
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - content.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An error partway discards what was already read, so callers don't mistake it for the
            // whole content.
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> ReadValue(const std::string& path) {
    auto content = ReadFile(path, 64 * 1024);
    if (content && !content->empty() && content->back() == '\n') {
        content->pop_back();
    }
    return content;
}

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
    text = TrimBlanks(text);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must consume the whole text: "12 34" stops at the blank and fails, as do "-1" and
    // values above 64 bits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zor::platform::detail
