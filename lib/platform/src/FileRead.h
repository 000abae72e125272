#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zor::platform::detail {

// Whole content of a (small) file, at most maxBytes; none when it cannot be
// opened or read (missing, root-only, a directory).
std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes = 1 << 20);

// A one-value sysfs/procfs file: its content without one trailing line feed.
std::optional<std::string> ReadValue(const std::string& path);

// A decimal unsigned number with optional blanks around it; none for anything else.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text);

std::string_view TrimBlanks(std::string_view text);

}  // namespace zor::platform::detail
