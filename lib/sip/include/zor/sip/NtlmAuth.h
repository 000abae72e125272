#pragma once

// Client side of NTLMv2 (MS-NLMP) as SIP's NTLM authentication (MS-SIPAE)
// uses it: no negotiate message, connectionless signing with extended session
// security and key exchange, 128-bit keys. The challenge message is decoded
// only, the authenticate message encoded only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::log {
class Category;
}

class NtlmMessage {
public:
    // Bytes that one security-buffer field (length, maximum length, offset)
    // points at.
    struct SecBuffer {
        SecBuffer() = default;
        SecBuffer(const void* data, std::uint32_t length) { assign(data, length); }
        void assign(const void* data, std::uint32_t length);
        void clear() {
            m_pData.reset();
            m_nLength = 0;
        }

        std::unique_ptr<std::uint8_t[]> m_pData;
        std::uint32_t m_nLength = 0;

        SecBuffer(const SecBuffer& other) { assign(other.m_pData.get(), other.m_nLength); }
        SecBuffer& operator=(const SecBuffer& other) {
            if (this != &other) {
                assign(other.m_pData.get(), other.m_nLength);
            }
            return *this;
        }
    };

    NtlmMessage() = default;
    virtual ~NtlmMessage() = default;

    virtual bool decodeMessageB64(const std::string& b64);
    virtual bool printMessageB64(std::string& out);

    // Copies what the field triple at `fields` describes; false (and the
    // buffer left empty) when the triple or its data lies outside the message.
    static bool getSecurityBuffer(SecBuffer& buffer, const std::uint8_t* message,
                                  std::size_t messageLength, std::size_t fields);
    // Writes the triple (length, length, payloadOffset) at out+position and the
    // data at out+payloadOffset; advances both. The caller sized `out`.
    static void addSecurityBuffer(const SecBuffer& buffer, std::uint8_t* out, std::size_t& position,
                                  std::size_t& payloadOffset);

    std::uint32_t m_nNegotiateFlags = 0;
};

// The server's challenge message.
class NtlmMessageType2 : public NtlmMessage {
public:
    bool decodeMessageB64(const std::string& b64) override;
    // The same on raw bytes.
    bool decodeMessage(const std::uint8_t* data, std::size_t length);
    void getServerChallenge(std::uint8_t out[8]) const;

    SecBuffer m_TargetName;
    SecBuffer m_TargetInfo;
    std::uint8_t m_ServerChallenge[8] = {};
    std::uint8_t m_Reserved[8] = {};
};

// The client's authenticate message.
class NtlmMessageType3 : public NtlmMessage {
public:
    NtlmMessageType3() { m_nNegotiateFlags = 0x60988255u; }

    void setLmResponse(const void* data, std::uint32_t length);
    void setSessionKey(const void* data, std::uint32_t length);
    void setNtlmResponse(const SecBuffer& buffer) { m_NtChallengeResponse = buffer; }
    void setTargetName(const SecBuffer& buffer) { m_DomainName = buffer; }
    void setUsername(const std::string& name);
    void setWorkstationName(const std::string& name);
    // The encoded message in base64. False only when a field is longer than
    // its 16-bit length can say (then `out` is left empty).
    bool printMessageB64(std::string& out) override;
    // The encoded bytes, sized from the fields.
    bool encode(std::vector<std::uint8_t>& out) const;

    SecBuffer m_LmChallengeResponse;
    SecBuffer m_NtChallengeResponse;
    SecBuffer m_DomainName;
    SecBuffer m_UserName;
    SecBuffer m_Workstation;
    SecBuffer m_EncryptedRandomSessionKey;
};

class NtlmAuth {
public:
    static constexpr std::uint32_t kNegotiateFlags = 0x60988255u;

    // The NTLMv2 client challenge structure, capped at 1,024 bytes.
    class Blob {
    public:
        static constexpr std::size_t kCapacity = 1024;
        void append(const void* data, std::size_t length);
        const std::uint8_t* data() const { return m_Data; }
        std::size_t size() const { return m_nLength; }
        void clear() { m_nLength = 0; }

    private:
        std::uint8_t m_Data[kCapacity] = {};
        std::size_t m_nLength = 0;
    };

    NtlmAuth(const std::string& domain, const std::string& user, const std::string& password);
    ~NtlmAuth();
    NtlmAuth(const NtlmAuth&) = delete;
    NtlmAuth& operator=(const NtlmAuth&) = delete;

    void updateNtlmHash(const std::string& password);
    void updateNtlmV2Hash(const std::string& user, const std::string& domain);

    // The authenticate message (base64) for the challenge message (base64);
    // empty when the challenge cannot be decoded.
    std::string getResponse(const std::string& challengeB64);

    void computeNtlmV2Response();
    void generateClientChallenge();
    void createBlob();
    void computeSessionBaseKey();
    void generateRandomSessionKey();
    void computeEncryptedSessionKey();
    void computeClientSigningKey();
    void computeClientSealingKey();
    void computeServerSigningKey();
    void computeServerSealingKey();

    // 16-byte MAC as 32 upper-case hex digits.
    std::string makeSignature(const std::string& message, std::uint32_t seqNum) const;
    bool verifySignature(const std::string& signatureHex, const std::string& message,
                         std::uint32_t seqNum) const;

    static std::string toB16(const void* data, std::size_t length);

    // Test injection: fixed client challenge, blob time (when the target info
    // has no timestamp) and exported session key instead of fresh ones.
    void SetFixedValuesForTest(const std::uint8_t clientChallenge[8], std::uint64_t fileTime,
                               const std::uint8_t exportedSessionKey[16]);

    // Key material, as raw bytes (tests and the association's own checks).
    std::string GetNtHash() const { return Bytes(m_NtHash, 16); }
    std::string GetNtlmV2Hash() const { return Bytes(m_NtlmV2Hash, 16); }
    std::string GetNtProofStr() const { return Bytes(m_NtProofStr, 16); }
    std::string GetSessionBaseKey() const { return Bytes(m_SessionBaseKey, 16); }
    std::string GetExportedSessionKey() const { return Bytes(m_ExportedSessionKey, 16); }
    std::string GetEncryptedRandomSessionKey() const {
        return Bytes(m_EncryptedRandomSessionKey, 16);
    }
    std::string GetClientSigningKey() const { return Bytes(m_ClientSigningKey, 16); }
    std::string GetClientSealingKey() const { return Bytes(m_ClientSealingKey, 16); }
    const Blob& GetBlob() const { return *m_pBlob; }
    const std::vector<std::uint8_t>& GetNtResponse() const { return m_NtResponse; }
    // Tests make the server keys equal to the client keys to check a round trip.
    void UseClientKeysAsServerKeysForTest();

private:
    static std::string Bytes(const std::uint8_t* p, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    void deriveKey(std::uint8_t out[16], const char* constant) const;
    void computeChecksum(std::uint8_t out[8], const std::uint8_t signingKey[16],
                         const std::uint8_t sealingKey[16], const std::string& message,
                         std::uint32_t seqNum) const;

    zor::log::Category& m_Log;
    std::string m_sUserName;
    std::string m_sDomain;
    std::vector<std::uint8_t> m_TargetName;
    std::vector<std::uint8_t> m_TargetInfo;
    std::vector<std::uint8_t> m_NtResponse;
    std::uint8_t m_ServerChallenge[8] = {};
    std::uint8_t m_ClientChallenge[8] = {};
    std::uint8_t m_NtHash[16] = {};
    std::uint8_t m_NtlmV2Hash[16] = {};
    std::uint8_t m_SessionBaseKey[16] = {};
    std::uint8_t m_ExportedSessionKey[16] = {};
    std::uint8_t m_EncryptedRandomSessionKey[16] = {};
    std::uint8_t m_ClientSigningKey[16] = {};
    std::uint8_t m_ClientSealingKey[16] = {};
    std::uint8_t m_ServerSigningKey[16] = {};
    std::uint8_t m_ServerSealingKey[16] = {};
    std::uint8_t m_NtProofStr[16] = {};
    std::unique_ptr<Blob> m_pBlob;

    bool m_bFixedForTest = false;
    std::uint64_t m_nFixedTime = 0;
    std::uint8_t m_FixedClientChallenge[8] = {};
    std::uint8_t m_FixedSessionKey[16] = {};
};
