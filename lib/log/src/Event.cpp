#include "zor/log/Event.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "ThreadIdentity.h"
#include "zor/log/Context.h"

namespace zor::log {

namespace {

thread_local std::uint64_t t_threadId = 0;

// A forked child keeps the parent's thread-local copy; its id differs.
void ResetThreadIdInChild() {
    t_threadId = 0;
}

const bool g_atfork = [] {
    ::pthread_atfork(nullptr, nullptr, &ResetThreadIdInChild);
    return true;
}();

Event::TimePoint WallClockNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

}  // namespace

const std::string Event::m_empty;

std::uint64_t Event::CurrentThreadId() noexcept {
    std::uint64_t id = t_threadId;
    if (id == 0) {
        id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
        t_threadId = id;
    }
    return id;
}

Event::Event(SharedString categoryName, Priority priority)
    : m_categoryName(std::move(categoryName)),
      m_priority(priority),
      m_context(Context::GetCurrentContext()),
      m_threadName(detail::CurrentThreadName()),
      m_threadId(CurrentThreadId()),
      m_time(WallClockNow()) {}

Event::~Event() = default;

void Event::InitThreadContext() {
    m_threadName = detail::CurrentThreadName();
    m_threadId = CurrentThreadId();
}

event_with_data::event_with_data(SharedString categoryName, Priority priority, const void* bytes,
                                 std::size_t length)
    : Event(std::move(categoryName), priority), m_bytes(new char[length + 1]), m_length(length) {
    if (length > 0) {
        std::memcpy(m_bytes.get(), bytes, length);
    }
    m_bytes[length] = '\0';
}

abstract_lazy_event::~abstract_lazy_event() {
    delete[] m_text.load(std::memory_order_acquire);
}

std::size_t abstract_lazy_event::size() const {
    std::size_t length = m_length.load(std::memory_order_acquire);
    if (length != 0) {
        return length;
    }
    int measured = FormatInto(nullptr, 0);
    std::size_t result = measured > 0 ? static_cast<std::size_t>(measured) : 0;
    std::size_t expected = 0;
    if (!m_length.compare_exchange_strong(expected, result, std::memory_order_acq_rel)) {
        return expected;
    }
    return result;
}

const char* abstract_lazy_event::data() const {
    char* text = m_text.load(std::memory_order_acquire);
    if (text != nullptr) {
        return text;
    }
    std::size_t length = size();
    if (length == 0) {
        return "";
    }
    char* buffer = new char[length + 1];
    if (FormatInto(buffer, length + 1) <= 0) {
        std::memset(buffer, 0, length + 1);
    }
    char* expected = nullptr;
    if (!m_text.compare_exchange_strong(expected, buffer, std::memory_order_acq_rel)) {
        delete[] buffer;
        return expected;
    }
    return buffer;
}

abstract_lazy_string_event::~abstract_lazy_string_event() {
    delete m_text.load(std::memory_order_acquire);
}

const std::string& abstract_lazy_string_event::Text() const {
    std::string* text = m_text.load(std::memory_order_acquire);
    if (text != nullptr) {
        return *text;
    }
    auto produced = std::make_unique<std::string>(Produce());
    std::string* expected = nullptr;
    if (m_text.compare_exchange_strong(expected, produced.get(), std::memory_order_acq_rel)) {
        return *produced.release();
    }
    return *expected;
}

// --- loging_event_factory ---

EventPtr loging_event_factory::create(SharedString name, Priority priority, const char* message) {
    return std::make_shared<event_with_static_message>(std::move(name), priority, message);
}

namespace {

EventPtr FromText(SharedString&& name, Priority priority, const char* text, std::size_t length) {
    if (length + 1 <= 128) {
        return std::make_shared<event_with_static_buffer<128>>(std::move(name), priority, text,
                                                               length);
    }
    if (length + 1 <= 256) {
        return std::make_shared<event_with_static_buffer<256>>(std::move(name), priority, text,
                                                               length);
    }
    return nullptr;
}

}  // namespace

EventPtr loging_event_factory::create(SharedString name, Priority priority, const char* format,
                                      va_list args) {
    char stack[2048];
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(stack, sizeof stack, format, copy);
    va_end(copy);
    if (length < 0) {
        return std::make_shared<event_with_static_message>(std::move(name), priority,
                                                           "internal logger error");
    }
    if (length == 0) {
        return std::make_shared<event_with_static_message>(std::move(name), priority, "");
    }
    auto size = static_cast<std::size_t>(length);
    if (size < 256) {
        return FromText(std::move(name), priority, stack, size);
    }
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    if (size < sizeof stack) {
        std::memcpy(buffer.get(), stack, size + 1);
    } else {
        // The stack buffer held only the first 2047 bytes: format again.
        va_copy(copy, args);
        int again = std::vsnprintf(buffer.get(), size + 1, format, copy);
        va_end(copy);
        if (again <= 0) {
            buffer[0] = '\0';
            size = 0;
        } else {
            size = std::min(size, static_cast<std::size_t>(again));
        }
    }
    return std::make_shared<event_with_dynamic_buffer>(std::move(name), priority, std::move(buffer),
                                                       size);
}

EventPtr loging_event_factory::createFormatted(SharedString name, Priority priority,
                                               const char* format, ...) {
    va_list args;
    va_start(args, format);
    EventPtr event = create(std::move(name), priority, format, args);
    va_end(args);
    return event;
}

EventPtr loging_event_factory::create(SharedString name, Priority priority,
                                      const std::string& message) {
    if (EventPtr event = FromText(std::move(name), priority, message.data(), message.size())) {
        return event;
    }
    return std::make_shared<event_with_string>(std::move(name), priority, message);
}

EventPtr loging_event_factory::create(SharedString name, Priority priority, std::string&& message) {
    return std::make_shared<event_with_string>(std::move(name), priority, std::move(message));
}

EventPtr loging_event_factory::create(SharedString name, Priority priority, SharedString message) {
    return std::make_shared<event_with_shared_string>(std::move(name), priority,
                                                      std::move(message));
}

EventPtr loging_event_factory::create(SharedString name, Priority priority, const void* bytes,
                                      std::size_t length) {
    return std::make_shared<event_with_data>(std::move(name), priority, bytes, length);
}

}  // namespace zor::log

namespace zor::log {

EventPtr loging_event_factory::create(SharedString name, Priority priority,
                                      const zor::net::ZBuffer& buffer) {
    return std::make_shared<event_with_data_buffer>(std::move(name), priority, buffer);
}

}  // namespace zor::log
