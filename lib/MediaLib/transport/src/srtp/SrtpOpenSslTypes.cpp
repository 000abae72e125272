// SHA_CTX is a plain state: the keyed inner and outer hashes are copied per
// packet without an allocation (EVP's copy allocates in OpenSSL 3.0).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "SrtpOpenSslTypes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <srtp2/auth.h>
#include <srtp2/cipher.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "zor/base/SecureWipe.h"

namespace zor::encryption {

namespace {

// ---- AES-128 counter mode ----

constexpr int kAesKeyLength = 16;
constexpr int kSaltLength = 14;
constexpr int kKeyAndSaltLength = kAesKeyLength + kSaltLength;
// The block counter is the low 16 bits of the counter block: at most 2^16
// blocks follow one IV.
constexpr std::uint64_t kMaxOctetsPerIv = std::uint64_t{1} << 20;

// Blocks ciphered per call while a key stream is made.
constexpr std::size_t kBlocksPerCall = 16;
// From this many whole blocks on, the counter-mode context runs them: its
// set-up under a new IV costs less than it saves.
constexpr std::size_t kCounterModeBlocks = 16;

// Short payloads take their key stream as AES-128 (ECB, no padding) of the
// counter blocks, so a new IV costs no cipher call; long ones go through
// the counter-mode context.
struct IcmState {
    EVP_CIPHER_CTX* ctx = nullptr;  // ECB
    EVP_CIPHER_CTX* ctr = nullptr;  // counter mode
    unsigned char salt[16] = {};     // the 14-byte salt, then the zero block counter
    unsigned char counter[16] = {};  // the next counter block
    unsigned char stream[16] = {};   // key stream of the block before `counter`
    unsigned streamLeft = 0;         // unused bytes at the end of `stream`
    std::uint64_t used = 0;          // octets since the IV
};

std::uint64_t LoadBigEndian(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | p[i];
    }
    return value;
}

void StoreBigEndian(std::uint64_t value, unsigned char* p) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(value);
        value >>= 8;
    }
}

// `count` consecutive counter blocks from `counter` (one 128-bit big-endian
// number) into `blocks`; `counter` moves past them.
void CounterBlocks(unsigned char (&counter)[16], unsigned char* blocks, std::size_t count) {
    std::uint64_t high = LoadBigEndian(counter);
    std::uint64_t low = LoadBigEndian(counter + 8);
    for (std::size_t i = 0; i < count; ++i) {
        StoreBigEndian(high, blocks + 16 * i);
        StoreBigEndian(low, blocks + 16 * i + 8);
        if (++low == 0) {
            ++high;
        }
    }
    StoreBigEndian(high, counter);
    StoreBigEndian(low, counter + 8);
}

// `counter` moves `count` blocks on.
void SkipCounterBlocks(unsigned char (&counter)[16], std::uint64_t count) {
    std::uint64_t high = LoadBigEndian(counter);
    const std::uint64_t low = LoadBigEndian(counter + 8);
    if (low + count < low) {
        ++high;
    }
    StoreBigEndian(high, counter);
    StoreBigEndian(low + count, counter + 8);
}

extern const srtp_cipher_type_t kIcmType;

void FreeIcm(srtp_cipher_t* cipher, IcmState* state) {
    if (state != nullptr) {
        EVP_CIPHER_CTX_free(state->ctx);
        EVP_CIPHER_CTX_free(state->ctr);
        OPENSSL_cleanse(state->salt, sizeof state->salt);
        zor::base::SecureWipe(state->counter);
        zor::base::SecureWipe(state->stream);
        delete state;
    }
    delete cipher;
}

srtp_err_status_t IcmAlloc(srtp_cipher_pointer_t* out, int keyLength, int /*tagLength*/) {
    if (out == nullptr || keyLength != kKeyAndSaltLength) {
        return srtp_err_status_bad_param;
    }
    auto* cipher = new (std::nothrow) srtp_cipher_t{};
    auto* state = new (std::nothrow) IcmState{};
    if (cipher == nullptr || state == nullptr ||
        (state->ctx = EVP_CIPHER_CTX_new()) == nullptr ||
        (state->ctr = EVP_CIPHER_CTX_new()) == nullptr) {
        FreeIcm(cipher, state);
        return srtp_err_status_alloc_fail;
    }
    cipher->type = &kIcmType;
    cipher->state = state;
    cipher->key_len = keyLength;
    cipher->algorithm = SRTP_AES_ICM_128;
    *out = cipher;
    return srtp_err_status_ok;
}

srtp_err_status_t IcmDealloc(srtp_cipher_pointer_t cipher) {
    if (cipher == nullptr) {
        return srtp_err_status_bad_param;
    }
    FreeIcm(cipher, static_cast<IcmState*>(cipher->state));
    return srtp_err_status_ok;
}

// The key is followed by the salt.
srtp_err_status_t IcmInit(void* s, const std::uint8_t* key) {
    auto* state = static_cast<IcmState*>(s);
    if (EVP_EncryptInit_ex(state->ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state->ctx, 0) != 1 ||
        EVP_EncryptInit_ex(state->ctr, EVP_aes_128_ctr(), nullptr, key, nullptr) != 1) {
        return srtp_err_status_init_fail;
    }
    std::memcpy(state->salt, key + kAesKeyLength, kSaltLength);
    state->salt[14] = state->salt[15] = 0;
    std::memcpy(state->counter, state->salt, sizeof state->counter);
    state->streamLeft = 0;
    state->used = 0;
    return srtp_err_status_ok;
}

// Counter block = salt XOR IV; the direction does not matter in counter mode.
srtp_err_status_t IcmSetIv(void* s, std::uint8_t* iv, srtp_cipher_direction_t /*direction*/) {
    auto* state = static_cast<IcmState*>(s);
    for (int i = 0; i < 16; ++i) {
        state->counter[i] = static_cast<unsigned char>(state->salt[i] ^ iv[i]);
    }
    state->streamLeft = 0;
    state->used = 0;
    return srtp_err_status_ok;
}

// In place; the key stream goes on from the previous call under the same IV.
srtp_err_status_t IcmEncrypt(void* s, std::uint8_t* buffer, unsigned int* octets) {
    auto* state = static_cast<IcmState*>(s);
    if (*octets == 0) {
        return srtp_err_status_ok;
    }
    if (state->used + *octets > kMaxOctetsPerIv) {
        return srtp_err_status_terminus;
    }
    std::uint8_t* data = buffer;
    std::size_t left = *octets;
    for (; left != 0 && state->streamLeft != 0; --left, --state->streamLeft) {
        *data++ ^= state->stream[16 - state->streamLeft];
    }
    if (left / 16 >= kCounterModeBlocks) {
        // Whole blocks from a block's start; the rest as below.
        const std::size_t whole = left / 16 * 16;
        int written = 0;
        if (EVP_EncryptInit_ex(state->ctr, nullptr, nullptr, nullptr, state->counter) != 1 ||
            EVP_EncryptUpdate(state->ctr, data, &written, data, static_cast<int>(whole)) != 1 ||
            written != static_cast<int>(whole)) {
            return srtp_err_status_cipher_fail;
        }
        SkipCounterBlocks(state->counter, whole / 16);
        data += whole;
        left -= whole;
    }
    unsigned char blocks[kBlocksPerCall * 16];
    srtp_err_status_t result = srtp_err_status_ok;
    while (left != 0) {
        const std::size_t count = std::min(kBlocksPerCall, (left + 15) / 16);
        CounterBlocks(state->counter, blocks, count);
        const int size = static_cast<int>(count * 16);
        int written = 0;
        if (EVP_EncryptUpdate(state->ctx, blocks, &written, blocks, size) != 1 ||
            written != size) {
            result = srtp_err_status_cipher_fail;
            break;
        }
        const std::size_t take = std::min(left, count * 16);
        std::size_t i = 0;
        for (; i + 8 <= take; i += 8) {
            std::uint64_t word;
            std::uint64_t stream;
            std::memcpy(&word, data + i, 8);
            std::memcpy(&stream, blocks + i, 8);
            word ^= stream;
            std::memcpy(data + i, &word, 8);
        }
        for (; i < take; ++i) {
            data[i] ^= blocks[i];
        }
        data += take;
        left -= take;
        if (take % 16 != 0) {
            // The last block's rest serves the next call under this IV.
            std::memcpy(state->stream, blocks + (count - 1) * 16, 16);
            state->streamLeft = static_cast<unsigned>(16 - take % 16);
        }
    }
    zor::base::SecureWipe(blocks);
    if (result == srtp_err_status_ok) {
        state->used += *octets;
    }
    return result;
}

// RFC 3711 appendix B.2: the first two key stream blocks.
const std::uint8_t kIcmKey[kKeyAndSaltLength] = {
    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f,
    0x3c, 0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd};
std::uint8_t kIcmIndex[16] = {};
const std::uint8_t kIcmPlain[32] = {};
const std::uint8_t kIcmKeyStream[32] = {
    0xe0, 0x3e, 0xad, 0x09, 0x35, 0xc9, 0x5e, 0x80, 0xe1, 0x66, 0xb1, 0x6d, 0xd9, 0x2b, 0x4e, 0xb4,
    0xd2, 0x35, 0x13, 0x16, 0x2b, 0x02, 0xd0, 0xf7, 0x2a, 0x43, 0xa2, 0xfe, 0x4a, 0x5f, 0x97, 0xab};
const srtp_cipher_test_case_t kIcmTest = {kKeyAndSaltLength,
                                          kIcmKey,
                                          kIcmIndex,
                                          sizeof kIcmPlain,
                                          kIcmPlain,
                                          sizeof kIcmKeyStream,
                                          kIcmKeyStream,
                                          0,
                                          nullptr,
                                          0,
                                          nullptr};

const srtp_cipher_type_t kIcmType = {IcmAlloc,
                                     IcmDealloc,
                                     IcmInit,
                                     nullptr,
                                     IcmEncrypt,
                                     IcmEncrypt,
                                     IcmSetIv,
                                     nullptr,
                                     "AES-128 counter mode (OpenSSL)",
                                     &kIcmTest,
                                     SRTP_AES_ICM_128};

// ---- HMAC-SHA1 ----

constexpr int kSha1Length = SHA_DIGEST_LENGTH;
constexpr int kSha1Block = SHA_CBLOCK;

struct HmacState {
    SHA_CTX inner;  // after the key XOR ipad
    SHA_CTX outer;  // after the key XOR opad
    SHA_CTX work;   // the message so far
};

extern const srtp_auth_type_t kHmacType;

void FreeHmac(srtp_auth_t* auth, HmacState* state) {
    if (state != nullptr) {
        OPENSSL_cleanse(state, sizeof *state);
        delete state;
    }
    delete auth;
}

srtp_err_status_t HmacAlloc(srtp_auth_pointer_t* out, int keyLength, int tagLength) {
    if (out == nullptr || keyLength < 0 || keyLength > kSha1Length || tagLength < 0 ||
        tagLength > kSha1Length) {
        return srtp_err_status_bad_param;
    }
    auto* auth = new (std::nothrow) srtp_auth_t{};
    auto* state = new (std::nothrow) HmacState{};
    if (auth == nullptr || state == nullptr) {
        FreeHmac(auth, state);
        return srtp_err_status_alloc_fail;
    }
    auth->type = &kHmacType;
    auth->state = state;
    auth->out_len = tagLength;
    auth->key_len = keyLength;
    auth->prefix_len = 0;
    *out = auth;
    return srtp_err_status_ok;
}

srtp_err_status_t HmacDealloc(srtp_auth_pointer_t auth) {
    if (auth == nullptr) {
        return srtp_err_status_bad_param;
    }
    FreeHmac(auth, static_cast<HmacState*>(auth->state));
    return srtp_err_status_ok;
}

// Leaves a message started.
srtp_err_status_t HmacInit(void* s, const std::uint8_t* key, int keyLength) {
    auto* state = static_cast<HmacState*>(s);
    if (keyLength < 0 || keyLength > kSha1Length) {
        return srtp_err_status_bad_param;
    }
    unsigned char inner[kSha1Block];
    unsigned char outer[kSha1Block];
    for (int i = 0; i < kSha1Block; ++i) {
        const unsigned char k = i < keyLength ? key[i] : 0;
        inner[i] = static_cast<unsigned char>(k ^ 0x36);
        outer[i] = static_cast<unsigned char>(k ^ 0x5c);
    }
    const bool ok = SHA1_Init(&state->inner) == 1 &&
                    SHA1_Update(&state->inner, inner, sizeof inner) == 1 &&
                    SHA1_Init(&state->outer) == 1 &&
                    SHA1_Update(&state->outer, outer, sizeof outer) == 1;
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
    state->work = state->inner;
    return ok ? srtp_err_status_ok : srtp_err_status_init_fail;
}

srtp_err_status_t HmacStart(void* s) {
    auto* state = static_cast<HmacState*>(s);
    state->work = state->inner;
    return srtp_err_status_ok;
}

srtp_err_status_t HmacUpdate(void* s, const std::uint8_t* data, int octets) {
    auto* state = static_cast<HmacState*>(s);
    if (octets < 0) {
        return srtp_err_status_bad_param;
    }
    return SHA1_Update(&state->work, data, static_cast<std::size_t>(octets)) == 1
               ? srtp_err_status_ok
               : srtp_err_status_auth_fail;
}

// The last bytes of the message, then the first `tagLength` bytes of the MAC.
srtp_err_status_t HmacCompute(void* s, const std::uint8_t* data, int octets, int tagLength,
                              std::uint8_t* tag) {
    auto* state = static_cast<HmacState*>(s);
    if (octets < 0 || tagLength < 0 || tagLength > kSha1Length) {
        return srtp_err_status_bad_param;
    }
    unsigned char digest[kSha1Length];
    SHA_CTX outer = state->outer;
    const bool ok = SHA1_Update(&state->work, data, static_cast<std::size_t>(octets)) == 1 &&
                    SHA1_Final(digest, &state->work) == 1 &&
                    SHA1_Update(&outer, digest, sizeof digest) == 1 &&
                    SHA1_Final(digest, &outer) == 1;
    if (ok) {
        std::memcpy(tag, digest, static_cast<std::size_t>(tagLength));
    }
    OPENSSL_cleanse(digest, sizeof digest);
    OPENSSL_cleanse(&outer, sizeof outer);
    return ok ? srtp_err_status_ok : srtp_err_status_auth_fail;
}

// RFC 2202 test case 1.
const std::uint8_t kHmacKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                   0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const std::uint8_t kHmacData[8] = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
const std::uint8_t kHmacTag[20] = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                                   0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};
const srtp_auth_test_case_t kHmacTest = {sizeof kHmacKey,  kHmacKey, sizeof kHmacData,
                                         kHmacData,        sizeof kHmacTag, kHmacTag,
                                         nullptr};

const srtp_auth_type_t kHmacType = {HmacAlloc,   HmacDealloc, HmacInit,
                                    HmacCompute, HmacUpdate,  HmacStart,
                                    "HMAC-SHA1 (OpenSSL)", &kHmacTest, SRTP_HMAC_SHA1};

}  // namespace

srtp_err_status_t InstallOpenSslSrtpTypes() {
    const srtp_err_status_t cipher = srtp_replace_cipher_type(&kIcmType, SRTP_AES_ICM_128);
    if (cipher != srtp_err_status_ok) {
        return cipher;
    }
    return srtp_replace_auth_type(&kHmacType, SRTP_HMAC_SHA1);
}

}  // namespace zor::encryption
