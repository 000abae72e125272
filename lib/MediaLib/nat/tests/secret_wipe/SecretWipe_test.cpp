// Secrets are wiped where they die: every block handed back to the heap
// while a scenario runs is searched for the scenario's secrets (passwords,
// HA1 hashes) before it is freed. This executable replaces the global
// operator new and delete for that, so it stands apart from the others.

#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipResponse.h"
#include "SipFramingHelpers.h"

namespace {

// Set before arming and left alone while armed.
constexpr int kMaxNeedles = 4;
const char* g_needles[kMaxNeedles] = {};
std::size_t g_needleSizes[kMaxNeedles] = {};
std::atomic<bool> g_armed{false};
std::atomic<int> g_hits{0};
std::atomic<int> g_hitNeedle{-1};

void Inspect(void* p) noexcept {
    if (p == nullptr || !g_armed.load(std::memory_order_acquire)) {
        return;
    }
    const std::size_t size = malloc_usable_size(p);
    for (int i = 0; i < kMaxNeedles; ++i) {
        if (g_needles[i] != nullptr &&
            memmem(p, size, g_needles[i], g_needleSizes[i]) != nullptr) {
            g_hits.fetch_add(1);
            g_hitNeedle.store(i);
        }
    }
}

void* Allocate(std::size_t n) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept {
    Inspect(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    Inspect(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Inspect(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Inspect(p);
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Inspect(p);
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Inspect(p);
    std::free(p);
}

namespace {

// Secrets long enough never to sit in a string's own small buffer.
const char kPassword[] = "correct-horse-battery-staple-2026";
const char kIcePassword[] = "x9cml/YzichV2+XlhiMu8gAb";

// Runs `scenario` armed with `needles` (kept alive by the caller) and
// answers how many freed blocks held one of them.
int FreedHolding(const std::vector<std::string>& needles, const std::function<void()>& scenario) {
    for (int i = 0; i < kMaxNeedles; ++i) {
        g_needles[i] = i < static_cast<int>(needles.size()) ? needles[i].data() : nullptr;
        g_needleSizes[i] = i < static_cast<int>(needles.size()) ? needles[i].size() : 0;
    }
    g_hits = 0;
    g_hitNeedle = -1;
    g_armed.store(true, std::memory_order_release);
    scenario();
    g_armed.store(false, std::memory_order_release);
    return g_hits.load();
}

std::string NeedleName(const std::vector<std::string>& needles) {
    const int i = g_hitNeedle.load();
    return i >= 0 && i < static_cast<int>(needles.size()) ? needles[i] : std::string("none");
}

std::shared_ptr<SipResponse> Challenge(const std::string& qop,
                                                 const std::string& algorithm) {
    return zor::sip::test::FromWire<SipResponse>(
        "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKw1\r\n"
        "From: <sip:alice@example.com>;tag=a\r\nTo: <sip:alice@example.com>;tag=b\r\n"
        "Call-ID: wipe@192.0.2.1\r\nCSeq: 1 REGISTER\r\n"
        "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"4b1d2c3e5f60718293a4b5c6d7e8f901\"" +
        (qop.empty() ? std::string() : ", qop=\"" + qop + "\"") +
        (algorithm.empty() ? std::string() : ", algorithm=" + algorithm) +
        "\r\nContent-Length: 0\r\n\r\n");
}

std::shared_ptr<SipRequest> Register() {
    return zor::sip::test::RequestFromWire(
        "REGISTER sip:example.com SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKw2\r\n"
        "Max-Forwards: 70\r\nFrom: <sip:alice@example.com>;tag=a\r\n"
        "To: <sip:alice@example.com>\r\nCall-ID: wipe@192.0.2.1\r\nCSeq: 2 REGISTER\r\n"
        "Content-Length: 0\r\n\r\n");
}

// The digest association and the identity list it is made from: neither
// the password nor the HA1 hash outlives them in freed memory.
TEST(SecretWipe, DigestAuthenticationLeavesNoPasswordOrHa1Behind) {
    struct Row {
        const char* qop;
        const char* algorithm;
    };
    for (const Row row : {Row{"auth", ""}, Row{"", "MD5"}, Row{"auth", "MD5-sess"}}) {
        SCOPED_TRACE(std::string(row.qop) + "/" + row.algorithm);
        // HA1 of alice:example.com:password, as lower-case hex.
        const std::string ha1 = zor::fwt::STUN_Message::keyDigest("alice", "example.com",
                                                                        kPassword);
        ASSERT_EQ(ha1.size(), 16U);
        std::string ha1Hex;
        for (unsigned char c : ha1) {
            static const char digits[] = "0123456789abcdef";
            ha1Hex += digits[c >> 4];
            ha1Hex += digits[c & 15];
        }
        const std::vector<std::string> needles = {kPassword, ha1Hex};
        const auto challenge = Challenge(row.qop, row.algorithm);
        ASSERT_NE(challenge, nullptr);
        // The test's own copies live until the scenario is over.
        const std::string aor = "sip:alice@example.com", user = "alice", password = kPassword;
        const int hits = FreedHolding(needles, [&] {
            auto auth = std::make_unique<SipAuthentication>();
            auth->AddUserIdentity(aor, user, password);
            ASSERT_TRUE(auth->OnAuthFailedResponse(challenge));
            for (int i = 0; i < 3; ++i) {
                auto request = Register();
                auth->AddRequestAuthentication(request);
            }
            auth.reset();
        });
        EXPECT_EQ(hits, 0) << "freed with " << NeedleName(needles);
    }
}

// The long-term credential key of STUN and TURN from a password.
TEST(SecretWipe, StunKeyDigestLeavesNoPasswordBehind) {
    const std::vector<std::string> needles = {kPassword};
    const std::string quotedUser = "\"alice\"", quotedRealm = "\"example.com\"",
                      quotedPassword = "\"" + std::string(kPassword) + "\"", user = "alice",
                      realm = "example.com", password = kPassword, nonce = "4b1d2c3e5f607182";
    const int hits = FreedHolding(needles, [&] {
        std::string key = zor::fwt::STUN_Message::keyDigest(quotedUser, quotedRealm, quotedPassword);
        EXPECT_EQ(key.size(), 16U);
        std::string derived = zor::fwt::STUN_Message::keyDigest(user, realm, password, nonce);
        EXPECT_EQ(derived.size(), 32U);
    });
    EXPECT_EQ(hits, 0) << "freed with " << NeedleName(needles);
}

// ICE credentials held by the checks and the SDP attribute that carries
// the local password.
TEST(SecretWipe, IceCredentialsLeaveNoPasswordBehind) {
    const std::vector<std::string> needles = {kIcePassword};
    const std::string password = kIcePassword;
    const int hits = FreedHolding(needles, [&] {
        std::vector<zor::fwt::UsernamePassword> held;
        for (int i = 0; i < 8; ++i) {
            held.push_back({"ufrag-long-enough-" + std::to_string(i), password});
        }
        zor::fwt::UsernamePassword copy = held.front();
        held.clear();
        auto attribute = std::make_shared<zor::sip::SdpIcePassword>(password);
        attribute.reset();
    });
    EXPECT_EQ(hits, 0) << "freed with " << NeedleName(needles);
}

}  // namespace
