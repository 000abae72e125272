#pragma once

// Per-AOR cache of the outbound proxy that carried the last successful
// registration: one string value per AOR at the root of its store. Only used
// in Lync server compatibility mode.
//
// Beside each entry a record of how its transport was chosen, under the
// entry's key with the prefix "Transport of ": empty when the registration
// took it as it came, or the URI of the TLS proxy that could not be
// reached when the cached proxy is a plain fallback from it. Entries of
// earlier versions have no record.

#include <memory>
#include <string>

#include "zor/base/SettingsIO.h"
#include "zor/sip/SipURL.h"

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
    // `fallbackFromTls`: the TLS proxy that could not be reached before
    // `proxy` was taken in its place; empty when `proxy` is no such
    // fallback.
    void SetProxy(const std::string& aor, const SipURL& proxy,
                  const SipURL& fallbackFromTls = SipURL());
    void SetProxy(const SipURL& aor, const SipURL& proxy, const SipURL& fallbackFromTls = SipURL());

    // How the transport of an AOR's cached proxy was chosen.
    struct TransportRecord {
        // False for an entry without record (written by an earlier version).
        bool recorded = false;
        // The TLS proxy the cached proxy is a fallback from; null when none.
        std::unique_ptr<SipURL> fallbackFromTls;
    };
    TransportRecord GetTransportRecord(const SipURL& aor) const;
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
    // The key of the entry's transport record; never an entry's key, which
    // is a printed SIP URI.
    static std::string RecordKeyOf(const std::string& aorText);

    zor::base::SettingsIO m_store;
    zor::log::Category& m_log;
};

}  // namespace zor::sip
