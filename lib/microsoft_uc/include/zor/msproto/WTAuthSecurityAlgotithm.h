#pragma once

// The security helpers of the web-ticket workflow's certificate step: random
// entropy, Base64 secrets, SHA-1, HMAC-SHA1, the P_SHA-1 key derivation of
// WS-Trust's computed keys (TLS 1.0's P_hash, RFC 2246 section 5), the wsu
// time texts, the device identifier and the XML signature over the
// message's WS-Security timestamp.
//
// Every function is stateless: results go to the caller only, so runs on
// different threads may use them at once. Nothing here logs a secret.

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <span>
#include <string>

class WTAuthSecurityAlgotithm {
public:
    static constexpr std::size_t kDigestLength = 20;
    // Both entropies of the computed key, and the key itself.
    static constexpr std::size_t kEntropyLength = 32;
    using Digest = std::array<unsigned char, kDigestLength>;

    WTAuthSecurityAlgotithm() = delete;

    // `length` strong random bytes; nothing for a null buffer or a length
    // below 1. Throws zor::base::RandomDeviceException when the kernel's
    // source fails (never weaker bytes).
    static void CreateEntropy(unsigned char* buffer, int length);

    // Base64 of the bytes; "" for a null pointer or a length below 1.
    static std::string CreateBinarySecret(const unsigned char* bytes, int length);

    // Nothing when the digest cannot be set up or `data` is null with a
    // non-zero length.
    static std::optional<Digest> Sha1(const unsigned char* data, unsigned long length);

    // HMAC-SHA1 (RFC 2104); when `out` is given the 20 bytes are written
    // there too. Nothing (and `out` untouched) for a negative length, a null
    // pointer with a non-zero length, or a MAC that cannot be set up.
    static std::optional<Digest> HmacSha1(const unsigned char* key, int keyLength,
                                          const unsigned char* data, int dataLength,
                                          unsigned char* out = nullptr);

    // Writes `outLength` bytes of P_SHA-1(secret, seed) to `out` and returns
    // `out`. Null, with nothing written, for a null pointer, a negative
    // length, an `outLength` below 1 or a MAC that cannot be set up.
    static unsigned char* PSha1(const unsigned char* secret, int secretLength,
                                const unsigned char* seed, int seedLength, unsigned char* out,
                                int outLength);

    // "YYYY-MM-DDThh:mm:ss" from the start of the text as a broken-down UTC
    // time (years from 1900, months from 0, every other field 0); whatever
    // follows the seconds ("Z", a fraction) is ignored. Each number is ASCII
    // digits only; nothing for another form or a field out of its calendar
    // range (year 1-9999, day within its month, seconds below 60).
    static std::optional<std::tm> WsuTimeStringToTime(const std::string& text);

    // "%04i-%02i-%02iT%02i:%02i:%02i" of the time (no zone letter); nothing
    // when either pointer is null.
    static void TimeToWsuString(std::string* text, const std::tm* time);

    // The time `minutes` later on the UTC calendar (carried into hours, days,
    // months and years; no local time rule applies); nothing when the result
    // leaves the years 1-9999.
    static std::optional<std::tm> AddMinutes(const std::tm& time, int minutes);

    // The certificate step's wsu:Timestamp element: created at `tokenCreated`
    // (a wsu time), expiring five minutes later, both with "Z". Nothing when
    // `tokenCreated` is not a wsu time.
    static std::optional<std::string> CreateTimestamp(const std::string& tokenCreated);

    // The device identifier of `name` (an EPID): the endpoint's EPID-derived
    // instance UUID, 36 upper-case hexadecimal characters with hyphens.
    static std::string CreateDeviceID(const std::string& name);

    // The XML signature block (HMAC-SHA1 over exclusive canonical XML) of the
    // Timestamp text, keyed by 32 bytes of P_SHA-1(clientEntropy,
    // serverEntropy) and naming the SAML assertion `assertionId`. Nothing
    // unless both entropies hold exactly 32 bytes: a key from a missing
    // secret would prove nothing.
    static std::optional<std::string> CreateSTRSignature(
        const std::string& timestamp, std::span<const unsigned char> clientEntropy,
        std::span<const unsigned char> serverEntropy, const std::string& assertionId);
};
