#pragma once

#include <cstdint>

#include "zor/base/Exception.h"

namespace zor::net {

// TLS protocol version choice of a channel.
enum SecurityProtocol : int {
    TLSv1_0 = 0,
    TLSv1_1 = 1,
    TLSv1_2 = 2,
    TLSvAny = 3,  // the highest version both ends support
};

// Base of the TLS failure kinds.
class TlsException : public base::Exception {
protected:
    TlsException(const char* description, std::int64_t code) : Exception(description, code) {}
};

// One TLS failure kind with a fixed description.
template <class T>
class TlsExceptionKind : public TlsException {
public:
    explicit TlsExceptionKind(std::int64_t code) : TlsException(T::m_sDescription, code) {}

    base::Exception* Clone() const override { return new T(GetCode()); }
    [[noreturn]] void Throw() const override { throw T(GetCode()); }
};

class TLSE_CtxCreationFailure : public TlsExceptionKind<TLSE_CtxCreationFailure> {
public:
    static constexpr const char* m_sDescription = "creation of SSL_CTX object failed";
    explicit TLSE_CtxCreationFailure(std::int64_t code = 0) : TlsExceptionKind(code) {}
};

class TLSE_SSLCreationFailure : public TlsExceptionKind<TLSE_SSLCreationFailure> {
public:
    static constexpr const char* m_sDescription = "creation of SSL structure failed";
    explicit TLSE_SSLCreationFailure(std::int64_t code = 0) : TlsExceptionKind(code) {}
};

// The code is OpenSSL's error kind of the failed read.
class TLSE_ReadFailure : public TlsExceptionKind<TLSE_ReadFailure> {
public:
    static constexpr const char* m_sDescription = "Read failed";
    explicit TLSE_ReadFailure(std::int64_t code) : TlsExceptionKind(code) {}
};

class TLSE_WriteFailure : public TlsExceptionKind<TLSE_WriteFailure> {
public:
    static constexpr const char* m_sDescription = "Write failed";
    explicit TLSE_WriteFailure(std::int64_t code = -1) : TlsExceptionKind(code) {}
};

// A disconnected channel was read or written.
class HangupEvent : public base::ExceptionTemplate<HangupEvent> {
public:
    static constexpr const char* m_sDescription = "Hangup event";
    HangupEvent() : ExceptionTemplate(m_sDescription, 0) {}
    HangupEvent(const char* description, std::int64_t code)
        : ExceptionTemplate(description, code) {}
};

}  // namespace zor::net
