#pragma once

// Per-AOR cache of the outbound proxy that carried the last successful
// registration: one string value per AOR at the root of its store. Only used
// in Lync server compatibility mode.

#include <memory>
#include <string>

#include "zor/base/SettingsIO.h"

class SipURL;

namespace zor::log {
class Category;
}

namespace zor::sip {

class SIPProxyCache {
public:
    explicit SIPProxyCache(const zor::base::SettingsIO& store);

    // The networking core reports Lync server compatibility mode.
    bool isEnabled() const;

    std::unique_ptr<SipURL> GetProxy(const std::string& aor) const;
    std::unique_ptr<SipURL> GetProxy(const SipURL& aor) const;
    void SetProxy(const std::string& aor, const SipURL& proxy);
    void SetProxy(const SipURL& aor, const SipURL& proxy);
    void ResetProxy(const std::string& aor);
    void ResetProxy(const SipURL& aor);
    // Every AOR.
    void ResetProxy();

    // The store key of an AOR: its printed form, the same for writing and
    // reading, with the store's separator escaped so that an AOR never
    // names a subkey.
    static std::string KeyOf(const std::string& aorText);
    static std::string KeyOf(const SipURL& aor);

    zor::base::SettingsIO& GetStore() { return m_store; }

private:
    zor::base::SettingsIO m_store;
    zor::log::Category& m_log;
};

}  // namespace zor::sip
