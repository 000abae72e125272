#include "endpoint/CertificateAcceptorImpl.h"

#include "endpoint/NetworkingSettings.h"
#include "zor/base/Ascii.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"

namespace {

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("endpoint.tls");
    return category;
}

std::string WithoutTrailingDot(std::string text) {
    text = zor::base::trim(text);
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// The host is the domain itself or a name under it.
bool IsInsideDomain(const std::string& host, const std::string& domain) {
    const std::string h = WithoutTrailingDot(host);
    const std::string d = WithoutTrailingDot(domain);
    if (h.empty() || d.empty()) {
        return false;
    }
    if (zor::base::ascii::EqualsIgnoreCase(h, d)) {
        return true;
    }
    return h.size() > d.size() + 1 && h[h.size() - d.size() - 1] == '.' &&
           zor::base::ascii::EqualsIgnoreCase(std::string_view(h).substr(h.size() - d.size()), d);
}

}  // namespace

CertificateAcceptorImpl::CertificateAcceptorImpl(const zor::base::SettingsIO& networkingSettings) {
    const NetworkingSettings settings(networkingSettings, true);
    m_tlsByIp = settings.is_tls_by_ip_enabled();
    if (settings.GetSIPCompatibilityMode() == KDCM_LyncServer) {
        m_alternativeHost = WithoutTrailingDot(settings.GetTlsAlternativeHost());
    }
    Log().Debug("CertificateAcceptorImpl: TLS by IP %s, alternative host '%s'",
                m_tlsByIp ? "enabled" : "disabled", m_alternativeHost.c_str());
}

zor::net::CertificateAcceptor::ErrorCode CertificateAcceptorImpl::is_host_allowed(
    const std::shared_ptr<zor::net::Certificate>& certificate, const std::string& host) {
    const ErrorCode result = CertificateAcceptorDefault::is_host_allowed(certificate, host);
    if (result == HostMatch) {
        return HostMatch;
    }
    if (result == WildcardOnAddress && m_tlsByIp) {
        Log().Debug("is_host_allowed: wildcard certificate taken for address %s", host.c_str());
        return HostMatch;
    }
    if (!m_alternativeHost.empty() && IsInsideDomain(host, m_alternativeHost) &&
        CertificateAcceptorDefault::is_host_allowed(certificate, m_alternativeHost) == HostMatch) {
        Log().Debug("is_host_allowed: certificate of %s taken for %s", m_alternativeHost.c_str(),
                    host.c_str());
        return HostMatch;
    }
    return result;
}
