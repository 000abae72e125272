#pragma once

#include <cstdint>

#include "zor/base/Exception.h"

namespace zor::base {

// Family of the threading errors.
class ThreadException : public ExceptionTemplate<ThreadException> {
public:
    ThreadException(const char* description, std::int64_t code)
        : ExceptionTemplate(description, code) {}
};

// Creating a thread-specific key failed; the code is the error number.
class ThreadException_ThreadLocalVariable : public ThreadException {
public:
    explicit ThreadException_ThreadLocalVariable(std::int64_t error)
        : ThreadException("Thread variable failed", error) {}
    Exception* Clone() const override { return new ThreadException_ThreadLocalVariable(*this); }
    [[noreturn]] void Throw() const override { throw ThreadException_ThreadLocalVariable(*this); }
};

class ThreadException_AlreadyStarted : public ThreadException {
public:
    ThreadException_AlreadyStarted() : ThreadException("Thread already started", -1) {}
    Exception* Clone() const override { return new ThreadException_AlreadyStarted(*this); }
    [[noreturn]] void Throw() const override { throw ThreadException_AlreadyStarted(*this); }
};

// Creating the native thread failed; the code is the error number.
class ThreadException_Start : public ThreadException {
public:
    explicit ThreadException_Start(std::int64_t error)
        : ThreadException("Thread start failed", error) {}
    Exception* Clone() const override { return new ThreadException_Start(*this); }
    [[noreturn]] void Throw() const override { throw ThreadException_Start(*this); }
};

// Recorded when a thread's Run threw something that is not an engine exception.
class ThreadException_Ellipsis : public ThreadException {
public:
    ThreadException_Ellipsis() : ThreadException("Something caught", -1) {}
    Exception* Clone() const override { return new ThreadException_Ellipsis(*this); }
    [[noreturn]] void Throw() const override { throw ThreadException_Ellipsis(*this); }
};

}  // namespace zor::base
