#include "zor/base/SequenceGuard.h"

// Built in every configuration: code built without NDEBUG checks against a
// library built with it.

#include <cstdio>
#include <execinfo.h>
#include <cstdlib>
#include <string_view>

#include "zor/base/SequenceLock.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::base {

namespace {

using zor::net::IOChannelDispatcher;

// A thread's token: a number the process never hands out twice (a thread
// made after another ended may get its TLS block back, so no address will
// do), shifted so that the low bit tells it from a loop's address.
std::atomic<std::uintptr_t> g_lastThreadNumber{0};
thread_local std::uintptr_t t_threadToken = 0;

std::uintptr_t ThreadToken() {
    std::uintptr_t token = t_threadToken;
    if (token == 0) {
        token = (g_lastThreadNumber.fetch_add(1, std::memory_order_relaxed) + 1) << 1 | 1;
        t_threadToken = token;
    }
    return token;
}

std::uintptr_t LoopToken(boost::asio::io_context* loop) {
    return reinterpret_cast<std::uintptr_t>(loop);
}

constexpr std::uintptr_t kLockBit = 2;
static_assert(alignof(SequenceLock) >= 4, "a lock's low two bits tag it");

std::uintptr_t LockToken(const SequenceLock* lock) {
    return lock != nullptr ? reinterpret_cast<std::uintptr_t>(lock) | kLockBit : 0;
}

std::uintptr_t CurrentSequence() {
    if (IOChannelDispatcher* dispatcher = IOChannelDispatcher::GetCurrentDispatcher()) {
        return LoopToken(dispatcher);
    }
    return ThreadToken();
}

// IOChannelDispatcher::IsOwnThread for any loop: the thread running it, or
// the one it is the current dispatcher of, when that dispatcher says so (a
// slot may still name a freed one whose address came back).
bool OnLoopThread(boost::asio::io_context& loop) {
    if (loop.get_executor().running_in_this_thread()) {
        return true;
    }
    IOChannelDispatcher* current = IOChannelDispatcher::GetCurrentDispatcher();
    return static_cast<boost::asio::io_context*>(current) == &loop && current->IsOwnThread();
}

// "SipCore::Transmit" of "bool SipCore::Transmit(const Hop&, ...)": the name
// before the parameter list, after the return type. Brackets of template
// arguments are skipped in both directions.
std::string_view QualifiedName(std::string_view pretty) {
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == '(' && depth == 0) {
            if (pretty.substr(0, i).ends_with("operator")) {
                ++i;  // operator(): the parameters follow its own ')'
                continue;
            }
            if (pretty.substr(i).starts_with("(anonymous namespace)")) {
                continue;  // clang's spelling of g++'s {anonymous}
            }
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) {
        return pretty;
    }
    std::size_t begin = open;
    depth = 0;
    while (begin > 0) {
        const char c = pretty[begin - 1];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            --depth;
        } else if ((c == ' ' || c == '*' || c == '&') && depth == 0) {
            break;
        }
        --begin;
    }
    return pretty.substr(begin, open - begin);
}

}  // namespace

bool SequenceGuard::IsCurrent() const {
    std::uintptr_t bound = m_bound.load(std::memory_order_relaxed);
    if (bound == 0) {
        const std::uintptr_t current = CurrentSequence();
        if (m_bound.compare_exchange_strong(bound, current, std::memory_order_relaxed)) {
            return true;
        }
        // Another thread bound it first; `bound` holds its binding.
    }
    if ((bound & 1) != 0) {
        return bound == ThreadToken();
    }
    if ((bound & kLockBit) != 0) {
        return reinterpret_cast<const SequenceLock*>(bound & ~kLockBit)->HeldByCurrentThread();
    }
    return OnLoopThread(*reinterpret_cast<boost::asio::io_context*>(bound));
}

std::uintptr_t SequenceGuard::ThreadNumber() {
    return ThreadToken();
}

void SequenceGuard::Bind(boost::asio::io_context* loop) {
    m_bound.store(LoopToken(loop), std::memory_order_relaxed);
}

void SequenceGuard::Bind(const SequenceLock* lock) {
    m_bound.store(LockToken(lock), std::memory_order_relaxed);
}

void SequenceGuard::Fail(const char* prettyFunction) {
    const std::string_view name = QualifiedName(prettyFunction);
    std::fprintf(stderr, "%.*s called off its dispatcher\n", static_cast<int>(name.size()),
                 name.data());
    // Where the call came from, for the report (addresses resolve with
    // addr2line when the names are missing).
    void* frames[48];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 48), 2);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zor::base
