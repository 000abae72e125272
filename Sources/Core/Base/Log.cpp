/*
 * Hands each line to the installed sink, or to standard error when there is none. The sink is held
 * by a shared pointer behind a mutex. log() copies that pointer under the lock and calls the sink
 * after unlocking, so a slow sink does not hold up other threads.
 */
#include "Core/Base/Log.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

namespace orvo {
namespace {

void writeStderr(LogLevel, std::string_view line) {
    // One write per line, so lines of several threads do not interleave.
    std::string text(line);
    text += '\n';
    const char* p = text.data();
    size_t left = text.size();
    // A short write moves on to the remaining bytes; an error drops the rest of the line.
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const LogSink>& sinkSlot() {
    static std::shared_ptr<const LogSink> sink;
    return sink;
}

}  // namespace

void setLogSink(LogSink sink) {
    auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex());
    // The old sink moves into `next`, which is released after the lock.
    sinkSlot().swap(next);
}

void resetLogSink() {
    setLogSink(nullptr);
}

void log(LogLevel level, std::string_view line) {
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        (*sink)(level, line);
    } else {
        writeStderr(level, line);
    }
}

}  // namespace orvo
