#pragma once

#include <cstdint>

#include "zor/base/Exception.h"

// Root of the SIP stack's exceptions.
class SipException : public zor::base::ExceptionTemplate<SipException> {
public:
    SipException(const char* description, std::int64_t code)
        : ExceptionTemplate(description, code) {}
};
