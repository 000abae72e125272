/*
 * Checks a cache that remembers the proxy for an address of record in a file-backed settings
 * store. Entries go in through SetProxy or are written straight into the store, and come back
 * through GetProxy as parsed URLs. The cache works only while the core's compatibility mode is on,
 * so the fixture sets it before each test.
 */
#include <gtest/gtest.h>

#include "RegistrationTestSupport.h"
#include "TestFiles.h"
#include "zor/sip/SIPProxyCache.h"
#include "zor/sip/SipURL.h"

namespace {

using zor::base::SettingsIO;
using zor::sip::SIPProxyCache;
using namespace zor::sip::test;

// A text that does not parse is reported as a test failure together with that text.
SipURL Url(const std::string& text) {
    SipURL url;
    EXPECT_TRUE(url.FromString(text)) << text;
    return url;
}

class ProxyCache : public ::testing::Test {
protected:
    // The store takes its path from dir and the cache works on the store, so the members have to
    // be declared in that order.
    ProxyCache() : store(SettingsIO::CreateFileSettingsIO(dir.Path("ProxyCache.db"))) {
        networking.core().compatibilityMode = 1;
    }
    zor::test::TempDir dir;
    ScopedNetworking networking;
    SettingsIO store;
    SIPProxyCache cache{store};
};

TEST_F(ProxyCache, StandardModeNeitherStoresNorFinds) {
    networking.core().compatibilityMode = 0;
    cache.SetProxy("sip:alice@example.com", Url("sip:proxy.example.com;transport=tcp"));
    std::vector<std::string> names;
    ASSERT_EQ(store.EnumSubkeysSettingsIO(names), 0);
    EXPECT_TRUE(names.empty());

    long error = 0;
    // Written past the cache, so the entry does exist; standard mode must neither return it nor
    // delete it on reset.
    ASSERT_TRUE(store.WriteString("sip:alice@example.com", "sip:proxy.example.com", error));
    EXPECT_EQ(cache.GetProxy("sip:alice@example.com"), nullptr);
    cache.ResetProxy();
    EXPECT_TRUE(store.IsValueExist("sip:alice@example.com"));
}

TEST_F(ProxyCache, WrittenUnderTextIsFoundUnderParsedUrl) {
    // The stored AOR text and its printed form differ; one key serves both.
    cache.SetProxy("sip:alice@EXAMPLE.com;transport=udp", Url("sip:10.0.0.1:5061;transport=tls"));
    auto found = cache.GetProxy(Url("sip:alice@EXAMPLE.com;transport=udp"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ToString(), "sip:10.0.0.1:5061;transport=tls");

    cache.ResetProxy(Url("sip:alice@EXAMPLE.com;transport=udp"));
    EXPECT_EQ(cache.GetProxy("sip:alice@EXAMPLE.com;transport=udp"), nullptr);
}

// A raw backslash in a key would split it into a subkey and a value name.
TEST_F(ProxyCache, BackslashInAorNeverNamesASubkey) {
    // The store's subkey separator is escaped in keys.
    const std::string aor = "sip:a%5Cb@example.com";
    cache.SetProxy(aor, Url("sip:proxy.example.com"));
    EXPECT_NE(cache.GetProxy(aor), nullptr);
    EXPECT_EQ(SIPProxyCache::KeyOf(std::string("x\\y")), "x%5Cy");
    // The percent sign has to be escaped too, or "x\y" and "x%5Cy" would both end up as x%5Cy and
    // share one entry.
    EXPECT_NE(SIPProxyCache::KeyOf(std::string("x\\y")),
              SIPProxyCache::KeyOf(std::string("x%5Cy")));
}

// The entry exists but holds no URL, which a caller sees as if nothing had been stored.
TEST_F(ProxyCache, UnparsableEntryIsNoProxy) {
    long error = 0;
    ASSERT_TRUE(store.WriteString(SIPProxyCache::KeyOf(std::string("sip:bob@example.com")),
                                  "garbage <", error));
    EXPECT_EQ(cache.GetProxy("sip:bob@example.com"), nullptr);
}

TEST_F(ProxyCache, ResetAllRemovesEveryEntry) {
    cache.SetProxy("sip:alice@example.com", Url("sip:p1.example.com"));
    cache.SetProxy("sip:bob@example.com", Url("sip:p2.example.com"));
    cache.ResetProxy();
    EXPECT_EQ(cache.GetProxy("sip:alice@example.com"), nullptr);
    EXPECT_EQ(cache.GetProxy("sip:bob@example.com"), nullptr);
    // Persisted: a new handle on the file sees nothing either.
    SIPProxyCache reopened(SettingsIO::CreateFileSettingsIO(dir.Path("ProxyCache.db")));
    EXPECT_EQ(reopened.GetProxy("sip:alice@example.com"), nullptr);
}

}  // namespace
