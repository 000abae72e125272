// The application's log hook: one process-wide sink, installed by the shell;
// until then (and after resetLogSink) lines go to standard error.
#pragma once

#include <functional>
#include <string_view>

namespace orvo {

// The application's levels: errors, routine messages, detail.
enum class LogLevel : int { Error = 2, Info = 6, Debug = 7 };

// Called on the logging thread, any thread; must be thread-safe.
using LogSink = std::function<void(LogLevel level, std::string_view line)>;

// Replaces the sink; an empty sink restores the standard-error default. A
// line being written to the old sink finishes there.
void setLogSink(LogSink sink);
void resetLogSink();

// Any thread.
void log(LogLevel level, std::string_view line);

}  // namespace orvo
