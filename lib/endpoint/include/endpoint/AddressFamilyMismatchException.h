#pragma once

#include "zor/base/Exception.h"

namespace endpoint {

// A call target's IP literal is of the other address family than the
// endpoint's SIP address.
class AddressFamilyMismatchException : public zor::base::InvalidOperationException {
public:
    static constexpr const char* g_strErrorMessage =
        "Unable to call due to mismatch of address family";
    static constexpr std::int64_t kCode = 80022;

    AddressFamilyMismatchException() : InvalidOperationException(g_strErrorMessage, kCode) {}

    zor::base::Exception* Clone() const override {
        return new AddressFamilyMismatchException(*this);
    }
    [[noreturn]] void Throw() const override { throw AddressFamilyMismatchException(*this); }
};

}  // namespace endpoint
