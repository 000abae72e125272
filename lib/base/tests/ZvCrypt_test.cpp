/*
 * Drives ZvEncryptString and ZvDecryptString through small wrappers that hand back the status, the
 * reported size and the whole output buffer. Expected results come from separate helpers:
 * OpenIndependently opens sealed values with OpenSSL, and LegacyProtect and Padded rebuild the
 * older format, so an error shared by both directions of the code under test still shows. The key
 * file and the legacy key are settings shared by the whole process, so the fixture sets them
 * before each test and clears them afterwards. The last tests cover key storage in a Secret
 * Service and the providers called directly.
 */
#include "zor/base/ZvCrypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MockLogind.h"
#include "TestFiles.h"
#include "zor/base/Base64.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/ZvCryptProvider.h"
#include "zor/platform/ProtectedStore.h"

namespace zor::base {
namespace {

using zor::test::ListNames;
using zor::test::RandomBytes;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::TempDir;
using zor::test::ToolResult;

// Fills the whole output buffer before a call, so that a write of any other byte shows up in
// Untouched().
constexpr char kFill = '\x5a';
constexpr std::size_t kPrefixLength = 4;  // "zv1:"

struct Call {
    int status = -1;
    // Goes in as the buffer's capacity and comes back as the size written or, when the buffer is
    // too small, the size needed.
    std::int32_t size = 0;
    std::int32_t algorithm = 0;
    // Holds no zero byte until a call succeeds, so Text() and Block() may be used only after a
    // successful call.
    std::vector<char> buffer;

    // The text up to the first zero byte.
    std::string Text() const { return std::string(buffer.data()); }
    // Exactly `size` bytes (the block and its terminating zero).
    std::string Block() const { return std::string(buffer.data(), static_cast<std::size_t>(size)); }
    // Looks at the full capacity, not just the first size bytes, so a partial write before a
    // failure is noticed too.
    bool Untouched() const {
        for (char c : buffer) {
            if (c != kFill) {
                return false;
            }
        }
        return true;
    }
};

// A null key selects the key file, while an empty string is an explicit key that happens to be
// empty; the two give different status codes. The algorithm is passed by address, so the returned
// Call holds the number the function reported.
Call Encrypt(const std::string& text, const char* key, std::int32_t algorithm = 1,
             std::int32_t capacity = 256) {
    Call c;
    c.algorithm = algorithm;
    c.size = capacity;
    c.buffer.assign(static_cast<std::size_t>(capacity), kFill);
    c.status = ZvEncryptString(text.c_str(), key, &c.algorithm, c.buffer.data(), &c.size);
    return c;
}

// Here the algorithm goes in by value, so the returned Call just repeats the number asked for.
Call Decrypt(const std::string& value, const char* key, std::int32_t algorithm = 1,
             std::int32_t capacity = 256) {
    Call c;
    c.algorithm = algorithm;
    c.size = capacity;
    c.buffer.assign(static_cast<std::size_t>(capacity), kFill);
    c.status = ZvDecryptString(value.c_str(), key, algorithm, c.buffer.data(), &c.size);
    return c;
}

// Follows the documented caller pattern: 256 bytes, then the size reported.
Call WithRetry(const std::string& in, const char* key, bool encrypt, int* rounds = nullptr) {
    std::int32_t capacity = 256;
    for (int round = 1;; ++round) {
        Call c = encrypt ? Encrypt(in, key, 1, capacity) : Decrypt(in, key, 1, capacity);
        // The round limit ends the loop even if the reported size never suffices: the fourth
        // result is returned whatever its status.
        if (c.status != ZV_CRYPT_BUFFER_TOO_SMALL || round > 3) {
            if (rounds != nullptr) {
                *rounds = round;
            }
            return c;
        }
        // The failed call has left the needed size here. Sealing 300 characters reports 449 in
        // round 1 and succeeds with that capacity in round 2.
        capacity = c.size;
    }
}

// The terminating NUL counts towards the multiple of 8: "" and "1234567" both give 8 bytes, while
// "12345678" needs a ninth byte and so gives 16.
std::string Padded(const std::string& text) {
    std::string block = text;
    block.push_back('\0');
    while (block.size() % 8 != 0) {
        block.push_back('\0');
    }
    return block;
}

std::string Unbase64(const std::string& text) {
    std::size_t length = 0;
    std::unique_ptr<unsigned char[]> bytes(b64_decode(text, &length));
    // A non-fatal check, because the fatal ASSERT macros need a function returning void. Bad input
    // is recorded as a failure and gives an empty string.
    EXPECT_NE(bytes, nullptr) << text;
    return bytes ? std::string(bytes.get(), bytes.get() + length) : std::string();
}

// Opens a sealed value with OpenSSL directly: the layout is nonce(12) |
// ciphertext | tag(16) under AES-256-GCM with "zv1:" as associated data.
std::optional<std::string> OpenIndependently(const std::string& value, const std::string& key) {
    if (value.compare(0, kPrefixLength, "zv1:") != 0 || key.size() != 32) {
        return std::nullopt;
    }
    const std::string raw = Unbase64(value.substr(kPrefixLength));
    // Nonce and tag alone take 12 + 16 = 28 bytes; anything shorter would make cipherLength
    // negative.
    if (raw.size() < 28) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    const int cipherLength = static_cast<int>(raw.size() - 28);
    std::string plain(static_cast<std::size_t>(cipherLength), '\0');
    unsigned char tag[16];
    // Copied out because the tag is passed to OpenSSL through a pointer to non-const data.
    std::memcpy(tag, p + 12 + cipherLength, 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The order is fixed by GCM: key and nonce, then the associated data (null output), then the
    // ciphertext, and the tag before the final call. Only that final call verifies the tag, so
    // plain already holds unverified bytes by then and must not be returned unless ok is true.
    const bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), p) == 1 &&
        EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>("zv1:"), 4) ==
            1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, p + 12,
                          cipherLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    // Freed before the result is examined, so both outcomes release the context.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        return std::nullopt;
    }
    return plain;
}

// The older form, computed here from its definition: text, NUL, zero padding
// to 8, XOR with key[1], key[2], ..., key[0], ...; then Base64.
std::string LegacyProtect(const std::string& text, const std::string& key) {
    std::string block = Padded(text);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // With the key "ab" the stream runs 'b', 'a', 'b' and so on. The key must not be empty, as
        // its size is the divisor.
        block[i] = static_cast<char>(block[i] ^ key[(i + 1) % key.size()]);
    }
    return b64_encode(block.data(), block.size());
}

class ZvCryptTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_keyFile = m_dir.Path("protection.key");
        // Only the path is set here. The file does not exist until a test writes it or the first
        // encryption creates it.
        SetProtectionKeyFile(m_keyFile);
        SetLegacyProtectionKey("");
    }
    void TearDown() override {
        // Runs before m_dir is destroyed, so the shared setting does not keep pointing into a
        // removed directory.
        SetProtectionKeyFile("");
        SetLegacyProtectionKey("");
    }

    TempDir m_dir;
    std::string m_keyFile;
};

TEST_F(ZvCryptTest, RoundTripsWithKeyFileAndWithExplicitKey) {
    // The lengths 7 and 8 lie on either side of a padding boundary, and 300 characters overflow
    // the first 256-byte buffer in both directions.
    const std::string texts[] = {
        "", "abc", "1234567", "12345678", "p@ss w0rd", "\xc3\xa9t\xc3\xa9", std::string(300, 'x')};
    for (const char* key : {static_cast<const char*>(nullptr), "registrar secret"}) {
        for (const auto& text : texts) {
            const Call sealed = WithRetry(text, key, true);
            ASSERT_EQ(sealed.status, ZV_CRYPT_OK) << text.size();
            const std::string value = sealed.Text();
            // The reported size includes the terminating zero.
            EXPECT_EQ(sealed.size, static_cast<std::int32_t>(value.size() + 1));
            EXPECT_EQ(value.compare(0, kPrefixLength, "zv1:"), 0) << value;
            // Nonce, the padded text and the tag.
            EXPECT_EQ(Unbase64(value.substr(kPrefixLength)).size(), 12 + Padded(text).size() + 16);

            const Call opened = WithRetry(value, key, false);
            ASSERT_EQ(opened.status, ZV_CRYPT_OK);
            EXPECT_EQ(opened.Text(), text);
            // Decryption delivers the padded block plus one more zero, so "1234567" comes back as
            // 8 + 1 = 9 bytes.
            EXPECT_EQ(opened.Block(), Padded(text) + '\0');
        }
    }
}

TEST_F(ZvCryptTest, SealsWithFreshNonceEachTime) {
    const Call a = Encrypt("same", nullptr);
    const Call b = Encrypt("same", nullptr);
    ASSERT_EQ(a.status, ZV_CRYPT_OK);
    ASSERT_EQ(b.status, ZV_CRYPT_OK);
    // GCM loses its protection when a nonce repeats under one key, so equal texts must not give
    // equal values.
    EXPECT_NE(a.Text(), b.Text());
}

TEST_F(ZvCryptTest, KeyFileIsMadePrivateOnFirstUseAndReused) {
    struct stat st {};
    ASSERT_NE(stat(m_keyFile.c_str(), &st), 0) << "no key file before first use";
    // Has to come before the first valid encryption, which creates the file and would hide a
    // wrongly created one.
    EXPECT_EQ(Encrypt("t", nullptr, 5).status, ZV_CRYPT_NO_PROVIDER);
    EXPECT_NE(stat(m_keyFile.c_str(), &st), 0) << "an unknown algorithm makes no key file";

    const Call first = Encrypt("alpha", nullptr);
    ASSERT_EQ(first.status, ZV_CRYPT_OK);
    ASSERT_EQ(stat(m_keyFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask includes the set-id and sticky bits, so exactly owner read and write is accepted.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string key = ReadWholeFile(m_keyFile);
    ASSERT_EQ(key.size(), 32u);

    const Call second = Encrypt("beta", nullptr);
    ASSERT_EQ(second.status, ZV_CRYPT_OK);
    // A second key here would make the first value unreadable.
    EXPECT_EQ(ReadWholeFile(m_keyFile), key) << "the key file must not change";

    // Both values are sealed with the file's bytes as the AES key.
    EXPECT_EQ(OpenIndependently(first.Text(), key), Padded("alpha"));
    EXPECT_EQ(OpenIndependently(second.Text(), key), Padded("beta"));
    // No temporary files are left next to it.
    EXPECT_EQ(ListNames(m_dir.Path()).size(), 1u);
}

TEST_F(ZvCryptTest, UsesAnExistingKeyFile) {
    // A complete key put in place before first use must be taken as it is and not overwritten.
    const std::string key = RandomBytes(32, 99);
    m_dir.Write("protection.key", key);
    const Call sealed = Encrypt("gamma", nullptr);
    ASSERT_EQ(sealed.status, ZV_CRYPT_OK);
    EXPECT_EQ(OpenIndependently(sealed.Text(), key), Padded("gamma"));
    EXPECT_EQ(ReadWholeFile(m_keyFile), key);
}

TEST_F(ZvCryptTest, ExplicitKeyIsStretchedWithHkdfSha256) {
    // Derives the same key with the openssl tool. Salt and info are part of the stored format:
    // changing either in the library would make existing values unreadable under the same explicit
    // key.
    const ToolResult out = RunTool(
        "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt key:'registrar secret' "
        "-kdfopt salt:'zv1 secret settings' -kdfopt info:'AES-256-GCM key' HKDF");
    ASSERT_EQ(out.status, 0) << "openssl kdf failed";
    const std::string& hex = out.output;
    std::string key;
    // Collects pairs of adjacent hex digits and steps over separators. For "0A:1B" it takes 0A at
    // index 0, skips the colon at index 2 and takes 1B at index 3; the extra increment keeps a
    // digit from being used twice.
    for (std::size_t i = 0; i + 1 < hex.size(); ++i) {
        if (std::isxdigit(static_cast<unsigned char>(hex[i])) &&
            std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
            key.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            ++i;
        }
    }
    // Stops here if the tool's output was misread, before a wrong key could look like a fault in
    // the derivation.
    ASSERT_EQ(key.size(), 32u) << hex;

    const Call sealed = Encrypt("delta", "registrar secret");
    ASSERT_EQ(sealed.status, ZV_CRYPT_OK);
    EXPECT_EQ(OpenIndependently(sealed.Text(), key), Padded("delta"));
}

TEST_F(ZvCryptTest, WrongKeyFailsAuthenticationAndLeavesOutputUntouched) {
    const Call sealed = Encrypt("secret", "key one");
    ASSERT_EQ(sealed.status, ZV_CRYPT_OK);
    const std::string value = sealed.Text();

    // A trailing space or a different capital makes another key: explicit keys are neither trimmed
    // nor case-folded.
    for (const char* other : {"key two", "key one ", "Key one"}) {
        const Call opened = Decrypt(value, other);
        EXPECT_EQ(opened.status, ZV_CRYPT_AUTHENTICATION_FAILED) << other;
        EXPECT_EQ(opened.size, 256) << "size changes only on success or status 2";
        EXPECT_TRUE(opened.Untouched());
    }
    // Nor does the key file open a value sealed with an explicit key.
    ASSERT_EQ(Encrypt("x", nullptr).status, ZV_CRYPT_OK);
    // The encryption just above created the key file. Without one this call would report
    // ZV_CRYPT_NO_KEY, since reading does not create it.
    const Call opened = Decrypt(value, nullptr);
    EXPECT_EQ(opened.status, ZV_CRYPT_AUTHENTICATION_FAILED);
    EXPECT_TRUE(opened.Untouched());
}

TEST_F(ZvCryptTest, EveryAlteredByteFailsAuthentication) {
    const Call sealed = Encrypt("hunter2", nullptr);
    ASSERT_EQ(sealed.status, ZV_CRYPT_OK);
    const std::string value = sealed.Text();
    // "hunter2" and its NUL fill one block, so raw has 12 + 8 + 16 = 36 bytes, and the loop
    // reaches nonce, ciphertext and tag alike.
    const std::string raw = Unbase64(value.substr(kPrefixLength));

    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Lowest and highest bit of each byte.
        for (unsigned char flip : {0x01, 0x80}) {
            std::string changed = raw;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            // Encoding the bytes again keeps the value valid Base64, so the refusal must come from
            // the tag check and not from decoding.
            const Call opened =
                Decrypt("zv1:" + b64_encode(changed.data(), changed.size()), nullptr);
            EXPECT_EQ(opened.status, ZV_CRYPT_AUTHENTICATION_FAILED) << "byte " << i;
            EXPECT_TRUE(opened.Untouched()) << "byte " << i;
        }
    }
    // The 36 bytes encode to 48 characters without '=' padding, so cutting or adding four
    // characters removes or adds exactly three bytes and the text remains valid Base64. After the
    // "zv1:" prefix even broken Base64 counts as failed authentication, unlike text without the
    // prefix, which is an invalid argument.
    const std::string broken[] = {
        value.substr(0, value.size() - 4),             // tag cut short
        value + "AAAA",                                // bytes appended
        "zv1:" + value.substr(kPrefixLength + 4),      // nonce cut short
        value.substr(0, 10) + "!" + value.substr(11),  // not Base64 any more
        "zv1:",
        "zv1:AAAA",
    };
    for (const auto& v : broken) {
        const Call opened = Decrypt(v, nullptr);
        EXPECT_EQ(opened.status, ZV_CRYPT_AUTHENTICATION_FAILED) << v;
        EXPECT_TRUE(opened.Untouched()) << v;
    }
}

TEST_F(ZvCryptTest, LegacyFormIsReadWithTheConfiguredLegacyKey) {
    // Five characters do not divide the 8-byte block, so the key stream wraps in the middle of a
    // block: byte 4 is the first to use key[0].
    const std::string legacyKey = "Kq9!x";
    SetLegacyProtectionKey(legacyKey);
    // Base64 turns each started group of 3 bytes into 4 characters: an 8-byte block gives 12, and
    // the 16 bytes for "12345678" give 24.
    const struct {
        std::string text;
        std::size_t base64Length;
    } cases[] = {{"abc", 12}, {"1234567", 12}, {"12345678", 24}, {"", 12}, {"pass", 12}};
    for (const auto& c : cases) {
        const std::string value = LegacyProtect(c.text, legacyKey);
        ASSERT_EQ(value.size(), c.base64Length);
        const Call opened = Decrypt(value, nullptr);
        ASSERT_EQ(opened.status, ZV_CRYPT_OK) << c.text;
        EXPECT_EQ(opened.Text(), c.text);
        EXPECT_EQ(opened.Block(), Padded(c.text) + '\0');
        EXPECT_EQ(opened.size, static_cast<std::int32_t>(Padded(c.text).size() + 1));
        // Algorithm 6 reads it the same way.
        EXPECT_EQ(Decrypt(value, nullptr, 6).Text(), c.text);
    }
    // The legacy provider itself produces the same text.
    DummyProvider provider;
    ASSERT_EQ(provider.Initialize(reinterpret_cast<const unsigned char*>(legacyKey.data()),
                                  static_cast<int>(legacyKey.size())),
              ZV_CRYPT_OK);
    std::string value;
    // This overload takes the bare text and adds the NUL and the padding itself.
    ASSERT_EQ(provider.Encrypt(std::string("abc"), value), ZV_CRYPT_OK);
    EXPECT_EQ(value, LegacyProtect("abc", legacyKey));
}

TEST_F(ZvCryptTest, LegacyFormNeedsALegacyKey) {
    const std::string value = LegacyProtect("secret", "old key");
    // None configured (the default): refused, also with an explicit key.
    for (const char* key : {static_cast<const char*>(nullptr), "old key"}) {
        const Call opened = Decrypt(value, key);
        EXPECT_EQ(opened.status, ZV_CRYPT_AUTHENTICATION_FAILED);
        EXPECT_TRUE(opened.Untouched());
    }
    // A different legacy key gives bytes that are not text and padding.
    SetLegacyProtectionKey("new key");
    // The older form has no tag, so a wrong key is noticed only by the shape of the result. Here
    // the block decodes to "zvcret" followed by the bytes 1 and 9; with no NUL and no zero padding
    // it is refused.
    const Call wrong = Decrypt(value, nullptr);
    EXPECT_EQ(wrong.status, ZV_CRYPT_AUTHENTICATION_FAILED);
    EXPECT_TRUE(wrong.Untouched());

    SetLegacyProtectionKey("old key");
    EXPECT_EQ(Decrypt(value, nullptr).Text(), "secret");
    // A password stored in the clear is not Base64.
    const Call clear = Decrypt("pass word", nullptr);
    // The status differs from a wrong key, so a caller can tell text that was never encoded from a
    // value it cannot open.
    EXPECT_EQ(clear.status, ZV_CRYPT_INVALID_ARGUMENT);
    EXPECT_TRUE(clear.Untouched());
}

TEST_F(ZvCryptTest, LegacyBlockMustBeTextNulAndZeroPadding) {
    const std::string key = "k";  // one-byte key: every byte XOR 'k'
    SetLegacyProtectionKey(key);
    // Encodes a block exactly as given. LegacyProtect cannot build these cases because it pads
    // correctly itself.
    auto scramble = [&](std::string block) {
        for (auto& c : block) {
            c = static_cast<char>(c ^ key[0]);
        }
        return b64_encode(block.data(), block.size());
    };
    // The explicit lengths keep the embedded zeros, at which a string built from the literal alone
    // would end. The extra block of padding is refused because a text has just one accepted padded
    // length; for "ab" that is 8.
    const std::string bad[] = {
        std::string("abcdefgh", 8),                         // no NUL
        std::string("ab\0c\0\0\0\0", 8),                    // bytes after the NUL
        std::string("ab\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16),  // a whole extra block of padding
        std::string("abc", 3),                              // not a whole block
    };
    for (const auto& block : bad) {
        const Call opened = Decrypt(scramble(block), nullptr);
        EXPECT_EQ(opened.status, ZV_CRYPT_AUTHENTICATION_FAILED);
        EXPECT_TRUE(opened.Untouched());
    }
    // The same helper with correct padding is accepted, which shows that the refusals above come
    // from the blocks' contents.
    EXPECT_EQ(Decrypt(scramble(std::string("ab\0\0\0\0\0\0", 8)), nullptr).Text(), "ab");
}

TEST_F(ZvCryptTest, BufferProtocolReportsTheSizeNeeded) {
    // 300 characters and the NUL pad to 304 bytes. With nonce and tag that makes 332, or 111
    // started groups of 3 and thus 444 Base64 characters.
    const std::string text(300, 'y');
    Call first = Encrypt(text, "k", 1, 256);
    ASSERT_EQ(first.status, ZV_CRYPT_BUFFER_TOO_SMALL);
    EXPECT_TRUE(first.Untouched());
    // "zv1:" + Base64 of 12 + 304 + 16 bytes, and the terminating zero.
    EXPECT_EQ(first.size, 4 + 444 + 1);

    int rounds = 0;
    const Call sealed = WithRetry(text, "k", true, &rounds);
    ASSERT_EQ(sealed.status, ZV_CRYPT_OK);
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(sealed.size, 449);

    // Exactly the size needed is enough; one byte less is not.
    EXPECT_EQ(Decrypt(sealed.Text(), "k", 1, 305).status, ZV_CRYPT_OK);
    // 304 bytes would hold the padded block but not the zero that follows it.
    const Call tight = Decrypt(sealed.Text(), "k", 1, 304);
    EXPECT_EQ(tight.status, ZV_CRYPT_BUFFER_TOO_SMALL);
    EXPECT_EQ(tight.size, 305);
    EXPECT_TRUE(tight.Untouched());

    // A null buffer only asks for the size.
    std::int32_t algorithm = 1;
    // A generous size must not matter when there is no buffer to write to; the call replaces it
    // with the real need.
    std::int32_t size = 4096;
    EXPECT_EQ(ZvEncryptString("abc", "k", &algorithm, nullptr, &size), ZV_CRYPT_BUFFER_TOO_SMALL);
    // "abc" pads to 8 bytes, 36 with nonce and tag, which encode to 48 characters.
    EXPECT_EQ(size, 4 + 48 + 1);
    size = 0;
    EXPECT_EQ(ZvDecryptString(sealed.Text().c_str(), "k", 1, nullptr, &size),
              ZV_CRYPT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 305);
}

TEST_F(ZvCryptTest, StatusCodesOfArgumentsAlgorithmsAndKeys) {
    char buffer[256];
    std::int32_t size = sizeof(buffer);
    std::int32_t algorithm = 1;
    EXPECT_EQ(ZvEncryptString(nullptr, "k", &algorithm, buffer, &size), ZV_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(ZvEncryptString("t", "k", nullptr, buffer, &size), ZV_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(ZvEncryptString("t", "k", &algorithm, buffer, nullptr), ZV_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(ZvDecryptString(nullptr, "k", 1, buffer, &size), ZV_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(ZvDecryptString("QUJD", "k", 1, buffer, nullptr), ZV_CRYPT_INVALID_ARGUMENT);

    // Covers the gaps around the two known numbers, 1 and 6, and a negative one.
    for (std::int32_t none : {2, 3, 4, 5, 7, -1}) {
        EXPECT_EQ(Encrypt("t", "k", none).status, ZV_CRYPT_NO_PROVIDER) << none;
        EXPECT_EQ(Decrypt("QUJD", "k", none).status, ZV_CRYPT_NO_PROVIDER) << none;
    }

    // Algorithm 0 picks the first provider that takes the key.
    const Call automatic = Encrypt("t", "k", 0);
    EXPECT_EQ(automatic.status, ZV_CRYPT_OK);
    // The chosen number is written back through the pointer in place of the 0 passed in.
    EXPECT_EQ(automatic.algorithm, 1);
    // No provider takes an empty key, so the automatic choice ends with ZV_CRYPT_NO_PROVIDER,
    // whereas naming algorithm 1 gives ZV_CRYPT_NO_KEY further down.
    EXPECT_EQ(Encrypt("t", "", 0).status, ZV_CRYPT_NO_PROVIDER);

    // Algorithm 6 is algorithm 1 under another number.
    const Call six = Encrypt("same provider", "k", 6);
    ASSERT_EQ(six.status, ZV_CRYPT_OK);
    // The number asked for is reported back, although values sealed under 1 and 6 are
    // interchangeable.
    EXPECT_EQ(six.algorithm, 6);
    EXPECT_EQ(Decrypt(six.Text(), "k", 1).Text(), "same provider");
    EXPECT_EQ(Decrypt(Encrypt("back", "k", 1).Text(), "k", 6).Text(), "back");

    // An empty key: the protection step has no key; unprotecting refuses it.
    const Call emptyKey = Encrypt("t", "", 1);
    EXPECT_EQ(emptyKey.status, ZV_CRYPT_NO_KEY);
    EXPECT_TRUE(emptyKey.Untouched());
    EXPECT_EQ(Decrypt(Encrypt("t", "k").Text(), "").status, ZV_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(Decrypt("QUJD", "").status, ZV_CRYPT_INVALID_ARGUMENT);
}

TEST_F(ZvCryptTest, WithoutKeyFileThereIsNoDefaultKey) {
    // Made while the key file is still configured, so that the later reads fail for want of a key
    // and not because of the value.
    const Call sealed = Encrypt("t", nullptr);
    ASSERT_EQ(sealed.status, ZV_CRYPT_OK);

    SetProtectionKeyFile("");
    EXPECT_EQ(Encrypt("t", nullptr, 1).status, ZV_CRYPT_NO_KEY);
    EXPECT_EQ(Encrypt("t", nullptr, 0).status, ZV_CRYPT_NO_PROVIDER);
    EXPECT_EQ(Decrypt(sealed.Text(), nullptr).status, ZV_CRYPT_NO_KEY);

    // Reading never makes a key file.
    const std::string other = m_dir.Path("other.key");
    // A newly made key could not open an existing value, so a read that created one would only
    // leave a useless file behind.
    SetProtectionKeyFile(other);
    EXPECT_EQ(Decrypt(sealed.Text(), nullptr).status, ZV_CRYPT_NO_KEY);
    struct stat st {};
    EXPECT_NE(stat(other.c_str(), &st), 0);
    EXPECT_EQ(GetProtectionKeyFile(), other);

    // A directory that does not exist cannot hold one.
    SetProtectionKeyFile(m_dir.Path("missing/protection.key"));
    // The missing parent directory is not created on the way.
    EXPECT_EQ(Encrypt("t", nullptr).status, ZV_CRYPT_NO_KEY);
}

TEST_F(ZvCryptTest, DamagedKeyFileIsNeitherUsedNorReplaced) {
    // Nine bytes instead of 32. Overwriting the file would destroy what is left of a key that
    // stored values may still depend on.
    m_dir.Write("protection.key", "too short");
    const Call sealed = Encrypt("t", nullptr);
    EXPECT_EQ(sealed.status, ZV_CRYPT_NO_KEY);
    EXPECT_TRUE(sealed.Untouched());
    EXPECT_EQ(ReadWholeFile(m_keyFile), "too short");
}

TEST_F(ZvCryptTest, ConcurrentFirstUsersShareOneKey) {
    constexpr int kThreads = 8;
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::string> values(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([i, &values] {
            const Call c = Encrypt("thread " + std::to_string(i), nullptr);
            if (c.status == ZV_CRYPT_OK) {
                values[i] = c.Text();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        // Checked after all threads have finished, against the key file that remains. Had two
        // threads sealed with different keys, at least one value would not open.
        EXPECT_EQ(Decrypt(values[i], nullptr).Text(), "thread " + std::to_string(i));
    }
}

TEST_F(ZvCryptTest, WritesNothingToStandardError) {
    SetLegacyProtectionKey("legacy");
    ::testing::internal::CaptureStderr();
    // The results are ignored on purpose. The calls pass through success, a wrong key, the older
    // form, malformed input and an empty key, since an error path could print a secret as well.
    const Call sealed = Encrypt("top secret", "the key");
    Decrypt(sealed.Text(), "wrong key");
    Decrypt(sealed.Text(), "the key");
    Decrypt(LegacyProtect("top secret", "legacy"), nullptr);
    Decrypt("not base64!", nullptr);
    Encrypt("top secret", "", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Against a real Secret Service (gnome-keyring), one profile per case: the
// key the service holds or takes seals, a key file serves only beside a
// service without one and goes once the service holds its key, and a file
// holding another key than the service's stays and still opens its values.
TEST(ZvCryptKeyringRealPeer, TheServiceHoldsTheKeyAndAKeyFileMovesIntoIt) {
    // Declared before the keyring that uses its path, so it is destroyed after it.
    TempDir home;
    const zor::test::PrivateKeyring keyring(home.Path());
    if (!keyring.Problem().empty()) {
        GTEST_SKIP() << keyring.Problem();
    }
    const std::string serviceKey = RandomBytes(32, 7);
    const std::string fileKey = RandomBytes(32, 8);
    // The pointers refer to the two keys above; null means that the place starts out empty.
    struct Case {
        const char* profile;
        const std::string* inService;  // the service's key before, or none
        const std::string* inFile;     // the key file's before, or none
        bool fileStays;
    };
    const Case cases[] = {
        {"fresh", nullptr, nullptr, false},
        {"moved", nullptr, &fileKey, false},
        {"held", &serviceKey, nullptr, false},
        {"leftover", &serviceKey, &serviceKey, false},
        {"other", &serviceKey, &fileKey, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        TempDir dir;
        const std::string keyFile = dir.Path("Protection.key");
        if (c.inService != nullptr) {
            // Storing must reach the service itself. If the key landed anywhere else, the case
            // would no longer test a service that already holds one.
            ASSERT_EQ(zor::platform::ProtectedStore(c.profile, dir.Path(), {})
                          .Store(kProtectionKeyItem, zor::test::HexOf(*c.inService)),
                      zor::platform::ProtectedStore::Where::Service);
        }
        std::string older;  // sealed with the file's key while it served alone
        if (c.inFile != nullptr) {
            dir.Write("Protection.key", *c.inFile);
            // Without a profile name only the file is used, so older is sealed with the file's key
            // even when the service holds a different one.
            SetProtectionKeyFile(keyFile);
            older = Encrypt("older value", nullptr).Text();
        }
        // Naming the profile brings the service in; the encryption that follows is the first use
        // that can move the file's key there.
        SetProtectionKeyFile(keyFile, c.profile);
        const Call sealed = Encrypt("new value", nullptr);
        ASSERT_EQ(sealed.status, ZV_CRYPT_OK);
        const std::optional<std::string> held = keyring.Lookup(
            std::string("application velmora profile ") + c.profile + " name ProtectionKey");
        ASSERT_TRUE(held.has_value());
        // A key already in the service wins over the file's. In the "fresh" case both are null, so
        // the key's value is unknown and only its length is checked.
        const std::string* expected = c.inService != nullptr ? c.inService : c.inFile;
        if (expected != nullptr) {
            EXPECT_EQ(*held, zor::test::HexOf(*expected));
        }
        // The service holds the 32 key bytes as hex text, two digits per byte.
        ASSERT_EQ(held->size(), 64u);
        // The service's key seals; the values read back, the older one too.
        std::string key;
        for (std::size_t i = 0; i < 32; ++i) {
            key += static_cast<char>(std::stoi(held->substr(2 * i, 2), nullptr, 16));
        }
        EXPECT_EQ(OpenIndependently(sealed.Text(), key), Padded("new value"));
        EXPECT_EQ(Decrypt(sealed.Text(), nullptr).Text(), "new value");
        if (!older.empty()) {
            // In the "other" case the service's key cannot open this value, so success proves that
            // the file's key is still consulted.
            EXPECT_EQ(Decrypt(older, nullptr).Text(), "older value");
        }
        // A mode of 0 or more means that the file exists. For "fresh" and "held" this also shows
        // that no file was created beside the service.
        EXPECT_EQ(zor::test::ModeOf(keyFile) >= 0, c.fileStays);
        // Another process of the profile, the service alone.
        SetProtectionKeyFile(dir.Path("elsewhere/Protection.key"), c.profile);
        EXPECT_EQ(Decrypt(sealed.Text(), nullptr).Text(), "new value");
        // This test has no fixture to clear the shared setting, so each case does it itself.
        SetProtectionKeyFile("");
    }
}

TEST(ZvCryptProviderTest, CreateKnowsAlgorithmsOneAndSix) {
    // The range includes 0, which asks the string functions to choose but is not a provider of its
    // own.
    for (std::int32_t algorithm = -1; algorithm <= 8; ++algorithm) {
        const bool known = algorithm == 1 || algorithm == 6;
        EXPECT_EQ(ZvCryptProvider::Create(algorithm) != nullptr, known) << algorithm;
    }
}

TEST(ZvCryptProviderTest, LegacyScramblingPadsToWholeBlocks) {
    DummyProvider provider;
    // This overload rounds the length it is given up to a multiple of 8 and adds no NUL of its
    // own, so callers count the terminator themselves: 8 stays 8 and 9 becomes 16.
    const unsigned char input[9] = {'1', '2', '3', '4', '5', '6', '7', '8', 0};
    unsigned char out[16];
    std::uint32_t length = sizeof(out);
    EXPECT_EQ(provider.Encrypt(input, 8, out, &length), ZV_CRYPT_NO_KEY);
    ASSERT_EQ(provider.Initialize(reinterpret_cast<const unsigned char*>("ab"), 2), ZV_CRYPT_OK);
    // The refused call leaves the earlier key in place: the encryptions below still use "ab".
    EXPECT_EQ(provider.Initialize(nullptr, 2), ZV_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(provider.Encrypt(input, 0, out, &length), ZV_CRYPT_INVALID_ARGUMENT);

    // The length is capacity on the way in and result on the way out, so it is set again before it
    // is reused.
    length = sizeof(out);
    ASSERT_EQ(provider.Encrypt(input, 8, out, &length), ZV_CRYPT_OK);  // 7 chars + NUL
    EXPECT_EQ(length, 8u);
    length = 8;
    EXPECT_EQ(provider.Encrypt(input, 9, out, &length), ZV_CRYPT_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 16u);  // 8 chars + NUL need a second block
    // The key stream starts at the key's second byte: 'b', 'a', 'b', ...
    length = sizeof(out);
    ASSERT_EQ(provider.Encrypt(input, 3, out, &length), ZV_CRYPT_OK);
    EXPECT_EQ(out[0], '1' ^ 'b');
    EXPECT_EQ(out[1], '2' ^ 'a');
    EXPECT_EQ(out[2], '3' ^ 'b');
    EXPECT_EQ(out[3], 'a');  // zero padding ^ key
    // Its own inverse.
    unsigned char back[16];
    std::uint32_t backLength = sizeof(back);
    // XOR with the same stream restores the input, so the padding comes back as zeros.
    ASSERT_EQ(provider.Decrypt(out, 8, back, &backLength), ZV_CRYPT_OK);
    EXPECT_EQ(std::memcmp(back, "123\0\0\0\0\0", 8), 0);

    provider.Cleanup();
    length = sizeof(out);
    // Cleanup drops the key, and the provider answers as it did before Initialize.
    EXPECT_EQ(provider.Encrypt(input, 3, out, &length), ZV_CRYPT_NO_KEY);
}

}  // namespace
}  // namespace zor::base
