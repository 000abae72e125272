#pragma once

#include "zor/medialib/Error.h"

namespace zor::medialib {

// Told of failures a media filter cannot report through a result, such as
// Error::NetworkFailure once a transmitter gives up on its socket. Called on
// the thread that found the failure.
class ErrorListener {
public:
    virtual void OnMediaLibError(const Error& error) = 0;

protected:
    ~ErrorListener() = default;
};

}  // namespace zor::medialib
