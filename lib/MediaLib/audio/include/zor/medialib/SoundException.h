#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zor::medialib {

// A failure of a platform sound service, with the status it returned
// (0 when the service reports no status).
class SoundException : public std::runtime_error {
public:
    SoundException(const std::string& message, std::int32_t status)
        : std::runtime_error(message), m_status(status) {}

    std::int32_t status() const { return m_status; }

private:
    std::int32_t m_status;
};

// Throws a SoundException described by zor::platform::GetErrorDescription
// ("<context>(<status>)") when the status is not 0.
void ThrowIfFailed(std::int32_t status, std::string_view context);

// Throws a SoundException with the context as its message and status 0 when
// the flag is false (services that answer only yes or no).
void ThrowIfFailedAVFoundation(bool ok, std::string_view context);

}  // namespace zor::medialib
