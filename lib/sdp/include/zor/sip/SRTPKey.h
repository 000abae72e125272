#pragma once

#include <string>

namespace zor::sip {

// An SRTP master key followed by its master salt, kept as Base64 text (the
// inline key of an a=crypto line, RFC 4568 section 6.1).
class SRTPKey {
public:
    // Which half of RFC 5764 keying material a key is cut from.
    enum Rfc5764KeyType : int { CLIENT_WRITE_KEY = 0, SERVER_WRITE_KEY = 1 };

    // Key and salt sizes of the AES counter-mode suites.
    static constexpr int kDefaultKeyLength = 30;

    // A random key of 30 bytes.
    SRTPKey();
    // The text unchanged (not checked); the empty text gives a random key.
    explicit SRTPKey(const std::string& base64);
    explicit SRTPKey(std::string&& base64);
    SRTPKey(const SRTPKey&) = default;
    SRTPKey& operator=(const SRTPKey&) = default;
    // The key text is wiped when the key goes.
    ~SRTPKey();

    // Replaces the key with `length` bytes from the strong random source;
    // a length of 0 or less changes nothing. False when no buffer could be
    // had.
    bool generateRandomKey(int length);

    const std::string& getKeyInBase64() const { return m_sKey; }
    std::string getKey() const { return m_sKey; }
    // The decoded bytes, owned by the caller (delete[]); null with length 0
    // when the text is no whole Base64 text.
    unsigned char* getKey(unsigned long& length) const;

    // Key and salt of one direction out of the 60 bytes RFC 5764 section 4.2
    // exports (client key, server key, client salt, server salt). False,
    // key unchanged, for an unknown kind or material too short.
    bool assignRfc5764KeyingMaterial(const unsigned char* material, unsigned long length,
                                     Rfc5764KeyType which);

private:
    std::string m_sKey;
};

}  // namespace zor::sip
