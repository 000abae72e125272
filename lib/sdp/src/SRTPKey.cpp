#include "zor/sip/SRTPKey.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "zor/base/Base64.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"

namespace zor::sip {

namespace {
constexpr unsigned long kRfc5764KeyLength = 16;
constexpr unsigned long kRfc5764SaltLength = 14;
}  // namespace

SRTPKey::SRTPKey() {
    generateRandomKey(kDefaultKeyLength);
}

SRTPKey::SRTPKey(const std::string& base64) : m_sKey(base64) {
    if (m_sKey.empty()) {
        generateRandomKey(kDefaultKeyLength);
    }
}

SRTPKey::SRTPKey(std::string&& base64) : m_sKey(std::move(base64)) {
    if (m_sKey.empty()) {
        generateRandomKey(kDefaultKeyLength);
    }
}

SRTPKey::~SRTPKey() {
    zor::base::SecureWipe(m_sKey);
}

bool SRTPKey::generateRandomKey(int length) {
    if (length <= 0) {
        return true;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length]);
    if (!buffer) {
        return false;
    }
    zor::base::Random::strong(buffer.get(), static_cast<std::uint32_t>(length));
    zor::base::SecureWipe(m_sKey);
    m_sKey = zor::base::b64_encode(buffer.get(), static_cast<std::size_t>(length));
    // Key material does not linger in freed memory.
    zor::base::SecureWipe(buffer.get(), static_cast<std::size_t>(length));
    return true;
}

unsigned char* SRTPKey::getKey(unsigned long& length) const {
    std::size_t decoded = 0;
    unsigned char* bytes = zor::base::b64_decode(m_sKey, &decoded);
    length = bytes == nullptr ? 0 : decoded;
    return bytes;
}

bool SRTPKey::assignRfc5764KeyingMaterial(const unsigned char* material, unsigned long length,
                                          Rfc5764KeyType which) {
    unsigned long keyOffset = 0;
    unsigned long saltOffset = 0;
    switch (which) {
        case CLIENT_WRITE_KEY:
            keyOffset = 0;
            saltOffset = 2 * kRfc5764KeyLength;
            break;
        case SERVER_WRITE_KEY:
            keyOffset = kRfc5764KeyLength;
            saltOffset = 2 * kRfc5764KeyLength + kRfc5764SaltLength;
            break;
        default:
            return false;
    }
    if (material == nullptr || length < saltOffset + kRfc5764SaltLength) {
        return false;
    }
    unsigned char keyAndSalt[kRfc5764KeyLength + kRfc5764SaltLength];
    std::memcpy(keyAndSalt, material + keyOffset, kRfc5764KeyLength);
    std::memcpy(keyAndSalt + kRfc5764KeyLength, material + saltOffset, kRfc5764SaltLength);
    zor::base::SecureWipe(m_sKey);
    m_sKey = zor::base::b64_encode(keyAndSalt, sizeof keyAndSalt);
    zor::base::SecureWipe(keyAndSalt);
    return true;
}

}  // namespace zor::sip
