// Base stands below the logging and reaches it only through its sink hook;
// this file installs the categories as that sink.

#include <string>

#include "zor/base/LogSink.h"
#include "zor/log/Category.h"

namespace zor::log {

namespace {

static_assert(static_cast<int>(base::LogLevel::Fatal) == Priority::Fatal &&
              static_cast<int>(base::LogLevel::Critical) == Priority::Critical &&
              static_cast<int>(base::LogLevel::Error) == Priority::Error &&
              static_cast<int>(base::LogLevel::Warn) == Priority::Warn &&
              static_cast<int>(base::LogLevel::Notice) == Priority::Notice &&
              static_cast<int>(base::LogLevel::Info) == Priority::Info &&
              static_cast<int>(base::LogLevel::Debug) == Priority::Debug &&
              static_cast<int>(base::LogLevel::Trace) == Priority::Trace);

class CategorySink final : public base::LogSink {
public:
    bool IsEnabled(const char* category, base::LogLevel level) const override {
        return Category::GetInstance(category).IsEnabledFor(static_cast<int>(level));
    }
    void Write(const char* category, base::LogLevel level, std::string_view text) override {
        Category::GetInstance(category).LogText(static_cast<int>(level), std::string(text));
    }
};

constinit CategorySink g_sink;

// Runs with the first static constructors of libVelmora, before any ordinary
// static object of the library or of the program can start a thread or open
// a settings file; all components share the one library, so this object file
// is always part of it.
struct InstallSink {
    InstallSink() { base::SetLogSink(&g_sink); }
} g_install __attribute__((init_priority(101)));

}  // namespace

}  // namespace zor::log
