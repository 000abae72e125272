/*
 * Replaces what a registration needs from its surroundings with objects a test can set and
 * inspect. The cipher and the failing store sit under the settings, and their failures are
 * switched by a bool. The networking doubles return public fields, which a test changes through
 * ScopedNetworking while the fake singleton is installed. The endpoint double collects what the
 * registration reports, for checking afterwards.
 */
#pragma once

// Doubles of the endpoint seams the registration stands on: a cipher, a
// networking core and singleton, and a store whose writes can be made to fail.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"
#include "zor/sip/IEndpointNetworking.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/IRegistrationEndpoint.h"
#include "zor/sip/SecureSettingsIO.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

namespace zor::sip::test {

// Stored form "enc:" + reversed text; anything else fails to decrypt.
class ReversingCipher : public SecureSettingsIO::Cipher {
public:
    // Returns 0 for success and otherwise an error code, leaving `stored` untouched. "abc" is
    // stored as "enc:cba".
    int Encrypt(const std::string& clear, std::string& stored) const override {
        if (failEncrypt) {
            return 87;
        }
        stored = "enc:" + std::string(clear.rbegin(), clear.rend());
        return 0;
    }
    int Decrypt(const std::string& stored, std::string& clear) const override {
        // rfind with position 0 matches at the start only, which makes this a prefix test. Clear
        // text without the prefix ends here, with `clear` unchanged.
        if (stored.rfind("enc:", 0) != 0) {
            return 13;
        }
        // Reading backwards, the prefix comes last, so stopping 4 short of rend drops it:
        // "enc:cba" gives "abc". The prefix test above guarantees those 4 characters.
        clear.assign(stored.rbegin(), stored.rend() - 4);
        return 0;
    }
    bool failEncrypt = false;
};

// Forwards to another back end; writes and deletes fail while `failWrites`.
class FailingSettingsImpl : public zor::base::SettingsIOImpl {
public:
    // The base class is initialised first, so `inner` is still set when its key is read and is
    // moved only afterwards. It must not be null.
    FailingSettingsImpl(std::shared_ptr<zor::base::SettingsIO> inner, std::shared_ptr<bool> fail)
        : SettingsIOImpl(inner->GetImpl().GetKey()),
          m_inner(std::move(inner)),
          m_fail(std::move(fail)) {}
    // The clone shares both the inner store and the flag, so a write through either one reaches
    // the same data.
    std::unique_ptr<SettingsIOImpl> Clone() const override {
        return std::make_unique<FailingSettingsImpl>(m_inner, m_fail);
    }
    std::unique_ptr<SettingsIOImpl> CloneWithSubkey(const std::string& subkey) const override {
        // The subkey gets its own inner store but the same flag, so one switch makes writes fail
        // in the whole tree, subkeys opened earlier included.
        return std::make_unique<FailingSettingsImpl>(
            std::make_shared<zor::base::SettingsIO>(m_inner->CreateSubkeySettingsIO(subkey)),
            m_fail);
    }
    // Reads and enumerations ignore the flag: after a failed write a test can still see what the
    // store holds.
    long EnumSubkeys(std::vector<std::string>& names) const override {
        return m_inner->GetImpl().EnumSubkeys(names);
    }
    long EnumValues(std::vector<std::string>& names) const override {
        return m_inner->GetImpl().EnumValues(names);
    }
    long EnumValues(zor::base::json::Object& values) const override {
        return m_inner->GetImpl().EnumValues(values);
    }
    // There is no error argument here, so a refusal is the return value -1 and not kError.
    long DeleteSubkey(const std::string& key) override {
        return *m_fail ? -1 : m_inner->GetImpl().DeleteSubkey(key);
    }
    long ReadLong(const std::string& key, long minimum, long maximum,
                  long defaultValue) const override {
        return m_inner->GetImpl().ReadLong(key, minimum, maximum, defaultValue);
    }
    long ReadLong(const std::string& key, long defaultValue) const override {
        return m_inner->GetImpl().ReadLong(key, defaultValue);
    }
    // When the flag is set the inner store is not called at all, so the old value survives the
    // failed write.
    bool WriteLong(const std::string& key, long value, long& error) override {
        return Fail(error) ? false : m_inner->GetImpl().WriteLong(key, value, error);
    }
    std::string ReadString(const std::string& key, const std::string& defaultValue) const override {
        return m_inner->GetImpl().ReadString(key, defaultValue);
    }
    bool WriteString(const std::string& key, const std::string& value, long& error) override {
        return Fail(error) ? false : m_inner->GetImpl().WriteString(key, value, error);
    }
    bool DeleteValue(const std::string& key, long& error) override {
        return Fail(error) ? false : m_inner->GetImpl().DeleteValue(key, error);
    }
    bool IsValueExist(const std::string& key) const override {
        return m_inner->GetImpl().IsValueExist(key);
    }
    zor::base::json::Value ReadValue(const std::string& key) const override {
        return m_inner->GetImpl().ReadValue(key);
    }
    bool WriteValue(const std::string& key, const zor::base::json::Value& value,
                    long& error) override {
        return Fail(error) ? false : m_inner->GetImpl().WriteValue(key, value, error);
    }

    // Public so that a test can compare the error it gets with this value.
    static constexpr long kError = 5;

private:
    // Writes `error` only when failing; otherwise it is left for the inner store to fill in.
    bool Fail(long& error) const {
        if (*m_fail) {
            error = kError;
        }
        return *m_fail;
    }
    std::shared_ptr<zor::base::SettingsIO> m_inner;
    // Shared with the test and all clones, and read afresh at each write, so a change takes effect
    // at once.
    std::shared_ptr<bool> m_fail;
};

zor::base::SettingsIO MakeFailingStore(const zor::base::SettingsIO& inner,
                                       std::shared_ptr<bool> fail);

// Getters return the fields below, so a test sets a field directly and the next call sees it. The
// setters store their argument, which lets a test check what was passed in.
class FakeNetworkingCore : public INetworkingCore {
public:
    int GetState() const override { return state; }
    bool IsLoopbackOnly() const override { return loopbackOnly; }
    int GetReasonCode() const override { return reasonCode; }
    int GetSIPProxyMode() const override { return proxyMode; }
    std::string GetSIPProxy() const override { return proxy; }
    std::string GetAlternativeSIPProxy() const override { return alternativeProxy; }
    std::string GetSIPProxyUser() const override { return proxyUser; }
    std::string GetSIPProxyPassword() const override { return proxyPassword; }
    bool GetEnableBestEffortOutgoingTLS() const override { return bestEffortTLS; }
    int GetSIPCompatibilityMode() const override { return compatibilityMode; }
    std::string GetSIPUserAgent() const override { return userAgent; }
    bool SetSIPUserAgent(const std::optional<std::string>& text) override {
        // No text clears the user agent to an empty string; it does not bring back the initial
        // value.
        userAgent = text.value_or("");
        return true;
    }
    void SetSipProxyTransport(const SipTransportType& transport) override {
        proxyTransport = transport;
    }
    void SetCurrentSIPProxy(const std::string& text) override { currentProxy = text; }
    std::string GetCurrentSIPProxy() const override { return currentProxy; }

    int state = ACTIVE;
    bool loopbackOnly = false;
    int reasonCode = 0;
    int proxyMode = NO_PROXY;
    std::string proxy, alternativeProxy, proxyUser, proxyPassword;
    bool bestEffortTLS = false;
    int compatibilityMode = 0;
    std::string userAgent = "Velmora/1.0";
    SipTransportType proxyTransport;
    // Separate from `proxy`, the configured one: setting the current proxy leaves the
    // configuration as it was.
    std::string currentProxy;
};

class FakeNetworking : public INetworking {
public:
    // Points into this object, so it is valid only while the FakeNetworking lives.
    INetworkingCore* GetNetworkingCore() override { return &core; }
    FakeNetworkingCore core;
};

// Installs a fake networking singleton for the scope of a test.
class ScopedNetworking {
public:
    // The singleton and this object hold the same instance, so changes made through core() are
    // seen by code that asks for the singleton.
    ScopedNetworking() : m_networking(std::make_shared<FakeNetworking>()) {
        INetworking::SetInstance(m_networking);
    }
    // Clears the singleton and does not restore an earlier one, so two of these must not overlap.
    ~ScopedNetworking() { INetworking::SetInstance(nullptr); }
    ScopedNetworking(const ScopedNetworking&) = delete;
    ScopedNetworking& operator=(const ScopedNetworking&) = delete;

    FakeNetworkingCore& core() { return m_networking->core; }

private:
    std::shared_ptr<FakeNetworking> m_networking;
};

// The endpoint as the registration sees it: records every state event and
// makes contacts "<sip:user@local-hop>;+sip.instance=...".
class FakeRegistrationEndpoint : public IRegistrationEndpoint, public IEndpointNetworking {
public:
    // One reported state. Of the certificate only its presence is kept, so the record does not
    // extend the certificate's life.
    struct Event {
        KDSIPRegistrationState state;
        KDSIPRegistrationReasonCode reason;
        std::int64_t sipStatus;
        std::string stsUri;
        bool withCertificate;
    };

    int get_sip_ip_address_family() const override { return 1; }
    // The same `mode` also answers SIP_compatibility_mode and decides whether AddInstanceToAOR
    // adds its parameter, so the three cannot disagree.
    KDSIPCompatibilityMode get_sip_compatibility_mode() const override {
        return static_cast<KDSIPCompatibilityMode>(mode);
    }
    void OnSIPRegistrationState(KDSIPRegistrationState state, KDSIPRegistrationReasonCode reason,
                                std::int64_t sipStatus,
                                const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
                                const std::string& stsUri) override {
        // The order must follow the fields of Event, which differs from the parameter order: the
        // certificate comes last.
        events.push_back({state, reason, sipStatus, stsUri, certificate != nullptr});
    }
    void AddInstanceToAOR(SipAddress& address) override;
    SipContact CreateLocalContact(const SipURL& url, bool secure) override;
    // Kept as text, so later changes to the address do not show; a second call replaces the first.
    void SetServerIdentity(const SipAddress& address) override {
        serverIdentity = address.ToString();
    }
    void SetServerAuthentication(const std::shared_ptr<SipAuthentication>& auth) override {
        serverAuthentication = auth;
    }
    int SIP_compatibility_mode() const override { return mode; }
    // One object plays both roles, so what is set through the networking interface can be read
    // back from the fields here.
    IEndpointNetworking* GetEndpointNetworking() override { return this; }
    void setContactUser(const std::string& user) override { contactUser = user; }
    std::string getSipDisplayName() const override { return displayName; }

    std::string Describe() const;

    int mode = 0;
    // Written by setContactUser and used by CreateLocalContact, so contacts made before it is set
    // have an empty user.
    std::string contactUser;
    std::string displayName = "Alice";
    std::string instance = "<urn:uuid:00000000-0000-0000-0000-000000000001>";
    std::string serverIdentity;
    std::shared_ptr<SipAuthentication> serverAuthentication;
    // Grows for the life of the object in the order reported; a test that wants only later events
    // clears it.
    std::vector<Event> events;
};

}  // namespace zor::sip::test
