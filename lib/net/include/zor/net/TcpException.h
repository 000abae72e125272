#pragma once

#include <cstdint>

#include "zor/base/Exception.h"

namespace zor::net {

// A TCP socket operation failed; the code is the system error number.
class TcpException : public base::ExceptionTemplate<TcpException> {
public:
    static constexpr const char* kDescription = "TCP Exception";

    explicit TcpException(std::int64_t error) : ExceptionTemplate(kDescription, error) {}
    TcpException(const char* description, std::int64_t error)
        : ExceptionTemplate(description, error) {}
};

}  // namespace zor::net
