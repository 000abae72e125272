#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::base {

// A protection algorithm. Lives for one protect/unprotect call: created,
// initialised with a key, used once, destroyed. Every operation returns a
// ZvCryptStatus (zor/base/ZvCrypt.h); none throws or logs.
class ZvCryptProvider {
public:
    virtual ~ZvCryptProvider();

    // Keeps a copy of the key.
    virtual int Initialize(const unsigned char* key, int keyLength) = 0;
    // Protects a text into printable text, and back.
    virtual int Encrypt(const std::string& input, std::string& output) = 0;
    virtual int Decrypt(const std::string& input, std::string& output) = 0;
    // Forgets the key.
    virtual void Cleanup() = 0;
    // The raw steps on bytes. *outputLength: capacity in, bytes written out;
    // on status 2 it receives the size needed.
    virtual int Encrypt(const unsigned char* input, std::uint32_t inputLength,
                        unsigned char* output, std::uint32_t* outputLength) = 0;
    virtual int Decrypt(const unsigned char* input, std::uint32_t inputLength,
                        unsigned char* output, std::uint32_t* outputLength) = 0;

    // The provider of an algorithm number (1 and 6: AesGcmProvider), or null.
    static std::unique_ptr<ZvCryptProvider> Create(std::int32_t algorithm);
};

// Text protection on top of the raw steps: the text and its NUL are
// transformed, and the bytes are carried as Base64.
class Base64EncodingWrapper : public ZvCryptProvider {
public:
    explicit Base64EncodingWrapper(std::string name);
    ~Base64EncodingWrapper() override;

    using ZvCryptProvider::Decrypt;
    using ZvCryptProvider::Encrypt;
    int Encrypt(const std::string& input, std::string& output) override;
    // The output is the whole transformed block: the text, its NUL and any
    // zero padding.
    int Decrypt(const std::string& input, std::string& output) override;

    const std::string& GetName() const { return m_name; }

protected:
    // Runs a raw step into the work buffer, growing it to the size the step
    // asks for. On success *length holds the bytes written.
    int Transform(bool encrypt, const unsigned char* input, std::uint32_t inputLength,
                  std::uint32_t* length);
    const std::vector<unsigned char>& Work() const { return m_work; }

private:
    std::string m_name;
    std::vector<unsigned char> m_work;  // holds secrets; wiped when released
};

// The older scrambled form: the text, its NUL and zero padding to a multiple
// of BLOCKSIZE, XOR-ed with the key stream key[1], key[2], ..., key[0],
// key[1], ... Not authenticated; kept to read values stored before
// AesGcmProvider. The raw Encrypt and Decrypt are the same operation.
class DummyProvider : public Base64EncodingWrapper {
public:
    static constexpr std::uint32_t BLOCKSIZE = 8;

    DummyProvider();
    ~DummyProvider() override;

    using Base64EncodingWrapper::Decrypt;
    using Base64EncodingWrapper::Encrypt;
    int Initialize(const unsigned char* key, int keyLength) override;
    void Cleanup() override;
    int Encrypt(const unsigned char* input, std::uint32_t inputLength, unsigned char* output,
                std::uint32_t* outputLength) override;
    int Decrypt(const unsigned char* input, std::uint32_t inputLength, unsigned char* output,
                std::uint32_t* outputLength) override;

private:
    std::vector<unsigned char> m_key;
};

// Authenticated protection: "zv1:" + Base64(12-byte random nonce | AES-256-GCM
// ciphertext | 16-byte tag). The plaintext is the text, its NUL and zero
// padding to a multiple of BLOCKSIZE, so only the padded length shows. The
// key must be exactly KEY_LENGTH bytes; "zv1:" is bound as associated data.
class AesGcmProvider : public Base64EncodingWrapper {
public:
    static constexpr std::uint32_t BLOCKSIZE = 8;
    static constexpr int KEY_LENGTH = 32;
    static constexpr std::uint32_t NONCE_LENGTH = 12;
    static constexpr std::uint32_t TAG_LENGTH = 16;
    static constexpr const char* PREFIX = "zv1:";

    AesGcmProvider();
    ~AesGcmProvider() override;

    int Initialize(const unsigned char* key, int keyLength) override;
    void Cleanup() override;
    int Encrypt(const std::string& input, std::string& output) override;
    // Status 5 for anything that is not a value sealed with this key.
    int Decrypt(const std::string& input, std::string& output) override;
    int Encrypt(const unsigned char* input, std::uint32_t inputLength, unsigned char* output,
                std::uint32_t* outputLength) override;
    int Decrypt(const unsigned char* input, std::uint32_t inputLength, unsigned char* output,
                std::uint32_t* outputLength) override;

private:
    unsigned char m_key[KEY_LENGTH] = {};
    bool m_hasKey = false;
};

}  // namespace zor::base
