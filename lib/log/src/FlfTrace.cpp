/*
 * Formats the detail text into a stack buffer, cutting it to fit, and traces it with the operation
 * name.
 */
#include "zor/log/FlfTrace.h"

#include <cstdarg>
#include <cstdio>

namespace zor::log {

void FlfTrace::EnterWithDetail(const char* format, ...) {
    char detail[kMaxDetail];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(detail, sizeof detail, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    // Passed through %s, so percent signs in the detail stay literal.
    m_category.Trace("%s(): enter - %s", m_operation, static_cast<const char*>(detail));
}

}  // namespace zor::log
