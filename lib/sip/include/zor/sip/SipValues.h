#pragma once

// The small values of the SIP grammar (RFC 3261 section 25): tokens, methods,
// protocol and transport names, hosts, ports, parameters, Call-IDs, q-values,
// CSeq numbers, option tags, product tokens and timestamps.
//
// Each value reads itself from a line scanner with Scan (throws
// SipParsingException) or Match (reports failure instead) and writes itself
// with Print. Fields are public: the headers, URIs and the transport read and
// set them directly.

#include <cstdint>
#include <string>
#include <vector>

#include "zor/base/NtpTime.h"

class SipPrinter;

namespace zor::sip {
class LineScanner;
}  // namespace zor::sip

namespace zor::net {
class inet_address;
}  // namespace zor::net

class SipToken {
public:
    SipToken() = default;
    explicit SipToken(std::string text) : m_sText(std::move(text)) {}

    // One token (kind 6 when none).
    void Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;

    const std::string& GetText() const { return m_sText; }
    bool empty() const { return m_sText.empty(); }

    std::string m_sText;
};

class SipMethod {
public:
    enum Method : int {
        NONE = 0,
        EXTENSION = 1,
        ACK = 2,
        BYE = 3,
        CANCEL = 4,
        INVITE = 5,
        OPTIONS = 6,
        REGISTER = 7,
        INFO = 8,
        MESSAGE = 9,
        REFER = 10,
        PUBLISH = 11,
        SUBSCRIBE = 12,
        NOTIFY = 13,
        SERVICE = 14,
        BENOTIFY = 15,
    };

    SipMethod() = default;
    SipMethod(Method method) : m_nMethod(method) {}  // NOLINT: implicit on purpose
    // An extension method with its name.
    explicit SipMethod(std::string extension)
        : m_nMethod(EXTENSION), m_sText(std::move(extension)) {}

    // The known names are tried as case-sensitive literals ("INVITEX" reads
    // INVITE and leaves X); any other token is an extension method, refused
    // with kind 17 unless allowed.
    void Scan(zor::sip::LineScanner& scanner, bool allowExtension);
    // The name; an extension's text, or "??????" when that is empty.
    std::string GetToken() const;
    void Print(SipPrinter& printer) const;

    Method GetMethod() const { return m_nMethod; }
    // Same code and, for extension methods, the same name.
    bool operator==(const SipMethod& other) const;

    Method m_nMethod = NONE;
    std::string m_sText;
};

class SipProtocol {
public:
    enum Name : int { NAME_NONE = 0, NAME_OTHER = 1, NAME_SIP = 2 };
    enum Version : int { VERSION_NONE = 0, VERSION_OTHER = 1, VERSION_2_0 = 2 };

    SipProtocol() = default;
    SipProtocol(Name name, Version version) : m_nName(name), m_nVersion(version) {}
    static SipProtocol Sip20() { return SipProtocol(NAME_SIP, VERSION_2_0); }

    // "SIP" (any case), "/", "2.0"; other names and versions throw kinds 18
    // and 19 unless `acceptOther`. A missing "/" throws kind 5.
    void Scan(zor::sip::LineScanner& scanner, bool acceptOther);
    void Print(SipPrinter& printer) const;

    bool operator==(const SipProtocol& other) const = default;

    Name m_nName = NAME_NONE;
    Version m_nVersion = VERSION_NONE;
};

class SipTransportType {
public:
    enum Type : int { NONE = 0, EXTENSION = 1, UDP = 2, TCP = 3, TLS = 4 };

    SipTransportType() = default;
    SipTransportType(Type type) : m_nType(type) {}  // NOLINT: implicit on purpose
    explicit SipTransportType(std::string extension)
        : m_sText(std::move(extension)), m_nType(EXTENSION) {}

    // "udp", "tcp", "tls" as literals; another token is an extension
    // transport, refused with kind 20 unless allowed.
    void Scan(zor::sip::LineScanner& scanner, bool ignoreCase, bool allowExtension);
    std::string get_token(bool upper) const;
    void Print(SipPrinter& printer, bool upper) const;

    Type GetType() const { return m_nType; }
    // Same kind and, for two extension transports, the same text.
    bool operator==(const SipTransportType& other) const;

    std::string m_sText;
    Type m_nType = NONE;
};

class SipUserType {
public:
    enum Type : int { NONE = 0, OTHER = 1, IP = 2, PHONE = 3, DIALED_DIGITS = 4 };

    SipUserType() = default;
    SipUserType(Type type) : m_nType(type) {}  // NOLINT: implicit on purpose

    // "ip", "phone", "dialedDigits" with case; another token throws kind 21
    // unless `allowOther` (then OTHER, the text not kept).
    void Scan(zor::sip::LineScanner& scanner, bool allowOther);
    void Print(SipPrinter& printer) const;

    Type m_nType = NONE;
};

class SipHost {
public:
    enum Type : int { NONE = 0, HOSTNAME = 1, IPV4 = 2, IPV6 = 3 };

    SipHost() = default;
    SipHost(Type type, std::string host) : m_nType(type), m_sHost(std::move(host)) {}
    explicit SipHost(const zor::net::inet_address& address);
    void set(const zor::net::inet_address& address);

    // Host name, IPv4 address, bracketed IPv6 reference or, when
    // `allowBareIPv6`, an IPv6 address without brackets. Where a port may
    // follow (URI hostport, Via sent-by) the bare form is not tried, since
    // "cafe:5060" would read as one IPv6 address. False leaves everything as
    // it was.
    bool Match(zor::sip::LineScanner& scanner, bool allowBareIPv6 = true);
    // Match, throwing kind 22.
    void Scan(zor::sip::LineScanner& scanner, bool allowBareIPv6 = true);
    // IPv6 inside brackets.
    void Print(SipPrinter& printer) const;

    Type GetType() const { return m_nType; }
    const std::string& GetHost() const { return m_sHost; }
    bool IsSet() const { return m_nType != NONE; }
    // A loopback address (127.0.0.0/8, ::1) or the name "localhost" (RFC 6761).
    bool IsLoopback() const;
    void clear() {
        m_nType = NONE;
        m_sHost.clear();
    }

    // Same kind and host text equal without regard to case.
    bool operator==(const SipHost& other) const;
    bool operator!=(const SipHost& other) const { return !(*this == other); }

    Type m_nType = NONE;
    // Name or address text; IPv6 without brackets.
    std::string m_sHost;
};

class SipPort {
public:
    SipPort() = default;
    SipPort(int port) : m_nPort(port) {}  // NOLINT: implicit on purpose

    // When ":" follows: an integer (kind 9 without one) from 1 to 65535
    // (kind 12 outside). Without ":" nothing is read.
    void Scan(zor::sip::LineScanner& scanner);
    // ":" and the port when it is 1 or more.
    void Print(SipPrinter& printer) const;

    static int GetDefaultPort(const SipTransportType& transport);

    int GetPort() const { return m_nPort; }
    bool IsSet() const { return m_nPort > 0; }

    // Below 1: no port.
    int m_nPort = -1;
};

// Two ports compared with a missing one counting as 5060, whatever the
// scheme or transport.
bool SipPortEqual(const SipPort& a, const SipPort& b);

// name[=value] parameter of headers.
class SipGenericParam {
public:
    enum Kind : int { NO_VALUE = 0, TOKEN = 1, QUOTED = 2 };

    SipGenericParam() = default;
    explicit SipGenericParam(std::string name) : m_sName(std::move(name)) {}
    SipGenericParam(std::string name, std::string token)
        : m_sName(std::move(name)), m_nKind(TOKEN), m_sToken(std::move(token)) {}
    static SipGenericParam Quoted(std::string name, std::string value);

    void Scan(zor::sip::LineScanner& scanner);
    // After "=": a quoted string (stored unquoted) or a token; neither throws
    // kind 33.
    void ScanAfterName(const std::string& name, zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;

    const std::string& GetName() const { return m_sName; }
    // The token or the unquoted value; empty without a value.
    const std::string& GetValue() const;
    void clear();

    // Names byte for byte, kinds, token values without case, quoted values
    // byte for byte.
    bool operator==(const SipGenericParam& other) const;

    static const SipGenericParam* FindByName(const std::vector<SipGenericParam>& params,
                                             const std::string& name);

    std::string m_sName;
    Kind m_nKind = NO_VALUE;
    std::string m_sToken;
    std::string m_sQuoted;
};

// A URI parameter other than the well-known ones; stored %-decoded.
class SipOtherParam {
public:
    SipOtherParam() = default;
    SipOtherParam(std::string name, std::string value)
        : m_sName(std::move(name)), m_sValue(std::move(value)) {}

    // Name and optional "=" value of unreserved, param-unreserved and escaped
    // characters. False, with nothing read, when no name stands here.
    bool Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;

    const std::string& GetName() const { return m_sName; }
    const std::string& GetValue() const { return m_sValue; }

    bool operator==(const SipOtherParam& other) const = default;

    std::string m_sName;
    std::string m_sValue;
};

class SipCallID {
public:
    SipCallID() = default;
    SipCallID(const std::string& id, const std::string& host) { SetIdAtHost(id, host); }

    void SetIdAtHost(const std::string& id, const std::string& host);
    // A word, and "@" and a second word when "@" follows.
    void Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;

    const std::string& GetText() const { return m_sText; }
    bool operator==(const SipCallID& other) const = default;

    std::string m_sText;
};

class SipQValue {
public:
    SipQValue() = default;
    explicit SipQValue(int thousandths) : m_nValue(thousandths) {}

    // "0." and up to three digits, or "1." and up to three zeros; the point
    // is required. Kind 23 otherwise.
    void Scan(zor::sip::LineScanner& scanner);
    // "1.000", or "0." and three digits.
    void Print(SipPrinter& printer) const;

    bool IsSet() const { return m_nValue >= 0; }

    // Thousandths; negative where an owner uses it for "absent".
    int m_nValue = -1;
};

class SipCSeq {
public:
    SipCSeq() = default;
    explicit SipCSeq(std::uint32_t number) : m_bPresent(true), m_nNumber(number) {}

    void Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;

    bool m_bPresent = false;
    std::uint32_t m_nNumber = 0;
};

// An option tag (Require, Supported, Unsupported).
class SipExtension {
public:
    static const char* const EXTENSION_NOREFERSUB;
    static const char* const EXTENSION_MS_COM_AUTOEXTEND;
    static const char* const EXTENSION_MS_BE_NOTIFY;
    static const char* const EXTENSION_MS_PIGGYBACK_FIRST_NOTIFY;
    static const char* const EXTENSION_GEOLOCATION;

    SipExtension() = default;
    explicit SipExtension(std::string tag) : m_sTag(std::move(tag)) {}

    void Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;

    const std::string& GetTag() const { return m_sTag; }
    bool operator==(const SipExtension& other) const = default;

    std::string m_sTag;
};

// product[/version] of User-Agent and Server; stored %-decoded.
class SipProduct {
public:
    SipProduct() = default;
    SipProduct(std::string product, std::string version)
        : m_sProduct(std::move(product)), m_sVersion(std::move(version)) {}

    // A new product owned by the caller, or null when no token stands here.
    // After "/" a missing version token throws kind 6.
    static SipProduct* Match(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;
    std::string ToString() const;

    std::string m_sProduct;
    std::string m_sVersion;
};

class SipTimestamp {
public:
    // Seconds with an optional fraction, or only a fraction. False changes
    // nothing.
    bool Match(zor::sip::LineScanner& scanner);
    // Match, throwing kind 28.
    void Scan(zor::sip::LineScanner& scanner);
    // The text becomes the whole seconds, "." and six digits of microseconds.
    void SetTime(const zor::base::NtpTime& time);
    void Print(SipPrinter& printer) const;

    std::string m_sText;
    zor::base::NtpTime m_Time;
};
