// Fuzzes the readers of the web-ticket replies and the target check. Whatever
// the text, every reader returns without throwing, and what a reader accepts
// keeps its shape: a chosen port is a supported one with its location, the
// server entropy is 32 bytes, a certificate is PEM in lines of 64 characters
// that are Base64, and a trusted target is https (in any case) with a host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "zor/base/Ascii.h"
#include "zor/msproto/WTAuthNamespaces.h"
#include "zor/msproto/WTAuthReplies.h"

namespace {

using namespace zor::msproto::wta;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Base64Line(const std::string& line) {
    if (line.empty() || line.size() > 64) {
        return false;
    }
    for (const char c : line) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void CheckPem(const std::string& pem) {
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----\r\n";
    static const std::string kEnd = "-----END CERTIFICATE-----\r\n";
    Check(pem.starts_with(kBegin) && pem.ends_with("\r\n" + kEnd));
    std::size_t at = kBegin.size();
    const std::size_t stop = pem.size() - kEnd.size();
    while (at < stop) {
        const std::size_t end = pem.find("\r\n", at);
        Check(end != std::string::npos && end + 2 <= stop);
        const std::string line = pem.substr(at, end - at);
        Check(Base64Line(line));
        at = end + 2;
        // Only the last line may be shorter.
        Check(line.size() == 64 || at == stop);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);

    CertServiceMetadata metadata;
    if (ReadCertServiceMetadata(text, metadata)) {
        IsTrustedTarget(metadata.webTicketMexAddress, "sts.example.com", "sip.example.com");
    }
    std::map<std::string, std::string> ports;
    if (ReadWebTicketServicePorts(text, ports)) {
        std::string name;
        std::string location;
        if (ChooseWebTicketPort(ports, name, location)) {
            Check((name == kPortWinNegotiate || name == kPortWsFedBearer) &&
                  ports.at(name) == location);
        }
    }
    LiveIdToken token;
    if (ReadLiveIdToken(text, token)) {
        Check(!token.token.empty() && !token.created.empty());
    }
    SecurityTokenReply reply;
    if (ReadSecurityToken(text, reply)) {
        Check(reply.serverEntropy.size() == 32 && reply.assertion.starts_with("<saml:Assertion"));
    }
    std::string pem;
    if (ReadPublishedCertificate(text, pem)) {
        CheckPem(pem);
    }
    if (IsTrustedTarget(text, "sts.example.com", "sip.example.com")) {
        // The scheme is case-insensitive; the HTTP client lowers it.
        Check(zor::base::ascii::StartsWithIgnoreCase(text, "https://") && !UrlHost(text).empty());
    }
    return 0;
}
