#include "auth/AuthCrypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstring>
#include <mutex>

#include "zor/base/MD5.h"

namespace zor::sip::auth {
namespace {

// The legacy context is made once and kept for the process: providers are
// costly to load, and NTLM keys are derived on every signed message.
struct LegacyContext {
    OSSL_LIB_CTX* context = nullptr;
    EVP_MD* md4 = nullptr;
    EVP_CIPHER* rc4 = nullptr;

    LegacyContext() {
        context = OSSL_LIB_CTX_new();
        if (context == nullptr) {
            return;
        }
        if (OSSL_PROVIDER_load(context, "legacy") == nullptr) {
            return;
        }
        md4 = EVP_MD_fetch(context, "MD4", nullptr);
        rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
    }
};

LegacyContext& Legacy() {
    static LegacyContext* legacy = new LegacyContext();  // never freed: see above
    return *legacy;
}

}  // namespace

bool Md4(const void* data, std::size_t length, std::uint8_t out[16]) {
    std::memset(out, 0, 16);
    EVP_MD* md = Legacy().md4;
    if (md == nullptr) {
        return false;
    }
    unsigned outLength = 0;
    return EVP_Digest(data, length, out, &outLength, md, nullptr) == 1 && outLength == 16;
}

bool Rc4(const void* key, std::size_t keyLength, const void* in, std::size_t length,
         std::uint8_t* out) {
    std::memset(out, 0, length);
    EVP_CIPHER* cipher = Legacy().rc4;
    if (cipher == nullptr) {
        return false;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        return false;
    }
    bool ok = EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keyLength)) == 1 &&
              EVP_EncryptInit_ex2(ctx, nullptr, static_cast<const unsigned char*>(key), nullptr,
                                  nullptr) == 1;
    int written = 0;
    int finalWritten = 0;
    ok = ok &&
         EVP_EncryptUpdate(ctx, out, &written, static_cast<const unsigned char*>(in),
                           static_cast<int>(length)) == 1 &&
         EVP_EncryptFinal_ex(ctx, out + written, &finalWritten) == 1 &&
         static_cast<std::size_t>(written + finalWritten) == length;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        std::memset(out, 0, length);
    }
    return ok;
}

void Md5(const void* data, std::size_t length, std::uint8_t out[16]) {
    MD5::MD_CTX ctx;
    MD5::MDInit(&ctx);
    MD5::MDUpdate(&ctx, data, static_cast<std::uint32_t>(length));
    MD5::MDFinal(out, &ctx);
}

void HmacMd5(const void* key, std::size_t keyLength, const void* data, std::size_t length,
             std::uint8_t out[16]) {
    unsigned outLength = 16;
    if (HMAC(EVP_md5(), key, static_cast<int>(keyLength), static_cast<const unsigned char*>(data),
             length, out, &outLength) == nullptr) {
        std::memset(out, 0, 16);
    }
}

void HmacSha1(const void* key, std::size_t keyLength, const void* data, std::size_t length,
              std::uint8_t out[20]) {
    unsigned outLength = 20;
    if (HMAC(EVP_sha1(), key, static_cast<int>(keyLength), static_cast<const unsigned char*>(data),
             length, out, &outLength) == nullptr) {
        std::memset(out, 0, 20);
    }
}

std::string LowerHex(const void* data, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

}  // namespace zor::sip::auth
