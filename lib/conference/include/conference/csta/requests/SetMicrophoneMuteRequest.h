#pragma once

#include <memory>
#include <string>

#include "conference/csta/requests/CSTARequest.h"

namespace conference::csta::requests {

// "SetMicrophoneMute", which the conference engine sends us; we never write
// it.
class SetMicrophoneMuteRequest : public CSTARequest {
public:
    SetMicrophoneMuteRequest(std::string device, std::string auditoryApparatus,
                             bool microphoneMuteOn);

    const std::string& GetDevice() const noexcept { return m_device; }
    const std::string& GetAuditoryApparatus() const noexcept { return m_auditoryApparatus; }
    bool GetMicrophoneMuteOn() const noexcept { return m_microphoneMuteOn; }

    struct Factory {
        // True for a well-formed text whose root is "SetMicrophoneMute".
        static bool is(const std::string& text);
        // The request read from such a text, else empty.
        static std::shared_ptr<SetMicrophoneMuteRequest> new_instance(const std::string& text);
    };

private:
    std::string m_device;
    std::string m_auditoryApparatus;
    bool m_microphoneMuteOn;
};

}  // namespace conference::csta::requests
