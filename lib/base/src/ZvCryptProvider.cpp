/*
 * Encrypts strings to Base64 text and back by running a provider's raw byte step and converting
 * its input or result. The string methods pass their bytes to Transform, which calls the virtual
 * raw step and enlarges the work buffer until the result fits. One raw step XORs with a repeating
 * key; the other is AES-256-GCM, whose text form carries a prefix before the Base64. Initialize
 * has to supply a key before either direction works. The work buffer belongs to the object and is
 * overwritten by the next call, so two threads must not use one provider at the same time.
 */
#include "zor/base/ZvCryptProvider.h"

#include <openssl/evp.h>

#include <cstring>
#include <limits>

#include "SecureRandom.h"
#include "zor/base/Base64.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/ZvCrypt.h"

namespace zor::base {
namespace {

// Only a first guess: Transform enlarges the buffer when a step asks for more.
constexpr std::uint32_t kInitialWorkSize = 256;

// Rounds up to a multiple of block: with a block of 16, 16 stays 16 and 17 becomes 32. The 64-bit
// arithmetic keeps 32-bit lengths near their maximum from wrapping, so callers can test the result
// before narrowing it.
std::uint64_t RoundUp(std::uint64_t n, std::uint32_t block) {
    return (n + block - 1) / block * block;
}

// Decoded Base64 that is wiped and released on every path.
struct DecodedBytes {
    std::size_t length = 0;  // declared first: b64_decode below writes it
    unsigned char* data = nullptr;

    explicit DecodedBytes(const std::string& text) : data(b64_decode(text, &length)) {}
    ~DecodedBytes() {
        if (data != nullptr) {
            SecureWipe(data, length);
            delete[] data;
        }
    }
    // The array has a single owner; a copy would delete it a second time.
    DecodedBytes(const DecodedBytes&) = delete;
    DecodedBytes& operator=(const DecodedBytes&) = delete;
};

// Owns an OpenSSL cipher context. Creation may fail and leave ctx null, so users test it before
// the first EVP call; freeing null is harmless.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    CipherContext() = default;
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
};

// The prefix is fed to GCM as additional authenticated data. Both directions must supply the same
// bytes, so changing PREFIX makes text sealed earlier unreadable.
const unsigned char* Aad() {
    return reinterpret_cast<const unsigned char*>(AesGcmProvider::PREFIX);
}
int AadLength() {
    return static_cast<int>(std::strlen(AesGcmProvider::PREFIX));
}

}  // namespace

ZvCryptProvider::~ZvCryptProvider() = default;

// Returns null for an unknown number, which callers have to check. 1 and 6 give the same provider;
// DummyProvider has no number and must be constructed directly.
std::unique_ptr<ZvCryptProvider> ZvCryptProvider::Create(std::int32_t algorithm) {
    switch (algorithm) {
        case 1:
        case 6:
            return std::make_unique<AesGcmProvider>();
        default:
            return nullptr;
    }
}

// --- Base64EncodingWrapper ---------------------------------------------------

Base64EncodingWrapper::Base64EncodingWrapper(std::string name)
    : m_name(std::move(name)), m_work(kInitialWorkSize) {}

// The buffer still holds the last result, which after a decryption is plaintext.
Base64EncodingWrapper::~Base64EncodingWrapper() {
    SecureWipe(m_work);
}

// The buffer size goes into the raw step as capacity and comes back as bytes written or bytes
// needed. A step needing 300 bytes is refused at the initial 256, then repeated with a buffer of
// 300. The result stays in m_work, and *length describes it only when the status is ZV_CRYPT_OK.
int Base64EncodingWrapper::Transform(bool encrypt, const unsigned char* input,
                                     std::uint32_t inputLength, std::uint32_t* length) {
    for (;;) {
        std::uint32_t size = static_cast<std::uint32_t>(m_work.size());
        const int status = encrypt ? Encrypt(input, inputLength, m_work.data(), &size)
                                   : Decrypt(input, inputLength, m_work.data(), &size);
        if (status != ZV_CRYPT_BUFFER_TOO_SMALL) {
            *length = size;
            return status;
        }
        // Each retry must have a larger buffer, otherwise a step that keeps reporting the same
        // size would loop forever.
        if (size <= m_work.size()) {
            return ZV_CRYPT_INVALID_ARGUMENT;  // a step that cannot be satisfied
        }
        // assign may move to new storage and release the old bytes as they are, so they are wiped
        // first.
        SecureWipe(m_work);
        m_work.assign(size, 0);
    }
}

int Base64EncodingWrapper::Encrypt(const std::string& input, std::string& output) {
    // Leaves room in 32 bits for the added NUL and the block padding.
    if (input.size() >= std::numeric_limits<std::uint32_t>::max() / 2) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    std::uint32_t length = 0;
    // The NUL goes with the text, so the reader finds its end inside the block.
    const int status = Transform(true, reinterpret_cast<const unsigned char*>(input.c_str()),
                                 static_cast<std::uint32_t>(input.size() + 1), &length);
    if (status != ZV_CRYPT_OK) {
        return status;
    }
    output = b64_encode(m_work.data(), length);
    return ZV_CRYPT_OK;
}

// The output keeps the NUL and any zero padding added by encryption: "abc" comes back as those
// three characters followed by at least one zero byte. It is assigned only on success.
int Base64EncodingWrapper::Decrypt(const std::string& input, std::string& output) {
    DecodedBytes decoded(input);
    if (decoded.length >= std::numeric_limits<std::uint32_t>::max() / 2) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    // Invalid Base64 leaves no bytes; the raw step then refuses the input.
    std::uint32_t length = 0;
    const int status =
        Transform(false, decoded.data, static_cast<std::uint32_t>(decoded.length), &length);
    if (status != ZV_CRYPT_OK) {
        return status;
    }
    output.assign(reinterpret_cast<const char*>(m_work.data()), length);
    return ZV_CRYPT_OK;
}

// --- DummyProvider -------------------------------------------------------------

DummyProvider::DummyProvider() : Base64EncodingWrapper("Dummy") {}

DummyProvider::~DummyProvider() {
    Cleanup();
}

int DummyProvider::Initialize(const unsigned char* key, int keyLength) {
    if (key == nullptr || keyLength <= 0) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    // Wiping comes before assign, which could reallocate for a longer key and release the old one
    // unwiped. A key refused above leaves the earlier one in place.
    Cleanup();
    m_key.assign(key, key + keyLength);
    return ZV_CRYPT_OK;
}

void DummyProvider::Cleanup() {
    SecureWipe(m_key);
}

int DummyProvider::Encrypt(const unsigned char* input, std::uint32_t inputLength,
                           unsigned char* output, std::uint32_t* outputLength) {
    if (input == nullptr || inputLength == 0 || outputLength == nullptr) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    if (m_key.empty()) {
        return ZV_CRYPT_NO_KEY;
    }
    const std::uint64_t needed = RoundUp(inputLength, BLOCKSIZE);
    if (needed > std::numeric_limits<std::uint32_t>::max()) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    // A null output works as a size query: the padded length is reported and nothing is written.
    if (output == nullptr || *outputLength < needed) {
        *outputLength = static_cast<std::uint32_t>(needed);
        return ZV_CRYPT_BUFFER_TOO_SMALL;
    }
    // The key stream starts at the key's second byte and wraps to its first.
    const std::size_t keyLength = m_key.size();
    for (std::uint64_t i = 0; i < needed; ++i) {
        // Positions past the input count as zero, which becomes the padding once decrypted. With a
        // three-byte key, output bytes 0 to 3 use key bytes 1, 2, 0 and 1.
        const unsigned char in = i < inputLength ? input[i] : 0;
        output[i] = in ^ m_key[(i + 1) % keyLength];
    }
    *outputLength = static_cast<std::uint32_t>(needed);
    return ZV_CRYPT_OK;
}

// A wrong key still returns ZV_CRYPT_OK with different bytes, so the caller has to judge the block
// by its padding.
int DummyProvider::Decrypt(const unsigned char* input, std::uint32_t inputLength,
                           unsigned char* output, std::uint32_t* outputLength) {
    return Encrypt(input, inputLength, output, outputLength);  // XOR is its own inverse
}

// --- AesGcmProvider ------------------------------------------------------------

AesGcmProvider::AesGcmProvider() : Base64EncodingWrapper("AES-256-GCM") {}

AesGcmProvider::~AesGcmProvider() {
    Cleanup();
}

// Takes only a key of exactly KEY_LENGTH bytes; a refused one leaves any earlier key usable.
int AesGcmProvider::Initialize(const unsigned char* key, int keyLength) {
    if (key == nullptr || keyLength != KEY_LENGTH) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    std::memcpy(m_key, key, KEY_LENGTH);
    m_hasKey = true;
    return ZV_CRYPT_OK;
}

void AesGcmProvider::Cleanup() {
    SecureWipe(m_key);
    // Without this the raw steps would carry on with the wiped array instead of returning
    // ZV_CRYPT_NO_KEY.
    m_hasKey = false;
}

int AesGcmProvider::Encrypt(const std::string& input, std::string& output) {
    std::string body;
    // The base method comes back through Transform to the raw Encrypt below, so body is the Base64
    // of nonce, ciphertext and tag.
    const int status = Base64EncodingWrapper::Encrypt(input, body);
    if (status == ZV_CRYPT_OK) {
        output = PREFIX + body;
    }
    return status;
}

int AesGcmProvider::Decrypt(const std::string& input, std::string& output) {
    // Checked first, so that a missing key is not reported as an authentication failure.
    if (!m_hasKey) {
        return ZV_CRYPT_NO_KEY;
    }
    const std::size_t prefixLength = std::strlen(PREFIX);
    if (input.compare(0, prefixLength, PREFIX) != 0) {
        return ZV_CRYPT_AUTHENTICATION_FAILED;
    }
    DecodedBytes decoded(input.substr(prefixLength));
    // Even an empty string is encrypted with its NUL and fills one block, so anything shorter than
    // nonce, block and tag cannot come from the string Encrypt.
    if (decoded.data == nullptr || decoded.length < NONCE_LENGTH + TAG_LENGTH + BLOCKSIZE ||
        decoded.length >= std::numeric_limits<std::uint32_t>::max() / 2) {
        return ZV_CRYPT_AUTHENTICATION_FAILED;
    }
    std::uint32_t length = 0;
    const int status =
        Transform(false, decoded.data, static_cast<std::uint32_t>(decoded.length), &length);
    if (status != ZV_CRYPT_OK) {
        return status;
    }
    output.assign(reinterpret_cast<const char*>(Work().data()), length);
    return ZV_CRYPT_OK;
}

// Writes nonce, ciphertext and tag in that order; the raw Decrypt relies on this layout.
int AesGcmProvider::Encrypt(const unsigned char* input, std::uint32_t inputLength,
                            unsigned char* output, std::uint32_t* outputLength) {
    if (input == nullptr || inputLength == 0 || outputLength == nullptr) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    if (!m_hasKey) {
        return ZV_CRYPT_NO_KEY;
    }
    const std::uint64_t padded = RoundUp(inputLength, BLOCKSIZE);
    const std::uint64_t needed = NONCE_LENGTH + padded + TAG_LENGTH;
    // EVP takes lengths as int, so the whole result is kept within that range.
    if (needed > std::numeric_limits<int>::max()) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    // Decided before the nonce is drawn, so Transform's sizing attempt uses no random bytes.
    if (output == nullptr || *outputLength < needed) {
        *outputLength = static_cast<std::uint32_t>(needed);
        return ZV_CRYPT_BUFFER_TOO_SMALL;
    }

    // This padded copy holds plaintext, so both ways out below wipe it.
    std::vector<unsigned char> plain(padded, 0);
    std::memcpy(plain.data(), input, inputLength);
    // GCM must not repeat a nonce under one key, so each call draws a new one and stores it in
    // front for decryption.
    unsigned char* nonce = output;
    unsigned char* cipher = output + NONCE_LENGTH;
    unsigned char* tag = cipher + padded;
    // Without random bytes no nonce can be made; report the step as unusable.
    if (!detail::FillSecureRandom(nonce, NONCE_LENGTH)) {
        SecureWipe(plain);
        return ZV_CRYPT_NO_KEY;
    }

    CipherContext c;
    int len = 0;
    int finalLen = 0;
    // The order matters: nonce length before key and nonce, then the prefix (a null output marks
    // it as additional data), then the text. The tag can be read only after the final call. The
    // chain stops at the first failure.
    const bool ok =
        c.ctx != nullptr &&
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_LENGTH, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, m_key, nonce) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, Aad(), AadLength()) == 1 &&
        EVP_EncryptUpdate(c.ctx, cipher, &len, plain.data(), static_cast<int>(padded)) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, cipher + len, &finalLen) == 1 &&
        static_cast<std::uint64_t>(len) + finalLen == padded &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TAG_LENGTH, tag) == 1;
    SecureWipe(plain);
    if (!ok) {
        SecureWipe(output, needed);
        return ZV_CRYPT_NO_PROVIDER;
    }
    *outputLength = static_cast<std::uint32_t>(needed);
    return ZV_CRYPT_OK;
}

int AesGcmProvider::Decrypt(const unsigned char* input, std::uint32_t inputLength,
                            unsigned char* output, std::uint32_t* outputLength) {
    if (input == nullptr || inputLength == 0 || outputLength == nullptr) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    if (!m_hasKey) {
        return ZV_CRYPT_NO_KEY;
    }
    // The lower bound keeps the subtraction below from wrapping; the upper one keeps the lengths
    // within EVP's int.
    if (inputLength < NONCE_LENGTH + TAG_LENGTH || inputLength > std::numeric_limits<int>::max()) {
        return ZV_CRYPT_AUTHENTICATION_FAILED;
    }
    const std::uint32_t needed = inputLength - NONCE_LENGTH - TAG_LENGTH;
    if (output == nullptr || *outputLength < needed) {
        *outputLength = needed;
        return ZV_CRYPT_BUFFER_TOO_SMALL;
    }
    const unsigned char* nonce = input;
    const unsigned char* cipher = input + NONCE_LENGTH;
    // EVP wants a non-const tag pointer for SET_TAG; it only reads it.
    unsigned char tag[TAG_LENGTH];
    std::memcpy(tag, cipher + needed, TAG_LENGTH);

    CipherContext c;
    int len = 0;
    int finalLen = 0;
    // The tag must be set before the final call, which verifies it; until then the bytes in output
    // are unverified. A wrong key or a changed nonce, ciphertext or tag makes that call fail.
    const bool ok =
        c.ctx != nullptr &&
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_LENGTH, nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, m_key, nonce) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, Aad(), AadLength()) == 1 &&
        EVP_DecryptUpdate(c.ctx, output, &len, cipher, static_cast<int>(needed)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TAG_LENGTH, tag) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, output + len, &finalLen) == 1;
    if (!ok) {
        // Unauthenticated plaintext never leaves this function.
        SecureWipe(output, needed);
        // Any failure in the chain gives this status, even a context that could not be created.
        // ZvDecryptString responds to it by trying the second default key, if there is one.
        return ZV_CRYPT_AUTHENTICATION_FAILED;
    }
    *outputLength = needed;
    return ZV_CRYPT_OK;
}

}  // namespace zor::base
