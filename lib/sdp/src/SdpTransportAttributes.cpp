/*
 * Turns SDP a= lines into transport and security attributes (ICE credentials, RTCP port, SRTP
 * keys, DTLS fingerprint and setup role) and writes such attributes back as text. Parsing starts
 * with MatchLine on the scanner; the captures of that match are then checked, and a null result
 * tells the caller that no attribute came of it. Where Scan and detail::ScanShared share a
 * template, its M parameter picks a raw or a shared pointer, so both entry points accept exactly
 * the same lines. Print is the reverse path and leaves out optional parts that hold zero, false or
 * empty values.
 */
#include "zor/sip/SdpTransportAttributes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "SdpAttributeMaking.h"
#include "SdpAttributeReading.h"
#include "SdpLineMatchers.h"
#include "zor/base/SecureWipe.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

namespace zor::sip {

namespace {

constexpr const char* kFingerprintPattern = "fingerprint:([0-9a-zA-Z\\-]+) ([0-9A-Z:]+)";
constexpr const char* kSetupPattern = "setup:(active|passive|actpass|holdconn)";
// Matches the a=connection attribute; detail::kConnectionPattern is a separate pattern for the c=
// line, so the qualifier matters.
constexpr const char* kConnectionPattern = "connection:(new|existing)";

// The last occurrence of a repeated group; empty when it took no part.
std::string_view LastCapture(const SdpScanner& scanner, std::size_t group) {
    // Zero has to be tested first, because spans - 1 would wrap around for a group that took no
    // part.
    const std::size_t spans = scanner.CaptureSpans(group);
    return spans == 0 ? std::string_view() : scanner.CaptureView(group, spans - 1);
}

// Position is the hash tag minus one: "sha-1" belongs to tag 1 and "md5" to tag 7. HashName and
// ReadFingerprint both index by that rule, so a new name must keep the order of HashFuncTag.
const char* const kHashNames[] = {"sha-1",   "sha-224", "sha-256", "sha-384",
                                  "sha-512", "md2",     "md5"};

}  // namespace

void SdpProperty::Print(SipPrinter& printer) const {
    printer << "a=" << m_sText << SipPrinter::EndOfLine();
}

void SdpStringValue::Print(SipPrinter& printer) const {
    printer << "a=" << m_sName << ":" << m_sValue << SipPrinter::EndOfLine();
}

namespace {
// The ICE credentials: one word after the name.
template <class M, class T>
typename M::template Ptr<T> ReadIceValue(SdpScanner& scanner, const char* pattern) {
    // Both credentials share this reader; T decides which attribute is built and the pattern
    // decides which name is accepted.
    if (!scanner.MatchLine('a', pattern)) {
        return nullptr;
    }
    return M::template Make<T>(scanner.Capture(0));
}

// Group 0 is the port and group 2 the optional address. Port 0, a number over kMaxPort or an
// address that does not parse rejects the whole line instead of yielding a half-filled attribute.
template <class M>
typename M::template Ptr<SdpRtcpPort> ReadRtcpPort(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kRtcpPattern)) {
        return nullptr;
    }
    const std::optional<std::uint32_t> port =
        zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0), detail::kMaxPort);
    if (!port || *port == 0) {
        return nullptr;
    }
    // Without an address on the line the wildcard address stays in place, which Print recognises
    // and leaves out again.
    zor::net::inet_address address = zor::net::inet_address::default_any();
    if (scanner.CaptureSpans(2) > 0) {
        const std::optional<zor::net::inet_address> parsed =
            detail::ParseIpLiteral(std::string(LastCapture(scanner, 2)));
        if (!parsed) {
            return nullptr;
        }
        address = *parsed;
    }
    // The port is set last because the assignment from the parsed address replaces the whole
    // object, including any port set earlier.
    address.port(static_cast<std::uint16_t>(*port));
    return M::template Make<SdpRtcpPort>(address);
}
}  // namespace

SdpIceUserFragment* SdpIceUserFragment::Scan(SdpScanner& scanner) {
    return ReadIceValue<detail::MakeRaw, SdpIceUserFragment>(scanner, detail::kIceUfragPattern);
}

// This specialisation builds the attribute under shared ownership from the start and returns it as
// a pointer to the base class.
template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpIceUserFragment>(SdpScanner& scanner) {
    return ReadIceValue<detail::MakeShared, SdpIceUserFragment>(scanner, detail::kIceUfragPattern);
}

SdpIcePassword::~SdpIcePassword() {
    // The destructor body runs before the members are destroyed, so the password is overwritten
    // while the string still owns its memory.
    zor::base::SecureWipe(m_sValue);
}

SdpIcePassword* SdpIcePassword::Scan(SdpScanner& scanner) {
    return ReadIceValue<detail::MakeRaw, SdpIcePassword>(scanner, detail::kIcePwdPattern);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpIcePassword>(SdpScanner& scanner) {
    return ReadIceValue<detail::MakeShared, SdpIcePassword>(scanner, detail::kIcePwdPattern);
}

SdpRtcpPort* SdpRtcpPort::Scan(SdpScanner& scanner) {
    return ReadRtcpPort<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpRtcpPort>(SdpScanner& scanner) {
    return ReadRtcpPort<detail::MakeShared>(scanner);
}

void SdpRtcpPort::Print(SipPrinter& printer) const {
    printer << "a=rtcp:" << static_cast<unsigned int>(m_Address.port());
    if (m_Address.is_address_specified()) {
        printer << (m_Address.is_v6() ? " IN IP6 " : " IN IP4 ") << m_Address.to_address_string();
    }
    printer << SipPrinter::EndOfLine();
}

SdpRtcpMultiplexing* SdpRtcpMultiplexing::Scan(SdpScanner& scanner) {
    return scanner.MatchLine('a', detail::kRtcpMuxPattern) ? new SdpRtcpMultiplexing() : nullptr;
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpRtcpMultiplexing>(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kRtcpMuxPattern)) {
        return nullptr;
    }
    return std::make_shared<SdpRtcpMultiplexing>();
}

void SdpRtcpMultiplexing::Print(SipPrinter& printer) const {
    printer << "a=rtcp-mux" << SipPrinter::EndOfLine();
}

void SdpRtcpRSize::Print(SipPrinter& printer) const {
    printer << "a=rtcp-rsize" << SipPrinter::EndOfLine();
}

namespace {
// Fills an SRTPProfile from the capture groups and hands it over only when the line is acceptable.
// An unreadable tag, lifetime or KDR rejects the line, whereas an unusable WSH is merely ignored.
template <class M>
typename M::template Ptr<SdpCryptoAttribute> ReadCrypto(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kCryptoPattern)) {
        return nullptr;
    }
    SRTPProfile profile;
    // Groups: 0 tag, 1 suite, 2 key, 3 lifetime, 4 MKI, 5 FEC_KEY,
    // 6 FEC_ORDER, 7 KDR, 8-10 the three flags, 11 WSH.
    const std::optional<std::uint32_t> tag =
        zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0));
    if (!tag) {
        return nullptr;
    }
    profile.tag = *tag;
    profile.suite = scanner.CaptureView(1);
    profile.key = std::make_shared<SRTPKey>(scanner.Capture(2));
    if (scanner.CaptureSpans(3) > 0) {
        // The capture still carries its "|2^" prefix, so "|2^20" becomes "20" and the exponent 20
        // is stored, not the packet count. Exponents outside 1 to 64 reject the line, which also
        // keeps 0 free to mean "no lifetime" in Print.
        const std::optional<int> power =
            zor::base::ReadDecimal(scanner.CaptureView(3).substr(3), 64);
        if (!power || *power < 1) {
            return nullptr;
        }
        profile.lifetime = *power;
    }
    if (scanner.CaptureSpans(4) > 0) {
        // Drops the leading "|" that Print puts back, so "|1:4" is stored as "1:4".
        profile.mki = scanner.CaptureView(4).substr(1);
    }
    if (scanner.CaptureSpans(6) > 0) {
        // When the parameter is repeated the last one counts, and any value other than SRTP_FEC
        // gives false.
        profile.fecOrderSRTP_FEC = LastCapture(scanner, 6) == "SRTP_FEC";
    }
    if (scanner.CaptureSpans(7) > 0) {
        // The rate is an exponent with an upper limit of 24. KDR=0 is accepted, but Print treats 0
        // as absent and does not write it back.
        const std::optional<int> kdr = zor::base::ReadDecimal(LastCapture(scanner, 7), 24);
        if (!kdr) {
            return nullptr;
        }
        profile.keyDerivationRate = *kdr;
    }
    // These flags have no value; the mere presence of the group sets them.
    profile.unauthenticatedSRTP = scanner.CaptureSpans(8) > 0;
    profile.unencryptedSRTP = scanner.CaptureSpans(9) > 0;
    profile.unencryptedSRTCP = scanner.CaptureSpans(10) > 0;
    if (scanner.CaptureSpans(11) > 0) {
        // RFC 4568 section 6.3.7: a hint below 64 is meaningless.
        const std::optional<int> wsh = zor::base::ReadDecimal<int>(LastCapture(scanner, 11));
        // WSH=128 is stored, while WSH=32 leaves the field untouched and the rest of the line
        // still counts.
        if (wsh && *wsh > 63) {
            profile.windowSizeHint = *wsh;
        }
    }
    return M::template Make<SdpCryptoAttribute>(std::move(profile));
}
}  // namespace

SdpCryptoAttribute* SdpCryptoAttribute::Scan(SdpScanner& scanner) {
    return ReadCrypto<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpCryptoAttribute>(SdpScanner& scanner) {
    return ReadCrypto<detail::MakeShared>(scanner);
}

// Lifetime and MKI belong to the inline key and follow it without a space, whereas the session
// parameters are each preceded by one. With tag 1, lifetime 20 and MKI "1:4" the key part ends in
// "|2^20|1:4". A null key leaves nothing after "inline:" but the line is still written.
void SdpCryptoAttribute::Print(SipPrinter& printer) const {
    const SRTPProfile& p = m_Profile;
    printer << "a=crypto:" << static_cast<unsigned int>(p.tag) << " " << p.suite << " inline:";
    if (p.key) {
        printer << p.key->getKeyInBase64();
    }
    if (p.lifetime != 0) {
        printer << "|2^" << p.lifetime;
    }
    if (!p.mki.empty()) {
        printer << "|" << p.mki;
    }
    if (p.windowSizeHint != 0) {
        printer << " WSH=" << p.windowSizeHint;
    }
    if (p.keyDerivationRate != 0) {
        printer << " KDR=" << p.keyDerivationRate;
    }
    if (p.unencryptedSRTP) {
        printer << " UNENCRYPTED_SRTP";
    }
    if (p.unencryptedSRTCP) {
        printer << " UNENCRYPTED_SRTCP";
    }
    if (p.unauthenticatedSRTP) {
        printer << " UNAUTHENTICATED_SRTP";
    }
    if (p.fecOrderSRTP_FEC) {
        printer << " FEC_ORDER=SRTP_FEC";
    }
    printer << SipPrinter::EndOfLine();
}

SdpFingerprint::SdpFingerprint(zor::encryption::HashFuncTag hash, const std::string& fingerprint) {
    m_Profile.hashFunction = hash;
    m_Profile.fingerprint = fingerprint;
}

const char* SdpFingerprint::HashName(int hash) {
    // Any number outside 1 to 7 gives an empty string, so the table is never read out of bounds.
    return hash >= 1 && hash <= 7 ? kHashNames[hash - 1] : "";
}

namespace {
template <class M>
typename M::template Ptr<SdpFingerprint> ReadFingerprint(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kFingerprintPattern)) {
        return nullptr;
    }
    const std::string name = scanner.Capture(0);
    // MD2 and MD5 are broken digests (RFC 8122 section 5): such a line is
    // dropped like an unknown name.
    for (int hash = zor::encryption::HASH_FUNC_SHA1; hash <= zor::encryption::HASH_FUNC_SHA512;
         ++hash) {
        // Case is ignored here, and the tag rather than the received spelling is kept: "SHA-256"
        // matches index 2, becomes tag 3 and is printed as "sha-256".
        if (SipUtils::EqualIgnoreCase(name, kHashNames[hash - 1])) {
            return M::template Make<SdpFingerprint>(static_cast<zor::encryption::HashFuncTag>(hash),
                                                    scanner.Capture(1));
        }
    }
    return nullptr;
}
}  // namespace

SdpFingerprint* SdpFingerprint::Scan(SdpScanner& scanner) {
    return ReadFingerprint<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpFingerprint>(SdpScanner& scanner) {
    return ReadFingerprint<detail::MakeShared>(scanner);
}

void SdpFingerprint::Print(SipPrinter& printer) const {
    printer << "a=fingerprint:" << HashName(m_Profile.hashFunction) << " " << m_Profile.fingerprint
            << SipPrinter::EndOfLine();
}

// The index is the role number held in m_nRole. A role added here also has to be added to
// kSetupPattern, to the loop bound in ReadSetup and to the range check in Print.
const char* const SdpSetup::SetupRoles[4] = {"active", "passive", "actpass", "holdconn"};

namespace {
template <class M>
typename M::template Ptr<SdpSetup> ReadSetup(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kSetupPattern)) {
        return nullptr;
    }
    const std::string_view role = scanner.CaptureView(0);
    for (int i = 0; i < 4; ++i) {
        // The role is stored as its position in the table, so "actpass" gives 2.
        if (role == SdpSetup::SetupRoles[i]) {
            return M::template Make<SdpSetup>(i);
        }
    }
    return nullptr;
}
}  // namespace

SdpSetup* SdpSetup::Scan(SdpScanner& scanner) {
    return ReadSetup<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpSetup>(SdpScanner& scanner) {
    return ReadSetup<detail::MakeShared>(scanner);
}

void SdpSetup::Print(SipPrinter& printer) const {
    // A role without a table entry writes no line at all, rather than an a=setup line with no
    // value.
    if (m_nRole < 0 || m_nRole > 3) {
        return;
    }
    printer << "a=setup:" << SetupRoles[m_nRole] << SipPrinter::EndOfLine();
}

// Indexed by m_nKind in Print, so NEW and EXISTING must stay in step with the order of these
// texts.
const char* const SdpConnection::ConnectionTypes[2] = {"new", "existing"};

SdpConnection* SdpConnection::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kConnectionPattern)) {
        return nullptr;
    }
    // The pattern admits just two words, so whatever is not "new" must be "existing".
    return new SdpConnection(scanner.Capture(0) == "new" ? NEW : EXISTING);
}

void SdpConnection::Print(SipPrinter& printer) const {
    if (m_nKind < 0 || m_nKind > 1) {
        return;
    }
    printer << "a=connection:" << ConnectionTypes[m_nKind] << SipPrinter::EndOfLine();
}

}  // namespace zor::sip
