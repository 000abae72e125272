#include "zor/sip/SIPProxyCache.h"

#include <vector>

#include "zor/log/Category.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/SipURL.h"

namespace zor::sip {

SIPProxyCache::SIPProxyCache(const zor::base::SettingsIO& store)
    : m_store(store), m_log(zor::log::Category::GetInstance("endpoint.SIPProxyCache")) {}

bool SIPProxyCache::isEnabled() const {
    INetworking* networking = INetworking::getInstance();
    INetworkingCore* core = networking ? networking->GetNetworkingCore() : nullptr;
    return core != nullptr && core->GetSIPCompatibilityMode() == 1;
}

namespace {
// "%" first, so that the escaping stays one to one.
std::string Escape(const std::string& text) {
    std::string key;
    for (char c : text) {
        if (c == '%') {
            key += "%25";
        } else if (c == '\\') {
            key += "%5C";
        } else {
            key += c;
        }
    }
    return key;
}
}  // namespace

std::string SIPProxyCache::KeyOf(const std::string& aorText) {
    SipURL url;
    return url.FromString(aorText) ? KeyOf(url) : Escape(aorText);
}

std::string SIPProxyCache::KeyOf(const SipURL& aor) {
    return Escape(aor.ToString());
}

std::string SIPProxyCache::RecordKeyOf(const std::string& aorText) {
    return "Transport of " + KeyOf(aorText);
}

std::unique_ptr<SipURL> SIPProxyCache::GetProxy(const std::string& aor) const {
    if (!isEnabled()) {
        return nullptr;
    }
    const std::string text = m_store.ReadString(KeyOf(aor), "");
    auto url = std::make_unique<SipURL>();
    if (text.empty() || !url->FromString(text)) {
        return nullptr;
    }
    return url;
}

std::unique_ptr<SipURL> SIPProxyCache::GetProxy(const SipURL& aor) const {
    return GetProxy(aor.ToString());
}

void SIPProxyCache::SetProxy(const std::string& aor, const SipURL& proxy,
                             const SipURL& fallbackFromTls) {
    if (!isEnabled()) {
        return;
    }
    const std::string proxyText = proxy.ToString();
    m_log.Debug("%s: caching proxy %s for AOR %s", "SetProxy", proxyText.c_str(), aor.c_str());
    const std::string fallbackText = fallbackFromTls.IsEmpty() ? "" : fallbackFromTls.ToString();
    long lastError = 0;
    if (!m_store.WriteString(KeyOf(aor), proxyText, lastError) ||
        !m_store.WriteString(RecordKeyOf(aor), fallbackText, lastError)) {
        m_log.Error("%s: Failed! LastError : %d", "SetProxy", static_cast<int>(lastError));
    }
}

void SIPProxyCache::SetProxy(const SipURL& aor, const SipURL& proxy,
                             const SipURL& fallbackFromTls) {
    SetProxy(aor.ToString(), proxy, fallbackFromTls);
}

SIPProxyCache::TransportRecord SIPProxyCache::GetTransportRecord(const SipURL& aor) const {
    TransportRecord record;
    const std::string key = RecordKeyOf(aor.ToString());
    if (!isEnabled() || !m_store.IsValueExist(key)) {
        return record;
    }
    record.recorded = true;
    auto url = std::make_unique<SipURL>();
    const std::string text = m_store.ReadString(key, "");
    if (!text.empty() && url->FromString(text)) {
        record.fallbackFromTls = std::move(url);
    }
    return record;
}

void SIPProxyCache::ResetProxy(const std::string& aor) {
    if (!isEnabled()) {
        return;
    }
    m_log.Debug("%s: reseting proxy cache for AOR %s", "ResetProxy", aor.c_str());
    long lastError = 0;
    if (!m_store.DeleteValue(KeyOf(aor), lastError)) {
        m_log.Debug("%s: Failed! LastError : %d", "ResetProxy", static_cast<int>(lastError));
    }
    // An entry of an earlier version has no record to delete.
    if (m_store.IsValueExist(RecordKeyOf(aor)) &&
        !m_store.DeleteValue(RecordKeyOf(aor), lastError)) {
        m_log.Debug("%s: Failed! LastError : %d", "ResetProxy", static_cast<int>(lastError));
    }
}

void SIPProxyCache::ResetProxy(const SipURL& aor) {
    ResetProxy(aor.ToString());
}

void SIPProxyCache::ResetProxy() {
    if (!isEnabled()) {
        return;
    }
    m_log.Debug("%s: reseting proxy cache for all AORs", "ResetProxy");
    std::vector<std::string> names;
    if (m_store.EnumSubkeysSettingsIO(names) != 0) {
        return;
    }
    for (const std::string& name : names) {
        long lastError = 0;
        if (!m_store.DeleteValue(name, lastError)) {
            m_log.Debug("%s: Failed! LastError : %d", "ResetProxy", static_cast<int>(lastError));
        }
    }
}

}  // namespace zor::sip
