#include "zor/msproto/WTAuthSecurityAlgotithm.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "endpoint/LocalContact.h"
#include "zor/base/Base64.h"
#include "zor/base/DecimalReader.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"
#include "zor/log/Category.h"
#include "zor/webapi/XmlWriter.h"

namespace {

constexpr const char* kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char* kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr int kExpiryMinutes = 5;

using Digest = WTAuthSecurityAlgotithm::Digest;

struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// HMAC-SHA1 over lengths in size_t: P_SHA-1's A(i) followed by the seed
// does not fit an int for every int seed length.
std::optional<Digest> Hmac(const unsigned char* key, std::size_t keyLength,
                           const unsigned char* data, std::size_t dataLength) {
    // Fetched once; the fetched method is shared read-only by every thread.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (mac == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac));
    if (!ctx) {
        return std::nullopt;
    }
    char digestName[] = "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end()};
    // An empty key is a valid HMAC key; OpenSSL wants a pointer all the same.
    static const unsigned char kNoKey = 0;
    Digest digest{};
    std::size_t written = 0;
    if (EVP_MAC_init(ctx.get(), keyLength > 0 ? key : &kNoKey, keyLength, params) != 1 ||
        (dataLength > 0 && EVP_MAC_update(ctx.get(), data, dataLength) != 1) ||
        EVP_MAC_final(ctx.get(), digest.data(), &written, digest.size()) != 1 ||
        written != digest.size()) {
        zor::base::SecureWipe(digest.data(), digest.size());
        return std::nullopt;
    }
    return digest;
}

// A run of ASCII digits at `pos`, at most `max`; advances past it.
std::optional<int> ReadField(std::string_view text, std::size_t& pos, int max) {
    std::size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    const auto value = zor::base::ReadDecimal<int>(text.substr(pos, end - pos), max);
    pos = end;
    return value;
}

bool Expect(std::string_view text, std::size_t& pos, char separator) {
    if (pos < text.size() && text[pos] == separator) {
        ++pos;
        return true;
    }
    return false;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Text content escaped for XML (and so for its canonical form).
std::string EscapedText(const std::string& text) {
    zor::webapi::XmlStringWriter writer;
    writer.m_utf8 = true;
    writer.writeEscapedString(text.c_str(), false);
    return writer.m_string;
}

std::string Base64(const Digest& digest) {
    return zor::base::b64_encode(digest.data(), digest.size());
}

}  // namespace

void WTAuthSecurityAlgotithm::CreateEntropy(unsigned char* buffer, int length) {
    if (buffer == nullptr || length < 1) {
        return;
    }
    zor::base::Random::strong(buffer, static_cast<std::uint32_t>(length));
}

std::string WTAuthSecurityAlgotithm::CreateBinarySecret(const unsigned char* bytes, int length) {
    if (bytes == nullptr || length < 1) {
        return {};
    }
    return zor::base::b64_encode(bytes, static_cast<std::size_t>(length));
}

std::optional<Digest> WTAuthSecurityAlgotithm::Sha1(const unsigned char* data,
                                                    unsigned long length) {
    if (data == nullptr && length > 0) {
        return std::nullopt;
    }
    // Freeing the context wipes the digest state.
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    Digest digest{};
    unsigned int written = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
        (length > 0 && EVP_DigestUpdate(ctx.get(), data, length) != 1) ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &written) != 1 || written != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

std::optional<Digest> WTAuthSecurityAlgotithm::HmacSha1(const unsigned char* key, int keyLength,
                                                        const unsigned char* data,
                                                        int dataLength, unsigned char* out) {
    if (keyLength < 0 || dataLength < 0 || (key == nullptr && keyLength > 0) ||
        (data == nullptr && dataLength > 0)) {
        return std::nullopt;
    }
    auto digest = Hmac(key, static_cast<std::size_t>(keyLength), data,
                       static_cast<std::size_t>(dataLength));
    if (digest && out != nullptr) {
        std::copy(digest->begin(), digest->end(), out);
    }
    return digest;
}

unsigned char* WTAuthSecurityAlgotithm::PSha1(const unsigned char* secret, int secretLength,
                                              const unsigned char* seed, int seedLength,
                                              unsigned char* out, int outLength) {
    if (secret == nullptr || seed == nullptr || out == nullptr || secretLength < 0 ||
        seedLength < 0 || outLength < 1) {
        return nullptr;
    }
    const auto secretSize = static_cast<std::size_t>(secretLength);
    const auto seedSize = static_cast<std::size_t>(seedLength);
    const auto wanted = static_cast<std::size_t>(outLength);
    // A(i) followed by the seed; A(1) = HMAC(secret, seed).
    std::vector<unsigned char> chain(kDigestLength + seedSize);
    std::copy(seed, seed + seedSize, chain.begin() + kDigestLength);
    // Built aside so that a failing MAC leaves `out` untouched.
    std::vector<unsigned char> result;
    result.reserve(wanted);
    std::optional<Digest> a = Hmac(secret, secretSize, seed, seedSize);
    bool ok = a.has_value();
    while (ok && result.size() < wanted) {
        std::copy(a->begin(), a->end(), chain.begin());
        std::optional<Digest> block = Hmac(secret, secretSize, chain.data(), chain.size());
        if (!block) {
            ok = false;
            break;
        }
        const std::size_t take = std::min(kDigestLength, wanted - result.size());
        result.insert(result.end(), block->begin(), block->begin() + take);
        zor::base::SecureWipe(block->data(), block->size());
        if (result.size() < wanted) {
            std::optional<Digest> next = Hmac(secret, secretSize, a->data(), a->size());
            zor::base::SecureWipe(a->data(), a->size());
            a = next;
            ok = a.has_value();
        }
    }
    if (a) {
        zor::base::SecureWipe(a->data(), a->size());
    }
    zor::base::SecureWipe(chain.data(), kDigestLength);
    if (ok) {
        std::copy(result.begin(), result.end(), out);
    }
    zor::base::SecureWipe(result.data(), result.size());
    return ok ? out : nullptr;
}

std::optional<std::tm> WTAuthSecurityAlgotithm::WsuTimeStringToTime(const std::string& text) {
    std::size_t pos = 0;
    const std::string_view view(text);
    const auto year = ReadField(view, pos, 9999);
    if (!year || *year < 1 || !Expect(view, pos, '-')) {
        return std::nullopt;
    }
    const auto month = ReadField(view, pos, 12);
    if (!month || *month < 1 || !Expect(view, pos, '-')) {
        return std::nullopt;
    }
    const auto day = ReadField(view, pos, DaysInMonth(*year, *month));
    if (!day || *day < 1 || !Expect(view, pos, 'T')) {
        return std::nullopt;
    }
    const auto hour = ReadField(view, pos, 23);
    if (!hour || !Expect(view, pos, ':')) {
        return std::nullopt;
    }
    const auto minute = ReadField(view, pos, 59);
    if (!minute || !Expect(view, pos, ':')) {
        return std::nullopt;
    }
    const auto second = ReadField(view, pos, 59);
    if (!second) {
        return std::nullopt;
    }
    std::tm time{};
    time.tm_year = *year - 1900;
    time.tm_mon = *month - 1;
    time.tm_mday = *day;
    time.tm_hour = *hour;
    time.tm_min = *minute;
    time.tm_sec = *second;
    return time;
}

void WTAuthSecurityAlgotithm::TimeToWsuString(std::string* text, const std::tm* time) {
    if (text == nullptr || time == nullptr) {
        return;
    }
    // In long long: tm_year + 1900 may not fit an int.
    char buffer[160];
    const int n = std::snprintf(buffer, sizeof buffer, "%04lli-%02lli-%02lliT%02lli:%02lli:%02lli",
                                static_cast<long long>(time->tm_year) + 1900,
                                static_cast<long long>(time->tm_mon) + 1,
                                static_cast<long long>(time->tm_mday),
                                static_cast<long long>(time->tm_hour),
                                static_cast<long long>(time->tm_min),
                                static_cast<long long>(time->tm_sec));
    text->assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::optional<std::tm> WTAuthSecurityAlgotithm::AddMinutes(const std::tm& time, int minutes) {
    std::tm utc = time;
    utc.tm_isdst = 0;
    // timegm reads the fields as UTC, so no local zone or daylight rule
    // moves the result. Fields of int range cannot overflow a 64-bit time.
    const std::time_t seconds = timegm(&utc);
    const std::time_t later = seconds + static_cast<std::time_t>(minutes) * 60;
    std::tm result{};
    if (gmtime_r(&later, &result) == nullptr || result.tm_year + 1900 < 1 ||
        result.tm_year + 1900 > 9999) {
        return std::nullopt;
    }
    // Only the fields a wsu time carries.
    std::tm out{};
    out.tm_year = result.tm_year;
    out.tm_mon = result.tm_mon;
    out.tm_mday = result.tm_mday;
    out.tm_hour = result.tm_hour;
    out.tm_min = result.tm_min;
    out.tm_sec = result.tm_sec;
    return out;
}

std::optional<std::string> WTAuthSecurityAlgotithm::CreateTimestamp(
    const std::string& tokenCreated) {
    const std::optional<std::tm> created = WsuTimeStringToTime(tokenCreated);
    if (!created) {
        return std::nullopt;
    }
    const std::optional<std::tm> expires = AddMinutes(*created, kExpiryMinutes);
    if (!expires) {
        return std::nullopt;
    }
    std::string createdText;
    std::string expiresText;
    TimeToWsuString(&createdText, &*created);
    TimeToWsuString(&expiresText, &*expires);
    return std::string("<wsu:Timestamp xmlns:wsu=\"") + kWsuNs +
           "\" wsu:Id=\"timestamp\"><wsu:Created>" + createdText +
           "Z</wsu:Created><wsu:Expires>" + expiresText + "Z</wsu:Expires></wsu:Timestamp>";
}

std::string WTAuthSecurityAlgotithm::CreateDeviceID(const std::string& name) {
    return endpoint::LocalContact::UuidFromEpid(name);
}

std::optional<std::string> WTAuthSecurityAlgotithm::CreateSTRSignature(
    const std::string& timestamp, std::span<const unsigned char> clientEntropy,
    std::span<const unsigned char> serverEntropy, const std::string& assertionId) {
    zor::log::Category& log = zor::log::Category::GetInstance("WTAuthWorkflow::Action");
    log.Debug("[WTA] %s", "CreateSTRSignature");
    if (clientEntropy.size() != kEntropyLength || serverEntropy.size() != kEntropyLength) {
        log.Error("[WTA] %s : the entropies are not %d bytes each, nothing signed",
                  "CreateSTRSignature", static_cast<int>(kEntropyLength));
        return std::nullopt;
    }
    const std::optional<Digest> digest =
        Sha1(reinterpret_cast<const unsigned char*>(timestamp.data()), timestamp.size());
    if (!digest) {
        return std::nullopt;
    }
    unsigned char key[kEntropyLength];
    if (PSha1(clientEntropy.data(), static_cast<int>(clientEntropy.size()), serverEntropy.data(),
              static_cast<int>(serverEntropy.size()), key,
              static_cast<int>(kEntropyLength)) == nullptr) {
        return std::nullopt;
    }
    const std::string signedInfo =
        std::string("<SignedInfo xmlns=\"") + kDsigNs +
        "\"><CanonicalizationMethod Algorithm=\"" + kExcC14n +
        "\"></CanonicalizationMethod><SignatureMethod Algorithm=\"" + kDsigNs +
        "hmac-sha1\"></SignatureMethod><Reference URI=\"#timestamp\"><Transforms><Transform "
        "Algorithm=\"" +
        kExcC14n + "\"></Transform></Transforms><DigestMethod Algorithm=\"" + kDsigNs +
        "sha1\"></DigestMethod><DigestValue>" + Base64(*digest) +
        "</DigestValue></Reference></SignedInfo>";
    const std::optional<Digest> mac =
        Hmac(key, sizeof key, reinterpret_cast<const unsigned char*>(signedInfo.data()),
             signedInfo.size());
    zor::base::SecureWipe(key);
    if (!mac) {
        return std::nullopt;
    }
    return std::string("<Signature xmlns=\"") + kDsigNs + "\">" + signedInfo +
           "<SignatureValue>" + Base64(*mac) +
           "</SignatureValue><KeyInfo><wsse:SecurityTokenReference xmlns:wsse=\"" + kWsseNs +
           "\" wsse:TokenType=\"http://docs.oasis-open.org/wss/"
           "oasis-wss-saml-token-profile-1.1#SAMLV1.1\"><wsse:KeyIdentifier "
           "ValueType=\"http://docs.oasis-open.org/wss/"
           "oasis-wss-saml-token-profile-1.0#SAMLAssertionID\">" +
           EscapedText(assertionId) +
           "</wsse:KeyIdentifier></wsse:SecurityTokenReference></KeyInfo></Signature>";
}
