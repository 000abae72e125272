// The digests of the STUN codec: MESSAGE-INTEGRITY (HMAC-SHA1/-SHA256), the
// long-term keys (MD5, HMAC-SHA256), its constant-time comparison and the
// FINGERPRINT CRC.
#include "STUN_Crypto.h"
#include "zor/base/SecureWipe.h"
#include "zor/fwt/stun/STUN_Message.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zlib.h>

#include <limits>
#include <mutex>
#include <vector>

namespace zor::fwt {

namespace stun_detail {

// Both ranges must hold `length` bytes. The caller has to compare the lengths itself beforehand,
// as authenticate does by accepting only 20 or 32.
bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    return CRYPTO_memcmp(a, b, length) == 0;
}

namespace {

// Contexts per digest, reused and keyed again for every message: the
// algorithm fetch and set-up are paid once, not per datagram. Pooled rather
// than per thread, so no context is lost with a thread's storage.
class MacPool {
public:
    // Returns null if OpenSSL cannot provide a context. A new context is made after the lock is
    // released, so a slow set-up does not hold up other threads.
    EVP_MAC_CTX* take(bool sha1) {
        {
            const std::lock_guard lock(m_mutex);
            std::vector<EVP_MAC_CTX*>& free = sha1 ? m_sha1 : m_sha256;
            if (!free.empty()) {
                EVP_MAC_CTX* ctx = free.back();
                free.pop_back();
                return ctx;
            }
        }
        return make(sha1);
    }
    // A context comes back even after a failed message, because the EVP_MAC_init of the next one
    // starts it anew. Contexts are not freed, so a pool grows to the largest number in use at one
    // time.
    void give(bool sha1, EVP_MAC_CTX* ctx) {
        const std::lock_guard lock(m_mutex);
        (sha1 ? m_sha1 : m_sha256).push_back(ctx);
    }

private:
    static EVP_MAC_CTX* make(bool sha1) {
        // Fetched once and kept for the whole run. If the fetch fails, the null is kept too, and
        // later calls fail at the check below.
        static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        if (mac == nullptr) {
            return nullptr;
        }
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
        // Writable arrays, because the OpenSSL parameter constructor takes a non-const char
        // pointer; the size 0 passed with them makes it measure the string itself.
        char sha1Name[] = "SHA1";
        char sha256Name[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(
                                         OSSL_MAC_PARAM_DIGEST, sha1 ? sha1Name : sha256Name, 0),
                                     OSSL_PARAM_construct_end()};
        if (ctx != nullptr && EVP_MAC_CTX_set_params(ctx, params) != 1) {
            EVP_MAC_CTX_free(ctx);
            ctx = nullptr;
        }
        return ctx;
    }

    std::mutex m_mutex;
    std::vector<EVP_MAC_CTX*> m_sha1;
    std::vector<EVP_MAC_CTX*> m_sha256;
};

// Never destroyed: dispatcher threads may still sign while the process exits.
MacPool& Pool() {
    static MacPool* const pool = new MacPool;
    return *pool;
}

// A context taken from the pool for one message.
class PooledMac {
public:
    explicit PooledMac(bool sha1) : m_sha1(sha1), m_ctx(Pool().take(sha1)) {}
    // A null context is not given back, so whatever `take` finds in the pool is usable.
    ~PooledMac() {
        if (m_ctx != nullptr) {
            Pool().give(m_sha1, m_ctx);
        }
    }
    // A copy would return the same context to the pool twice, and two threads could then sign with
    // it at once.
    PooledMac(const PooledMac&) = delete;
    PooledMac& operator=(const PooledMac&) = delete;
    EVP_MAC_CTX* get() const { return m_ctx; }

private:
    const bool m_sha1;
    EVP_MAC_CTX* const m_ctx;
};

}  // namespace

bool Hmac(bool sha1, const void* key, std::size_t keyLength, std::initializer_list<Part> parts,
          std::size_t zeroPadding, std::uint8_t* out) {
    static const std::uint8_t kZeros[64] = {};
    const PooledMac pooled(sha1);
    EVP_MAC_CTX* ctx = pooled.get();
    // The padding is taken from kZeros, so it may not be longer than that array.
    if (ctx == nullptr || zeroPadding > sizeof kZeros) {
        return false;
    }
    const std::size_t expected = sha1 ? 20 : 32;
    // A null key would keep the previous one: an empty key is passed as a
    // non-null pointer.
    bool ok = EVP_MAC_init(ctx, keyLength == 0 ? kZeros : static_cast<const unsigned char*>(key),
                           keyLength, nullptr) == 1;
    // After a failure the remaining steps are skipped through `ok`, and the context still returns
    // to the pool when `pooled` goes out of scope. Empty parts are passed over, as their pointer
    // may be null.
    for (const Part& part : parts) {
        ok = ok &&
             (part.length == 0 ||
              EVP_MAC_update(ctx, static_cast<const unsigned char*>(part.data), part.length) == 1);
    }
    ok = ok && (zeroPadding == 0 || EVP_MAC_update(ctx, kZeros, zeroPadding) == 1);
    std::size_t written = 0;
    // The expected size is both the room offered in `out` and the size demanded of the result.
    ok = ok && EVP_MAC_final(ctx, out, &written, expected) == 1 && written == expected;
    return ok;
}

}  // namespace stun_detail

using stun_detail::Hmac;

std::vector<std::uint8_t> STUN_Message::calculateHMAC(std::size_t length, const std::string& key,
                                                      const std::vector<std::uint8_t>& bytes) {
    // `length` only selects the digest: 20 means SHA1 and any other value SHA256. An empty result
    // means that the computation failed.
    const bool sha1 = length == 20;
    std::vector<std::uint8_t> out(sha1 ? 20 : 32);
    if (!Hmac(sha1, key.data(), key.size(), {{bytes.data(), bytes.size()}}, 0, out.data())) {
        return {};
    }
    return out;
}

std::string STUN_Message::keyDigest(const std::string& user, const std::string& realm,
                                    const std::string& password) {
    // The key is the MD5 digest of user, realm and password joined by colons, each without its
    // surrounding quotes: "u", "r" and "p" give the digest of u:r:p. The result is 16 raw bytes,
    // not hex text.
    std::string text = unquote(user) + ":" + unquote(realm) + ":";
    std::string secret = unquote(password);
    text += secret;
    zor::base::SecureWipe(secret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned written = 0;
    const bool ok =
        EVP_Digest(text.data(), text.size(), digest, &written, EVP_md5(), nullptr) == 1 &&
        written == 16;
    // The joined text contains the password, so it is overwritten as well, before the result is
    // looked at.
    zor::base::SecureWipe(text);
    if (!ok) {
        return {};
    }
    std::string key(reinterpret_cast<const char*>(digest), 16);
    zor::base::SecureWipe(digest, sizeof digest);
    return key;
}

std::string STUN_Message::keyDigest(const std::string& user, const std::string& realm,
                                    const std::string& password, const std::string& nonce) {
    // Works in two steps: HMAC-SHA256 keyed by the nonce over the password gives k1, and k1 then
    // keys a second HMAC over the derivation input. A new nonce therefore needs a new key.
    std::uint8_t k1[32];
    if (!Hmac(false, nonce.data(), nonce.size(), {{password.data(), password.size()}}, 0, k1)) {
        return {};
    }
    // Counter-mode derivation: counter 1, label "TURN", separator, context
    // (user, realm), output length 256 bits.
    std::string input;
    input.push_back('\x01');
    input += "TURN";
    input.push_back('\0');
    input += unquote(user);
    input += unquote(realm);
    // The length is passed explicitly because the text holds zero bytes and would otherwise end at
    // once. The four bytes are 256 in big-endian order. User "ab" and realm "cd" make an input of
    // 14 bytes.
    input.append("\x00\x00\x01\x00", 4);
    std::uint8_t key[32];
    const bool ok = Hmac(false, k1, sizeof k1, {{input.data(), input.size()}}, 0, key);
    zor::base::SecureWipe(k1, sizeof k1);
    if (!ok) {
        return {};
    }
    std::string result(reinterpret_cast<const char*>(key), sizeof key);
    zor::base::SecureWipe(key, sizeof key);
    return result;
}

std::uint32_t STUN_Message::compute_crc32(const void* data, std::size_t length) {
    // zlib takes its length as uInt, so longer input goes through in pieces of at most 0x40000000
    // bytes, each continuing the CRC of the one before. 0x50000000 bytes become pieces of
    // 0x40000000 and 0x10000000 with the same result as a single run.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = static_cast<const Bytef*>(data);
    while (length > 0) {
        const uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        length -= chunk;
    }
    // STUN defines FINGERPRINT as the CRC-32 with this value XORed in, so a plain CRC of the same
    // bytes does not match.
    return static_cast<std::uint32_t>(crc) ^ 0x5354554Eu;
}

}  // namespace zor::fwt
