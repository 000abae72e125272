#pragma once

#include <memory>
#include <string>

#include "zor/net/CertificateAcceptor.h"

namespace zor::base {
class SettingsIO;
}

// The endpoint's acceptance of TLS peers: the standard host-name check, plus
// a wildcard certificate for a peer reached by IP address when
// "EnableTlsByIp" is on, plus, in the LyncServer compatibility mode, a
// certificate valid for the configured alternative host when the host reached
// lies inside that domain. The settings are read once, at construction; the
// object is read-only afterwards and may be asked from several threads.
class CertificateAcceptorImpl : public zor::net::CertificateAcceptorDefault {
public:
    // Keys of the endpoint's "Networking" settings (as NetworkingSettings
    // names them).
    static constexpr const char* kEnableTlsByIpKey = "EnableTlsByIp";
    static constexpr const char* kAlternativeHostKey = "TlsAlternativeHost";
    static constexpr const char* kCompatibilityModeKey = "SIPCompatibilityMode";

    explicit CertificateAcceptorImpl(const zor::base::SettingsIO& networkingSettings);

    ErrorCode is_host_allowed(const std::shared_ptr<zor::net::Certificate>& certificate,
                              const std::string& host) override;

    bool IsTlsByIpEnabled() const { return m_tlsByIp; }
    // Empty unless configured and in the LyncServer mode.
    const std::string& GetAlternativeHost() const { return m_alternativeHost; }

private:
    bool m_tlsByIp = false;
    std::string m_alternativeHost;
};
