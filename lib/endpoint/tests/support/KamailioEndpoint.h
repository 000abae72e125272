#pragma once

// What the whole endpoint needs against kamailio inside an isolated network:
// the real networking, calls and CSTA sessions with a test cipher for the
// registration's secrets, a hosts file of the namespace's own that names
// kamailio, networking settings written before the endpoint starts, a wait
// for a condition read on the endpoint's dispatcher, and the release of the
// networking and SIP core the endpoint made.

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "RegistrationTestSupport.h"
#include "TestFiles.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace endpoint::test {

// Real networking, calls and CSTA sessions; the registration's secrets kept
// by a test cipher.
class KamailioParts : public endpoint::EndpointBaseParts {
public:
    std::shared_ptr<const zor::sip::SecureSettingsIO::Cipher> MakeSecretCipher() override {
        return std::make_shared<zor::sip::test::ReversingCipher>();
    }
    boost::signals2::connection ConnectSIPCompatibilityModeChanged(
        std::function<void(KDSIPCompatibilityMode)>) override {
        return {};
    }
};

// Inside the isolated network: /etc/hosts becomes localhost and `name` at
// `address`, written to `dir`.
inline void NameInHosts(const zor::test::TempDir& dir, const std::string& address,
                        const std::string& name) {
    const std::string hosts =
        dir.Write("hosts", "127.0.0.1 localhost\n" + address + " " + name + "\n");
    ASSERT_EQ(::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
}

// On the endpoint's dispatcher once the endpoint is gone: the networking and
// the SIP core it made.
inline void ReleaseEndpointNetworking() {
    endpoint::NetworkingImpl::Release();
    delete SipCore::g_pCore;
    SipCore::g_pCore = nullptr;
}

// Writes `value` under the networking subkey of `store`.
inline void StoreNetworking(const zor::base::SettingsIO& store, const char* key, long value) {
    long error = 0;
    ASSERT_TRUE(store.CreateSubkeySettingsIO(NW_SUBKEY).WriteLong(key, value, error));
}
inline void StoreNetworking(const zor::base::SettingsIO& store, const char* key,
                            const std::string& value) {
    long error = 0;
    ASSERT_TRUE(store.CreateSubkeySettingsIO(NW_SUBKEY).WriteString(key, value, error));
}

// Until `done`, run on `dispatcher` every 50 ms, holds; false once `limit`
// has passed.
template <class F>
bool WaitOnDispatcher(zor::net::IOChannelDispatcher& dispatcher, F&& done,
                      std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (dispatcher.SyncCall([&] { return static_cast<bool>(done()); })) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace endpoint::test
