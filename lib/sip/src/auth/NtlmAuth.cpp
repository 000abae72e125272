/*
 * Implements the client side of NTLMv2: it decodes the server's challenge message, computes the
 * proof and session keys, encodes the reply, and signs or checks text with those keys. The
 * constructor turns the password into hashes. getResponse must run before makeSignature or
 * verifySignature can give a meaningful result, because it derives the four signing and sealing
 * keys. The message classes handle the wire layout, in which fixed descriptors in the header point
 * to data placed behind it. Numbers on the wire are little-endian.
 */
#include "zor/sip/NtlmAuth.h"

#include <cstring>

#include "auth/AuthCrypto.h"
#include "zor/base/Ascii.h"
#include "zor/base/Base64.h"
#include "zor/base/NtpTime.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"

namespace {

constexpr std::uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
// 8 bytes of signature, 4 of type, six descriptors of 8 and 4 of flags: 8 + 4 + 48 + 4 = 64.
// Payload starts right behind.
constexpr std::size_t kAuthenticateHeader = 64;
// 1601-01-01 to 1900-01-01 in 100-nanosecond units.
constexpr std::uint64_t kFileTimeOf1900 = 94354848000000000ull;

// Works byte by byte, so neither host byte order nor alignment of p matters: the bytes 02 01 give
// 0x0102.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
    // The casts come before the shifts because a byte would otherwise be promoted to signed int,
    // where a shift by 24 can reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Gives the bytes without a terminator: "Ab" becomes 41 00 62 00. The temporary units are wiped
// here, but the returned bytes are the caller's to wipe when they are secret.
std::vector<std::uint8_t> Utf16Le(const std::string& text) {
    std::vector<std::uint16_t> units =
        zor::base::UTF8StringToUTF16Vector(text, zor::base::UTF8_STANDARD);
    std::vector<std::uint8_t> out;
    // Reserving the full size also means the vector does not grow in the loop, which would leave
    // partial copies of the text in freed memory.
    out.reserve(units.size() * 2);
    for (std::uint16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    zor::base::SecureWipe(units);  // the text may be the password
    return out;
}

// These four texts must stay equal in length: deriveKey copies 59 bytes from whichever it gets, 58
// characters and the terminating zero.
const char kClientSigning[] = "session key to client-to-server signing key magic constant";
const char kClientSealing[] = "session key to client-to-server sealing key magic constant";
const char kServerSigning[] = "session key to server-to-client signing key magic constant";
const char kServerSealing[] = "session key to server-to-client sealing key magic constant";

}  // namespace

// --- NtlmMessage --------------------------------------------------------------

void NtlmMessage::SecBuffer::assign(const void* data, std::uint32_t length) {
    if (length == 0 || data == nullptr) {
        clear();
        return;
    }
    // The copy is complete before the old buffer is released, so data may point into this same
    // buffer.
    auto copy = std::make_unique<std::uint8_t[]>(length);
    std::memcpy(copy.get(), data, length);
    m_pData = std::move(copy);
    m_nLength = length;
}

// The base class refuses both directions; type 2 supplies its own decoding and type 3 its own
// printing.
bool NtlmMessage::decodeMessageB64(const std::string&) {
    return false;
}
bool NtlmMessage::printMessageB64(std::string&) {
    return false;
}

// Reads the 8-byte descriptor at fields and copies out the data it points to. The length is in the
// first two bytes and the offset in the last four; the two between are not read. On false the
// buffer is empty.
bool NtlmMessage::getSecurityBuffer(SecBuffer& buffer, const std::uint8_t* message,
                                    std::size_t messageLength, std::size_t fields) {
    buffer.clear();
    // Bounds are tested by subtraction after the larger-than test, so a huge value cannot wrap
    // around and pass.
    if (fields > messageLength || messageLength - fields < 8) {
        return false;
    }
    std::size_t length = Get16(message + fields);
    std::size_t offset = Get32(message + fields + 4);
    // An empty field is valid whatever its offset says, so the offset is not checked.
    if (length == 0) {
        return true;
    }
    // For a message of 48 bytes, offset 40 with length 10 is refused: 48 - 40 = 8 bytes remain.
    if (offset > messageLength || messageLength - offset < length) {
        return false;
    }
    buffer.assign(message + offset, static_cast<std::uint32_t>(length));
    return true;
}

// Writes one descriptor at position and its data at payloadOffset, then advances both for the next
// call. The caller must have sized out for all fields and kept lengths within 16 bits; encode does
// both.
void NtlmMessage::addSecurityBuffer(const SecBuffer& buffer, std::uint8_t* out,
                                    std::size_t& position, std::size_t& payloadOffset) {
    auto length = static_cast<std::uint16_t>(buffer.m_nLength);
    Put16(out + position, length);
    // The second length is the space allotted to the field, which here equals the space used.
    Put16(out + position + 2, length);
    Put32(out + position + 4, static_cast<std::uint32_t>(payloadOffset));
    position += 8;
    if (length != 0) {
        std::memcpy(out + payloadOffset, buffer.m_pData.get(), length);
    }
    payloadOffset += length;
}

// --- NtlmMessageType2 -----------------------------------------------------------

bool NtlmMessageType2::decodeMessageB64(const std::string& b64) {
    std::size_t length = 0;
    // The decoder hands over an allocated array, which the unique_ptr frees on each way out.
    std::unique_ptr<unsigned char[]> data(zor::base::b64_decode(b64, &length));
    if (!data) {
        return false;
    }
    return decodeMessage(data.get(), length);
}

// Layout by offset: signature 0, type 8, target name 12, flags 20, server challenge 24, reserved
// 32, target info 40. The two buffers are cleared first, so a reused object does not keep data
// from an earlier message.
bool NtlmMessageType2::decodeMessage(const std::uint8_t* data, std::size_t length) {
    m_TargetName.clear();
    m_TargetInfo.clear();
    // The server challenge ends at byte 32, so anything shorter lacks a required field. What
    // follows is optional.
    if (data == nullptr || length < 32 || std::memcmp(data, kSignature, 8) != 0 ||
        Get32(data + 8) != 2) {
        return false;
    }
    // A buffer that points outside the message makes the whole message unusable.
    if (!getSecurityBuffer(m_TargetName, data, length, 12)) {
        return false;
    }
    m_nNegotiateFlags = Get32(data + 20);
    std::memcpy(m_ServerChallenge, data + 24, 8);
    if (length > 32) {
        std::memset(m_Reserved, 0, sizeof m_Reserved);
        // A message may end inside the reserved field: 36 bytes give four copied bytes and four
        // zeros.
        std::memcpy(m_Reserved, data + 32, std::min<std::size_t>(8, length - 32));
    }
    // At 40 bytes or fewer there is no target info and the message is still accepted. From 41 to
    // 47 the descriptor is cut off, and the message is refused.
    if (length > 40 && !getSecurityBuffer(m_TargetInfo, data, length, 40)) {
        m_TargetName.clear();
        return false;
    }
    return true;
}

void NtlmMessageType2::getServerChallenge(std::uint8_t out[8]) const {
    std::memcpy(out, m_ServerChallenge, 8);
}

// --- NtlmMessageType3 -----------------------------------------------------------

void NtlmMessageType3::setLmResponse(const void* data, std::uint32_t length) {
    // A zero length leaves the present value alone, where assign would clear it.
    if (length != 0) {
        m_LmChallengeResponse.assign(data, length);
    }
}

void NtlmMessageType3::setSessionKey(const void* data, std::uint32_t length) {
    if (length != 0) {
        m_EncryptedRandomSessionKey.assign(data, length);
    }
}

void NtlmMessageType3::setUsername(const std::string& name) {
    // As with the setters above, empty input changes nothing; a name never set is encoded as a
    // field of length 0.
    if (name.empty()) {
        return;
    }
    std::vector<std::uint8_t> units = Utf16Le(name);
    m_UserName.assign(units.data(), static_cast<std::uint32_t>(units.size()));
}

void NtlmMessageType3::setWorkstationName(const std::string& name) {
    if (name.empty()) {
        return;
    }
    std::vector<std::uint8_t> units = Utf16Le(name);
    m_Workstation.assign(units.data(), static_cast<std::uint32_t>(units.size()));
}

// Sizes the output in a first pass and fills it in a second, so addSecurityBuffer never has to
// grow it. On failure out is left empty.
bool NtlmMessageType3::encode(std::vector<std::uint8_t>& out) const {
    // The array's order is the wire order: the descriptors land at offsets 12, 20, 28, 36, 44 and
    // 52.
    const SecBuffer* fields[] = {&m_LmChallengeResponse, &m_NtChallengeResponse,
                                 &m_DomainName,          &m_UserName,
                                 &m_Workstation,         &m_EncryptedRandomSessionKey};
    std::size_t total = kAuthenticateHeader;
    for (const SecBuffer* f : fields) {
        // A descriptor has 16 bits for the length; a larger field would be cut by the cast in
        // addSecurityBuffer.
        if (f->m_nLength > 0xFFFF) {
            out.clear();
            return false;
        }
        total += f->m_nLength;
    }
    out.assign(total, 0);
    std::memcpy(out.data(), kSignature, 8);
    Put32(out.data() + 8, 3);
    std::size_t position = 12;
    // Data follows in the same order as the descriptors: an LM response of 24 bytes occupies 64 to
    // 87, and the NT response starts at 88.
    std::size_t payload = kAuthenticateHeader;
    for (const SecBuffer* f : fields) {
        addSecurityBuffer(*f, out.data(), position, payload);
    }
    // The flags sit right behind the descriptors, at 12 + 6 * 8 = 60.
    Put32(out.data() + 60, m_nNegotiateFlags);
    return true;
}

bool NtlmMessageType3::printMessageB64(std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (!encode(bytes)) {
        out.clear();
        return false;
    }
    out = zor::base::b64_encode(bytes.data(), bytes.size());
    return true;
}

// --- NtlmAuth -------------------------------------------------------------------

void NtlmAuth::Blob::append(const void* data, std::size_t length) {
    // m_nLength never passes kCapacity, so the subtraction cannot wrap. A piece that does not fit
    // is left out whole.
    if (length > kCapacity - m_nLength) {
        return;
    }
    if (length != 0) {
        std::memcpy(m_Data + m_nLength, data, length);
    }
    m_nLength += length;
}

NtlmAuth::NtlmAuth(const std::string& domain, const std::string& user, const std::string& password)
    : m_Log(zor::log::Category::GetInstance("net.ntlm")),
      m_sUserName(user),
      m_sDomain(domain),
      m_pBlob(std::make_unique<Blob>()) {
    // The order matters: the second hash is keyed with the first. The password itself is not
    // stored in the object.
    updateNtlmHash(password);
    updateNtlmV2Hash(user, domain);
}

NtlmAuth::~NtlmAuth() {
    // Key material does not outlive the association.
    using zor::base::SecureWipe;
    SecureWipe(m_NtHash);
    SecureWipe(m_NtlmV2Hash);
    SecureWipe(m_ExportedSessionKey);
    SecureWipe(m_SessionBaseKey);
    SecureWipe(m_ClientSigningKey);
    SecureWipe(m_ClientSealingKey);
    SecureWipe(m_ServerSigningKey);
    SecureWipe(m_ServerSealingKey);
    SecureWipe(m_FixedSessionKey);
}

void NtlmAuth::updateNtlmHash(const std::string& password) {
    if (password.empty()) {
        m_Log.Debug("%s: Password is not provided.", "updateNtlmHash");
    }
    std::vector<std::uint8_t> units = Utf16Le(password);
    // The NT hash is MD4 over the UTF-16LE password. An empty password is logged but hashed all
    // the same.
    zor::sip::auth::Md4(units.data(), units.size(), m_NtHash);
    zor::base::SecureWipe(units);
}

void NtlmAuth::updateNtlmV2Hash(const std::string& user, const std::string& domain) {
    // Clears the old hash before the checks, so that an early return does not leave one that
    // belongs to another user.
    zor::base::SecureWipe(m_NtlmV2Hash);
    if (user.empty()) {
        m_Log.Debug("%s: Username is not provided.", "updateNtlmV2Hash");
        return;
    }
    if (domain.empty()) {
        m_Log.Debug("%s: Domain is not provided.", "updateNtlmV2Hash");
        return;
    }
    // Only the user part is upper-cased; the domain keeps its case. User anna in domain Corp gives
    // ANNACorp as the hashed text.
    std::vector<std::uint8_t> units = Utf16Le(zor::base::ascii::ToUpper(user) + domain);
    zor::sip::auth::HmacMd5(m_NtHash, 16, units.data(), units.size(), m_NtlmV2Hash);
}

// Replaces the random and clock values used by getResponse, so this has to be called before it to
// make the result repeatable.
void NtlmAuth::SetFixedValuesForTest(const std::uint8_t clientChallenge[8], std::uint64_t fileTime,
                                     const std::uint8_t exportedSessionKey[16]) {
    m_bFixedForTest = true;
    std::memcpy(m_FixedClientChallenge, clientChallenge, 8);
    m_nFixedTime = fileTime;
    std::memcpy(m_FixedSessionKey, exportedSessionKey, 16);
}

// Lets verifySignature accept what makeSignature produced. Call it after getResponse, which
// derives the server keys again and would undo it.
void NtlmAuth::UseClientKeysAsServerKeysForTest() {
    std::memcpy(m_ServerSigningKey, m_ClientSigningKey, 16);
    std::memcpy(m_ServerSealingKey, m_ClientSealingKey, 16);
}

// Turns the server's base64 challenge into the base64 reply and, on the way, sets up all session
// keys. A challenge that cannot be decoded returns an empty string and leaves the object's keys as
// they were.
std::string NtlmAuth::getResponse(const std::string& challengeB64) {
    NtlmMessageType2 challenge;
    if (!challenge.decodeMessageB64(challengeB64)) {
        return {};
    }
    challenge.getServerChallenge(m_ServerChallenge);
    const auto* info = challenge.m_TargetInfo.m_pData.get();
    m_TargetInfo.assign(info, info + challenge.m_TargetInfo.m_nLength);
    // The target name is already in wire form and is copied as bytes. If the server named none,
    // the configured domain is encoded in its place.
    if (challenge.m_TargetName.m_nLength != 0) {
        const auto* name = challenge.m_TargetName.m_pData.get();
        m_TargetName.assign(name, name + challenge.m_TargetName.m_nLength);
    } else {
        m_TargetName = Utf16Le(m_sDomain);
    }

    // This order is required: the response yields the proof string, the proof the base key, and
    // the base key encrypts the random session key, from which the last four calls derive their
    // keys.
    computeNtlmV2Response();
    computeSessionBaseKey();
    generateRandomSessionKey();
    computeEncryptedSessionKey();
    computeClientSigningKey();
    computeClientSealingKey();
    computeServerSigningKey();
    computeServerSealingKey();

    // The LM response is sent as 24 zero bytes, so the field is present but no LM hash is exposed.
    static const std::uint8_t lmResponse[24] = {};
    NtlmMessageType3 message;
    message.m_nNegotiateFlags = kNegotiateFlags;
    message.setLmResponse(lmResponse, sizeof lmResponse);
    message.setNtlmResponse(NtlmMessage::SecBuffer(
        m_NtResponse.data(), static_cast<std::uint32_t>(m_NtResponse.size())));
    message.setTargetName(NtlmMessage::SecBuffer(m_TargetName.data(),
                                                 static_cast<std::uint32_t>(m_TargetName.size())));
    message.setUsername(m_sUserName);
    // The server gets the session key in encrypted form and recovers it with the base key it can
    // compute itself.
    message.setSessionKey(m_EncryptedRandomSessionKey, 16);
    std::string out;
    message.printMessageB64(out);
    return out;
}

void NtlmAuth::computeNtlmV2Response() {
    // The client challenge must exist before the blob is built, because createBlob copies it in.
    generateClientChallenge();
    createBlob();
    std::vector<std::uint8_t> input(m_ServerChallenge, m_ServerChallenge + 8);
    input.insert(input.end(), m_pBlob->data(), m_pBlob->data() + m_pBlob->size());
    // The proof covers server challenge and blob, and the blob is sent in clear behind the 16
    // proof bytes, so the server can repeat the calculation.
    zor::sip::auth::HmacMd5(m_NtlmV2Hash, 16, input.data(), input.size(), m_NtProofStr);
    m_NtResponse.assign(m_NtProofStr, m_NtProofStr + 16);
    m_NtResponse.insert(m_NtResponse.end(), m_pBlob->data(), m_pBlob->data() + m_pBlob->size());
}

void NtlmAuth::generateClientChallenge() {
    if (m_bFixedForTest) {
        std::memcpy(m_ClientChallenge, m_FixedClientChallenge, 8);
        return;
    }
    zor::base::Random::strong(m_ClientChallenge, 8);
}

// Builds the client's part of the proof: 2 version bytes, 6 zeros, 8 of time, 8 of client
// challenge, 4 zeros, the target info and 4 zeros, which is 32 bytes plus the info.
void NtlmAuth::createBlob() {
    static const std::uint8_t version[2] = {1, 1};
    static const std::uint8_t zeros[6] = {};
    m_pBlob->clear();
    m_pBlob->append(version, 2);
    m_pBlob->append(zeros, 6);

    // The timestamp pair (MsvAvTimestamp, 7) of the target info, when there is
    // one whose header and value lie inside it.
    std::uint8_t timestamp[8] = {};
    bool found = false;
    std::size_t pos = 0;
    const std::size_t size = m_TargetInfo.size();
    // Walks pairs of a 2-byte id, a 2-byte length and a value. The length test below keeps pos at
    // or under size, so size - pos cannot wrap.
    while (size - pos >= 4) {
        std::uint16_t id = Get16(m_TargetInfo.data() + pos);
        std::size_t len = Get16(m_TargetInfo.data() + pos + 2);
        // A pair that claims more than is left ends the search, and the time then comes from the
        // clock.
        if (len > size - pos - 4) {
            break;
        }
        if (id == 7 && len >= 8) {
            // The server's own time is copied unchanged, as it already has the byte order the blob
            // needs.
            std::memcpy(timestamp, m_TargetInfo.data() + pos + 4, 8);
            found = true;
            break;
        }
        // Steps over header and value: a pair with length 8 at position 0 puts the next one at 12.
        pos += len + 4;
    }
    if (!found) {
        std::uint64_t fileTime = m_nFixedTime;
        if (!m_bFixedForTest) {
            // NTP seconds count from 1900 and are scaled to 100-nanosecond units in 64 bits. For
            // the start of 1970, 2208988800 seconds give 22089888000000000, and with the offset
            // 116444736000000000.
            fileTime =
                static_cast<std::uint64_t>(zor::base::NtpTime::SystemNow().seconds) * 10000000ull +
                kFileTimeOf1900;
        }
        for (int i = 0; i < 8; ++i) {
            timestamp[i] = static_cast<std::uint8_t>(fileTime >> (8 * i));
        }
    }
    m_pBlob->append(timestamp, 8);
    m_pBlob->append(m_ClientChallenge, 8);
    m_pBlob->append(zeros, 4);
    m_pBlob->append(m_TargetInfo.data(), m_TargetInfo.size());
    m_pBlob->append(zeros, 4);
}

void NtlmAuth::computeSessionBaseKey() {
    // Keyed like the proof but computed over it, so this key can be derived on both sides without
    // being sent.
    zor::sip::auth::HmacMd5(m_NtlmV2Hash, 16, m_NtProofStr, 16, m_SessionBaseKey);
}

void NtlmAuth::generateRandomSessionKey() {
    if (m_bFixedForTest) {
        std::memcpy(m_ExportedSessionKey, m_FixedSessionKey, 16);
        return;
    }
    zor::base::Random::strong(m_ExportedSessionKey, 16);
}

void NtlmAuth::computeEncryptedSessionKey() {
    // RC4 is its own inverse, so the server decrypts with the same operation and key.
    zor::sip::auth::Rc4(m_SessionBaseKey, 16, m_ExportedSessionKey, 16,
                        m_EncryptedRandomSessionKey);
}

// Hashes session key and constant together. Different constants give unrelated keys for the two
// directions and for signing and sealing.
void NtlmAuth::deriveKey(std::uint8_t out[16], const char* constant) const {
    // 16 key bytes and 59 of the constant, 75 in all. Changing the length of a constant means
    // changing both places here.
    std::uint8_t input[16 + 59];
    std::memcpy(input, m_ExportedSessionKey, 16);
    std::memcpy(input + 16, constant, 59);  // with its terminating zero
    zor::sip::auth::Md5(input, sizeof input, out);
}

void NtlmAuth::computeClientSigningKey() {
    deriveKey(m_ClientSigningKey, kClientSigning);
}
void NtlmAuth::computeClientSealingKey() {
    deriveKey(m_ClientSealingKey, kClientSealing);
}
void NtlmAuth::computeServerSigningKey() {
    deriveKey(m_ServerSigningKey, kServerSigning);
}
void NtlmAuth::computeServerSealingKey() {
    deriveKey(m_ServerSealingKey, kServerSealing);
}

// Computes the 8 checksum bytes for one message: an HMAC over sequence number and text, cut to 8
// bytes and encrypted. Signing and checking call it with different key pairs.
void NtlmAuth::computeChecksum(std::uint8_t out[8], const std::uint8_t signingKey[16],
                               const std::uint8_t sealingKey[16], const std::string& message,
                               std::uint32_t seqNum) const {
    std::uint8_t seq[4];
    Put32(seq, seqNum);
    // Connectionless: the sealing key is derived anew for every message.
    std::uint8_t keyInput[20];
    std::memcpy(keyInput, sealingKey, 16);
    std::memcpy(keyInput + 16, seq, 4);
    std::uint8_t rc4Key[16];
    zor::sip::auth::Md5(keyInput, sizeof keyInput, rc4Key);

    // The explicit length matters because the sequence bytes contain zeros: 100 is 64 00 00 00.
    // They go in front of the text, so the number is covered by the HMAC as well.
    std::string input(reinterpret_cast<const char*>(seq), 4);
    input += message;
    std::uint8_t mac[16];
    zor::sip::auth::HmacMd5(signingKey, 16, input.data(), input.size(), mac);
    zor::sip::auth::Rc4(rc4Key, 16, mac, 8, out);
}

// Packs version 1, the checksum and the sequence number into 4 + 8 + 4 = 16 bytes. As hex that is
// 32 digits, beginning with 01000000 and, for number 100, ending in 64000000.
std::string NtlmAuth::makeSignature(const std::string& message, std::uint32_t seqNum) const {
    std::uint8_t signature[16];
    Put32(signature, 1);
    computeChecksum(signature + 4, m_ClientSigningKey, m_ClientSealingKey, message, seqNum);
    Put32(signature + 12, seqNum);
    return toB16(signature, sizeof signature);
}

// Takes the signature apart, checks the plain fields first, and then recomputes the checksum with
// the server's keys, since the text was signed by the other side.
bool NtlmAuth::verifySignature(const std::string& signatureHex, const std::string& message,
                               std::uint32_t seqNum) const {
    static const char* const op = "verifySignature";
    if (signatureHex.empty()) {
        m_Log.Debug("%s: Signature is empty.", op);
        return false;
    }
    if (message.empty()) {
        m_Log.Debug("%s: Message is empty.", op);
        return false;
    }
    // The loop below reads up to index 31, so the length has to be settled before it.
    if (signatureHex.size() != 32) {
        m_Log.Debug("%s: Invalid signature size.", op);
        return false;
    }
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        // Either letter case is understood, although toB16 writes upper case.
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return 0;
    };
    std::uint8_t signature[16];
    for (int i = 0; i < 16; ++i) {
        signature[i] = static_cast<std::uint8_t>((digit(signatureHex[2 * i]) << 4) |
                                                 digit(signatureHex[2 * i + 1]));
    }
    if (Get32(signature) != 1) {
        m_Log.Debug("%s: Invalid NTLMSSP_MESSAGE_SIGNATURE.Version.", op);
        return false;
    }
    // The number is compared with the one the caller expects, not taken from the signature.
    if (Get32(signature + 12) != seqNum) {
        m_Log.Debug("%s: Invalid NTLMSSP_MESSAGE_SIGNATURE.SeqNum.", op);
        return false;
    }
    std::uint8_t checksum[8];
    computeChecksum(checksum, m_ServerSigningKey, m_ServerSealingKey, message, seqNum);
    if (std::memcmp(checksum, signature + 4, 8) == 0) {
        return true;
    }
    m_Log.Debug("%s: Invalid NTLMSSP_MESSAGE_SIGNATURE.Checksum.", op);
    return false;
}

std::string NtlmAuth::toB16(const void* data, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0x1F is written as 1F.
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}
