#pragma once

// Readers of the web-ticket workflow's replies and the checks of the
// addresses they carry. Pure functions of their input: the workflow's steps
// call them, tests and fuzz targets call them directly. Nothing here logs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zor::msproto::wta {

// What the certificate service's metadata names.
struct CertServiceMetadata {
    std::string webTicketMexAddress;  // the web ticket service's metadata
    std::string appliesToAddress;     // the certificate service's endpoint
};
bool ReadCertServiceMetadata(const std::string& reply, CertServiceMetadata& out);

// Port name to location of the first wsdl:service, which must be named
// "WebTicketService"; a name seen twice keeps its first location.
bool ReadWebTicketServicePorts(const std::string& reply, std::map<std::string, std::string>& out);

// The first supported port ("WebTicketServiceWinNegotiate", then
// "WsFedBearer") with its location; false when neither is offered.
bool ChooseWebTicketPort(const std::map<std::string, std::string>& ports, std::string& name,
                         std::string& location);

// The online identity service's token (its EncryptedData element as text)
// and the creation time of the reply's first wsu:Created.
struct LiveIdToken {
    std::string token;
    std::string created;
};
bool ReadLiveIdToken(const std::string& reply, LiveIdToken& out);

// The security token service's reply: server entropy (32 bytes, padded with
// zeros), the SAML assertion text, its identifier and the lifetime's start.
struct SecurityTokenReply {
    std::vector<unsigned char> serverEntropy;
    std::string assertion;
    std::string assertionId;
    std::string created;
};
bool ReadSecurityToken(const std::string& reply, SecurityTokenReply& out);

// The issued certificate as PEM: the Base64 of the reply's
// BinarySecurityToken without white space, checked to decode, in lines of 64
// characters, CR LF before the end marker. False for anything else.
bool ReadPublishedCertificate(const std::string& reply, std::string& pem);

// The host of an absolute http(s) URL, lower-cased, without port or user
// part (a bracketed IPv6 literal in CanonicalIPv6's form); empty when the
// text is no such URL.
std::string UrlHost(const std::string& url);

// An IPv6 address (without brackets) in its canonical text inside brackets
// ("2001:DB8:0::1" gives "[2001:db8::1]"); empty when it is none.
std::string CanonicalIPv6(const std::string& address);

// The domain of a registrar host, lower-cased: its parent domain, never above
// its registrable domain by the public suffix list ("sip.example.co.uk" and
// "example.co.uk" give "example.co.uk"); "" for a public suffix, a bare label
// or an address literal, which have no domain above themselves.
std::string RegistrarDomain(const std::string& registrarHost);

// True when `url` is https and its host is `stsHost` or lies inside the
// registrar's domain: the registrar host itself, or below its
// RegistrarDomain ("sip.example.com" admits "web.example.com", never
// "example.org", "com" or anything under "co.uk").
bool IsTrustedTarget(const std::string& url, const std::string& stsHost,
                     const std::string& registrarHost);

}  // namespace zor::msproto::wta
