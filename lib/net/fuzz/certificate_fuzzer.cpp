// Fuzzes certificate reading: PEM text as given, and the input as the DER
// body of a PEM certificate. Whatever is read must write back as PEM that
// reads to the same certificate (fingerprints and every derived text), the
// wrapper and the host check must cope with any names, and the time parsers
// with any text.
#include <openssl/asn1.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "zor/net/Certificate.h"
#include "zor/net/CertificateAcceptor.h"

namespace {

using zor::net::Certificate;

// Aborts instead of returning a failure, because a crash is what libFuzzer records with its input;
// unlike assert, it still works under NDEBUG.
void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

std::string AsPem(const std::uint8_t* data, std::size_t size) {
    std::string text = "-----BEGIN CERTIFICATE-----\n";
    // Each 48-byte step encodes to 64 characters, and line has one more for the NUL that
    // EVP_EncodeBlock writes. Only the last step can be shorter, so padding appears only at the
    // end: 50 bytes give one line of 64 characters and one of 4.
    for (std::size_t at = 0; at < size; at += 48) {
        const std::size_t n = size - at < 48 ? size - at : 48;
        unsigned char line[65];
        const int length = EVP_EncodeBlock(line, data + at, static_cast<int>(n));
        text.append(reinterpret_cast<const char*>(line), static_cast<std::size_t>(length));
        text += '\n';
    }
    return text + "-----END CERTIFICATE-----\n";
}

void CheckCertificate(const std::string& pem) {
    auto certificate = std::make_shared<Certificate>(pem, pem);
    if (!certificate->IsInitialized()) {
        // A failed read must leave no half-filled texts behind, and the checks below need a
        // certificate.
        Check(certificate->GetSubject().empty() && certificate->GetSerial().empty() &&
              certificate->GetSHA256Fingerprint().empty());
        return;
    }
    Check(certificate->GetSHA1Fingerprint().size() == 20);
    Check(certificate->GetSHA256Fingerprint().size() == 32);
    // 32 bytes as two hex digits each, with 31 separators between them: 64 + 31 = 95.
    Check(Certificate::FingerprintToRfc4572(certificate->GetSHA256Fingerprint()).size() == 95);
    const std::string& serial = certificate->GetSerial();
    // A serial needs digits after its sign, and a negative one may not start with a zero. The find
    // only rejects "-0" at position 0.
    Check(!serial.empty() && serial != "-" && serial.find("-0") != 0);

    const std::string written = Certificate::X509ToString(certificate->GetX509());
    Check(!written.empty());
    Certificate again(written);
    Check(again.IsInitialized());
    Check(again.GetSHA256Fingerprint() == certificate->GetSHA256Fingerprint());
    Check(again.GetSubject() == certificate->GetSubject());
    Check(again.GetIssuer() == certificate->GetIssuer());
    Check(again.GetSerial() == certificate->GetSerial());
    Check(again.GetSubjectAltNames() == certificate->GetSubjectAltNames());
    Check(again.GetValidFrom() == certificate->GetValidFrom());
    Check(again.GetValidUntil() == certificate->GetValidUntil());
    // Compared with the first written text, not with the input, which may hold the same
    // certificate in another layout.
    Check(Certificate::X509ToString(again.GetX509()) == written);

    zor::net::CertificateWrapper wrapper(certificate);
    Check(wrapper.x509 == written && wrapper.subject == certificate->GetSubject());

    zor::net::CertificateAcceptorDefault acceptor;
    for (const std::string& name : certificate->GetSubjectAltNames()) {
        Check(!name.empty());
        // A certificate's own name need not match as a host, so only the range of the result is
        // checked.
        const auto code = acceptor.is_host_allowed(certificate, name);
        Check(code >= zor::net::CertificateAcceptor::HostMatch &&
              code <= zor::net::CertificateAcceptor::WildcardNotAllowed);
    }
    // Runs even when the certificate lists no alternative names; the result is free, the call just
    // has to return.
    acceptor.is_host_allowed(certificate, "host.example.com");
}

void CheckTime(const std::uint8_t* data, std::size_t size) {
    for (int type : {V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME}) {
        ASN1_STRING* time = ASN1_STRING_type_new(type);
        if (time == nullptr) {
            return;
        }
        // ASN1_STRING_set copies the bytes without checking that they form a time, so the parser
        // meets malformed text under both types.
        if (ASN1_STRING_set(time, data, static_cast<int>(size < 20 ? size : 20)) == 1) {
            std::string out;
            Certificate::TimeToString(time, out, "%d %B %Y %X");
            Check(out.size() < 50);
        }
        ASN1_STRING_free(time);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) {
        return 0;
    }
    CheckCertificate(std::string(reinterpret_cast<const char*>(data), size));
    // Wrapping the bytes lets inputs reach the DER parser without having to contain valid markers
    // and base64.
    CheckCertificate(AsPem(data, size));
    CheckTime(data, size);
    return 0;
}
