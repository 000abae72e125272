#pragma once

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zor/log/FormatString.h"
#include "zor/log/Priority.h"
#include "zor/log/SharedString.h"
#include "zor/net/ZBuffer.h"

namespace zor::log {

// One log record: category, level, the creating thread's context, name and
// id, the wall-clock time and the message. Immutable once shared (only the
// lazy kinds fill their text cache), so appenders on any thread may read it.
class Event {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    virtual ~Event();

    // A complete output line: layouts write it unchanged and appenders apply
    // no threshold to it.
    virtual bool isPreformatted() const { return false; }
    virtual bool isBinaryData() const { return false; }
    // First byte of the message; text kinds are NUL-terminated.
    virtual const char* data() const = 0;
    // Message length in bytes, without the NUL of text kinds.
    virtual std::size_t size() const = 0;

    Priority GetPriority() const noexcept { return m_priority; }
    // The shared strings; empty pointers when absent.
    const SharedString& GetCategoryNamePtr() const noexcept { return m_categoryName; }
    const SharedString& GetContextPtr() const noexcept { return m_context; }
    const SharedString& GetThreadNamePtr() const noexcept { return m_threadName; }
    // The same texts, m_empty when absent.
    const std::string& GetCategoryName() const noexcept { return Text(m_categoryName); }
    const std::string& GetContext() const noexcept { return Text(m_context); }
    const std::string& GetThreadName() const noexcept { return Text(m_threadName); }
    std::uint64_t GetThreadId() const noexcept { return m_threadId; }
    TimePoint GetTime() const noexcept { return m_time; }

    // Takes thread name and thread id again from the calling thread.
    void InitThreadContext();

    // Test hooks: pin the values that depend on the moment and the thread.
    void SetTimeForTest(TimePoint time) noexcept { m_time = time; }
    void SetThreadForTest(SharedString threadName, std::uint64_t threadId) noexcept {
        m_threadName = std::move(threadName);
        m_threadId = threadId;
    }
    void SetContextForTest(SharedString context) noexcept { m_context = std::move(context); }

    // Read wherever one of the shared strings is absent.
    static const std::string m_empty;

    // The system thread id of the calling thread (cached per thread).
    static std::uint64_t CurrentThreadId() noexcept;

protected:
    Event(SharedString categoryName, Priority priority);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

private:
    static const std::string& Text(const SharedString& s) noexcept { return s ? *s : m_empty; }

    SharedString m_categoryName;
    Priority m_priority;
    SharedString m_context;
    SharedString m_threadName;
    std::uint64_t m_threadId = 0;
    TimePoint m_time;
};

using EventPtr = std::shared_ptr<Event>;

// An owned string, copied or moved in.
class event_with_string : public Event {
public:
    event_with_string(SharedString categoryName, Priority priority, std::string text)
        : Event(std::move(categoryName), priority), m_text(std::move(text)) {}

    const char* data() const override { return m_text.c_str(); }
    std::size_t size() const override { return m_text.size(); }

private:
    std::string m_text;
};

// A complete line written as it is; no category, priority not set.
class PreformattedEvent : public event_with_string {
public:
    explicit PreformattedEvent(std::string line)
        : event_with_string(nullptr, Priority::NotSet, std::move(line)) {}

    bool isPreformatted() const override { return true; }
};

class event_with_shared_string : public Event {
public:
    event_with_shared_string(SharedString categoryName, Priority priority, SharedString text)
        : Event(std::move(categoryName), priority), m_text(std::move(text)) {}

    const char* data() const override { return m_text ? m_text->c_str() : ""; }
    std::size_t size() const override { return m_text ? m_text->size() : 0; }

private:
    SharedString m_text;
};

// Text that outlives the event (a literal); never copied.
class event_with_static_message : public Event {
public:
    event_with_static_message(SharedString categoryName, Priority priority, const char* text)
        : Event(std::move(categoryName), priority),
          m_text(text ? text : ""),
          m_length(std::strlen(m_text)) {}

    const char* data() const override { return m_text; }
    std::size_t size() const override { return m_length; }

private:
    const char* m_text;
    std::size_t m_length;
};

// Short texts held inside the event's own allocation.
template <std::size_t N>
class event_with_static_buffer : public Event {
public:
    static constexpr std::size_t Capacity = N;

    // `length` + 1 must not exceed N.
    event_with_static_buffer(SharedString categoryName, Priority priority, const char* text,
                             std::size_t length)
        : Event(std::move(categoryName), priority), m_length(length < N ? length : N - 1) {
        std::memcpy(m_buffer, text, m_length);
        m_buffer[m_length] = '\0';
    }

    const char* data() const override { return m_buffer; }
    std::size_t size() const override { return m_length; }

private:
    char m_buffer[N];
    std::size_t m_length;
};

class event_with_dynamic_buffer : public Event {
public:
    // Takes a buffer of at least length + 1 bytes holding a NUL-terminated text.
    event_with_dynamic_buffer(SharedString categoryName, Priority priority,
                              std::unique_ptr<char[]> buffer, std::size_t length)
        : Event(std::move(categoryName), priority), m_buffer(std::move(buffer)), m_length(length) {}

    const char* data() const override { return m_buffer.get(); }
    std::size_t size() const override { return m_length; }

private:
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_length;
};

// A private copy of a byte block.
class event_with_data : public Event {
public:
    event_with_data(SharedString categoryName, Priority priority, const void* bytes,
                    std::size_t length);

    bool isBinaryData() const override { return true; }
    const char* data() const override { return m_bytes.get(); }
    std::size_t size() const override { return m_length; }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_length;
};

// Shares a network buffer's storage; the bytes are never copied.
class event_with_data_buffer : public Event {
public:
    event_with_data_buffer(SharedString categoryName, Priority priority,
                           const zor::net::ZBuffer& buffer)
        : Event(std::move(categoryName), priority), m_buffer(buffer) {}

    bool isBinaryData() const override { return true; }
    const char* data() const override {
        return m_buffer.data() != nullptr ? reinterpret_cast<const char*>(m_buffer.data()) : "";
    }
    std::size_t size() const override { return static_cast<std::size_t>(m_buffer.size()); }

private:
    zor::net::ZBuffer m_buffer;
};

// Base of the kinds whose text is made on first use, by the first thread that
// asks (usually a logger thread), and never when no appender reads it.
class abstract_lazy_event : public Event {
public:
    ~abstract_lazy_event() override;

    const char* data() const override;
    std::size_t size() const override;

protected:
    abstract_lazy_event(SharedString categoryName, Priority priority, const char* format)
        : Event(std::move(categoryName), priority), m_format(format) {}

    // snprintf of the stored format and arguments.
    virtual int FormatInto(char* buffer, std::size_t size) const = 0;

    const char* m_format;

private:
    mutable std::atomic<char*> m_text{nullptr};
    mutable std::atomic<std::size_t> m_length{0};
};

namespace details {

// How a stored argument reaches printf: strings as their C text, scoped
// enumerations as their underlying value, everything else as it is. The
// format check sees the same types (LazyArgType in FormatString.h).
template <class T>
auto lazy_arg(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<std::underlying_type_t<T>>(value);
    } else {
        static_assert(
            std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_same_v<T, std::nullptr_t>,
            "lazy log arguments are numbers, enumerations, pointers or std::string");
        return value;
    }
}
inline const char* lazy_arg(const std::string& value) {
    return value.c_str();
}

}  // namespace details

// A format literal and copies of its arguments, formatted on first use.
// Numbers and enumerations are kept by value, std::string as an owned copy,
// character arrays and C strings as pointers to the caller's text (which
// must outlive the event).
template <class... Args>
class lazy_event : public abstract_lazy_event {
    static_assert(sizeof...(Args) >= 1 && sizeof...(Args) <= 10, "1 to 10 arguments");

public:
    template <class... A>
    lazy_event(SharedString categoryName, Priority priority, const char* format, A&&... args)
        : abstract_lazy_event(std::move(categoryName), priority, format),
          m_args(std::forward<A>(args)...) {}

protected:
    int FormatInto(char* buffer, std::size_t size) const override {
        return std::apply(
            [&](const Args&... a) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
                return std::snprintf(buffer, size, m_format, details::lazy_arg(a)...);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
            },
            m_args);
    }

private:
    std::tuple<Args...> m_args;
};

template <class A1>
using lazy_event1 = lazy_event<A1>;
template <class A1, class A2>
using lazy_event2 = lazy_event<A1, A2>;
template <class A1, class A2, class A3>
using lazy_event3 = lazy_event<A1, A2, A3>;
template <class A1, class A2, class A3, class A4>
using lazy_event4 = lazy_event<A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5>
using lazy_event5 = lazy_event<A1, A2, A3, A4, A5>;
template <class A1, class A2, class A3, class A4, class A5, class A6>
using lazy_event6 = lazy_event<A1, A2, A3, A4, A5, A6>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7>
using lazy_event7 = lazy_event<A1, A2, A3, A4, A5, A6, A7>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8>
using lazy_event8 = lazy_event<A1, A2, A3, A4, A5, A6, A7, A8>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9>
using lazy_event9 = lazy_event<A1, A2, A3, A4, A5, A6, A7, A8, A9>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9,
          class A10>
using lazy_event10 = lazy_event<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10>;

// Builds a lazy event without delivering it. The format is checked against
// the arguments at compile time (see FormatString.h).
template <class... Args>
std::shared_ptr<Event> MakeLazyEvent(SharedString categoryName, Priority priority,
                                     LazyFormatString<Args...> format, Args&&... args) {
    return std::make_shared<lazy_event<std::decay_t<Args>...>>(
        std::move(categoryName), priority, format.c_str(), std::forward<Args>(args)...);
}

// Base of the kinds whose whole text comes from a producer, run on first use.
class abstract_lazy_string_event : public Event {
public:
    ~abstract_lazy_string_event() override;

    const char* data() const override { return Text().c_str(); }
    std::size_t size() const override { return Text().size(); }

protected:
    abstract_lazy_string_event(SharedString categoryName, Priority priority)
        : Event(std::move(categoryName), priority) {}

    virtual std::string Produce() const = 0;

private:
    const std::string& Text() const;

    mutable std::atomic<std::string*> m_text{nullptr};
};

class event_with_function : public abstract_lazy_string_event {
public:
    event_with_function(SharedString categoryName, Priority priority,
                        std::function<std::string()> producer)
        : abstract_lazy_string_event(std::move(categoryName), priority),
          m_producer(std::move(producer)) {}

protected:
    std::string Produce() const override { return m_producer ? m_producer() : std::string(); }

private:
    std::function<std::string()> m_producer;
};

// Picks the event kind for a message.
class loging_event_factory {
public:
    // A literal: never copied.
    static EventPtr create(SharedString name, Priority priority, const char* message);
    // Formatted at once (the argument list is copied, not consumed).
    static EventPtr create(SharedString name, Priority priority, const char* format, va_list args);
    static EventPtr createFormatted(SharedString name, Priority priority, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Copied into the event: inside it up to 255 bytes, else as a string.
    static EventPtr create(SharedString name, Priority priority, const std::string& message);
    static EventPtr create(SharedString name, Priority priority, std::string&& message);
    static EventPtr create(SharedString name, Priority priority, SharedString message);
    // Binary: a private copy of the block.
    static EventPtr create(SharedString name, Priority priority, const void* bytes,
                           std::size_t length);
    // Binary: shares the buffer's storage.
    static EventPtr create(SharedString name, Priority priority, const zor::net::ZBuffer& buffer);
};

}  // namespace zor::log
