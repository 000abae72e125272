#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "zor/log/Event.h"
#include "zor/log/Layout.h"

namespace zor::log {

namespace {

// The application prefix, swapped as a whole so that formatting threads never
// see a half-written string.
std::mutex g_appNameLock;
SharedString s_appName;

SharedString AppName() {
    std::lock_guard lock(g_appNameLock);
    return s_appName;
}

void AppendTime(std::string& out, Event::TimePoint time) {
    auto micros = time.time_since_epoch().count();
    auto seconds = micros / 1000000;
    auto fraction = micros % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    time_t whole = static_cast<time_t>(seconds);
    struct tm local;
    if (::localtime_r(&whole, &local) == nullptr) {
        return;
    }
    char buffer[128];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%b %d %H:%M:%S", &local);
    out.append(buffer, n);
    std::snprintf(buffer, sizeof buffer, ".%03u ", static_cast<unsigned>(fraction / 1000));
    out.append(buffer);
}

void AppendThread(std::string& out, const Event& event) {
    char id[24];
    std::snprintf(id, sizeof id, "%llu", static_cast<unsigned long long>(event.GetThreadId()));
    const std::string& thread = event.GetThreadName();
    const std::string& context = event.GetContext();
    out += '[';
    if (!thread.empty()) {
        out += thread;
        if (!context.empty()) {
            out += '/';
            out += context;
        }
    } else {
        out += context;
    }
    if (!thread.empty() || !context.empty()) {
        out += '[';
        out += id;
        out += "]]";
    } else {
        out += id;
        out += ']';
    }
    out += ' ';
}

}  // namespace

void BasicLayout::SetApplicationName(const std::string& name) {
    SharedString prefix;
    if (!name.empty()) {
        char pid[32];
        std::snprintf(pid, sizeof pid, "[%u]: ", static_cast<unsigned>(::getpid()));
        prefix = MakeSharedString(name + pid);
    }
    std::lock_guard lock(g_appNameLock);
    s_appName = std::move(prefix);
}

std::string BasicLayout::GetApplicationPrefix() {
    SharedString prefix = AppName();
    return prefix ? *prefix : std::string();
}

std::string BasicLayout::Format(const Event& event) {
    const std::string& category = event.GetCategoryName();
    const std::string& thread = event.GetThreadName();
    const std::string& context = event.GetContext();
    const SharedString appNamePtr = AppName();
    const std::string& appName = appNamePtr ? *appNamePtr : Event::m_empty;
    std::size_t messageSize = event.size();

    std::string out;
    out.reserve(category.size() + messageSize + appName.size() + thread.size() + context.size() +
                64);
    out += appName;
    AppendTime(out, event.GetTime());
    AppendThread(out, event);
    out += category;
    out += ' ';
    out += event.GetPriority().GetPriorityName();
    out += ": ";

    const char* message = event.data();
    const void* lineFeed = messageSize ? std::memchr(message, '\n', messageSize) : nullptr;
    if (!event.isBinaryData() && lineFeed == nullptr) {
        out.append(message, messageSize);
    } else {
        std::string text(message, messageSize);
        std::size_t first = text.find('\n');
        if (first != std::string::npos && first + 1 < text.size()) {
            // Several lines: each non-empty one gets the full prefix.
            const std::string prefix = out;
            out.clear();
            std::size_t pos = 0;
            while (pos < text.size()) {
                std::size_t end = text.find('\n', pos);
                if (end == std::string::npos) {
                    end = text.size();
                }
                if (end > pos) {
                    out += prefix;
                    out.append(text, pos, end - pos);
                    if (out.back() == '\r') {
                        out.pop_back();
                    }
                    out += '\n';
                }
                pos = end + 1;
            }
        } else {
            out += text;
        }
    }

    if (!out.empty() && out.back() == '\r') {
        out.pop_back();
    }
    if (out.empty() || out.back() != '\n') {
        out += '\n';
    }
    return out;
}

}  // namespace zor::log
