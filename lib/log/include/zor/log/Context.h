#pragma once

#include <string>

#include "zor/base/ThreadLocalValue.h"
#include "zor/log/SharedString.h"

namespace zor::log {

// A diagnostic context: while it lives on a thread's stack, every event made
// on that thread carries its text. Contexts nest and must end in reverse
// order, on the thread that opened them. An empty text changes nothing.
class Context {
public:
    explicit Context(SharedString text);
    explicit Context(const std::string& text);
    explicit Context(std::string&& text);
    ~Context();

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The innermost context's text on the calling thread, or m_empty.
    static const SharedString& GetCurrentContext() noexcept;

    static const SharedString m_empty;
    // The innermost Context of each thread.
    static base::ThreadLocalValue m_pCurrent;

private:
    void Push();

    Context* m_previous = nullptr;
    SharedString m_text;
};

}  // namespace zor::log
