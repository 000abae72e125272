// HTML character references in text, replaced as the HTML5 rules (and
// python3's html.unescape) do: named references with and without ";" (the
// longest known prefix of an unknown name), decimal and hexadecimal ones with
// the HTML5 replacements of invalid code points.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace orvo {

// UTF-8 in and out; bytes that are no UTF-8 read as U+FFFD. A text without
// "&" comes back unchanged.
std::string unescapeHtmlEntities(std::string_view text);
QString unescapeHtmlEntities(const QString& text);

}  // namespace orvo
