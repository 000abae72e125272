#pragma once

#include <string>

namespace zor::log::detail {

// Configuration texts that are used as printf formats ("fileName", "prefix")
// may hold only integer conversions for the unsigned numbers the appender
// passes: %u, %d, %i, %o, %x or %X with flags, and with width and precision
// written as at most two digits; no length modifiers, no '*', nothing else.
// "%%" is a literal percent sign. True when `format` holds at most
// `maxConversions` such conversions and nothing else; otherwise `reason`
// says why not.
bool IsSafeIntegerFormat(const std::string& format, int maxConversions, std::string& reason);

}  // namespace zor::log::detail
