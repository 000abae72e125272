#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zor::platform {

using KeyValues = std::map<std::string, std::string>;

// Shell-style assignments, one per line, as os-release(5) and machine-info(5)
// write them: KEY=value, KEY="value" or KEY='value'. Blank lines, comments and
// lines that are no assignment are skipped; a later key replaces an earlier one.
// Inside double quotes a backslash escapes $ " \ and `; outside quotes it
// escapes any character.
KeyValues ParseAssignments(std::string_view text);

// <etcRoot>/os-release; none when it cannot be read.
std::optional<KeyValues> ReadOsRelease(const std::string& etcRoot);

// <etcRoot>/machine-info (PRETTY_HOSTNAME and friends); none when absent.
std::optional<KeyValues> ReadMachineInfo(const std::string& etcRoot);

}  // namespace zor::platform
