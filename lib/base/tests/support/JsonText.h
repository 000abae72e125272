#pragma once

#include <string>
#include <string_view>

#include "zor/base/json/Value.h"

// Texts in and out of the JSON reader and writer, for tests whose input is
// meant to be well formed.
namespace zor::test {

// Reads `text` as an object; a read error fails the test and names the first.
base::json::Object ParseJson(std::string_view text);

// The writer's output on one line, and in its indented form with comments.
std::string CompactJson(const base::json::Object& object);
std::string PrettyJson(const base::json::Object& object);

}  // namespace zor::test
