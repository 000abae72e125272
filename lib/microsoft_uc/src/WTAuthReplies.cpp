#include "zor/msproto/WTAuthReplies.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <memory>

#include "zor/base/Ascii.h"
#include "zor/base/Base64.h"
#include "zor/base/DecimalReader.h"
#include "zor/base/SecureWipe.h"
#include "zor/msproto/WTAuthNamespaces.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlWriter.h"

namespace zor::msproto::wta {
namespace {

// The system's public suffix list when newer than the built-in one.
const psl_ctx_t* PublicSuffixes() {
    static const psl_ctx_t* const suffixes = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return suffixes;
}

using zor::webapi::XmlElement;
using zor::webapi::XmlNamespace;

XmlNamespace Ns(const char* uri) {
    return XmlNamespace("", uri);
}

// The parsed document's root element; null for a parse error or a text
// without element.
struct Parsed {
    zor::webapi::XmlParser parser;
    const XmlElement* root = nullptr;

    explicit Parsed(const std::string& text) {
        parser.m_skipWhitespaceText = true;
        parser.m_keepUtf8 = true;
        parser.startParsing();
        parser.continueParsing(text.data(), text.size());
        parser.stopParsing();
        if (!parser.m_error && parser.m_document && parser.m_document->m_rootElement) {
            root = parser.m_document->m_rootElement->asElement();
        }
    }
};

// Follows a path of children; null when a step is missing.
const XmlElement* Path(const XmlElement* from,
                       std::initializer_list<std::pair<const char*, const char*>> steps) {
    for (const auto& [uri, name] : steps) {
        if (from == nullptr) {
            return nullptr;
        }
        from = zor::webapi::findChild(from, Ns(uri), name);
    }
    return from;
}

const std::string* Attribute(const XmlElement* element, const char* name) {
    const auto* attribute = element->getAttribute(false, XmlNamespace::m_nullNamespace, name);
    return attribute ? &attribute->m_value : nullptr;
}

// The first child of that name whose `attribute` equals `value`.
const XmlElement* ChildWith(const XmlElement* parent, const char* uri, const char* name,
                            const char* attribute, const std::string& value) {
    for (const XmlElement* child = zor::webapi::findNext(parent, nullptr, Ns(uri), name, false);
         child != nullptr; child = zor::webapi::findNext(parent, child, Ns(uri), name, false)) {
        const std::string* found = Attribute(child, attribute);
        if (found != nullptr && *found == value) {
            return child;
        }
    }
    return nullptr;
}

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

}  // namespace

std::string CanonicalIPv6(const std::string& address) {
    in6_addr binary{};
    if (address.size() >= INET6_ADDRSTRLEN || inet_pton(AF_INET6, address.c_str(), &binary) != 1) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, &binary, text, sizeof text) == nullptr) {
        return {};
    }
    return "[" + std::string(text) + "]";
}

bool ReadCertServiceMetadata(const std::string& reply, CertServiceMetadata& out) {
    out = {};
    Parsed parsed(reply);
    const XmlElement* definitions = Path(parsed.root, {{kSoap12Ns, "Body"},
                                                       {kMexNs, "Metadata"},
                                                       {kMexNs, "MetadataSection"},
                                                       {kWsdlNs, "definitions"}});
    if (definitions == nullptr) {
        return false;
    }
    const XmlElement* policy = ChildWith(definitions, kPolicyNs, "Policy", "Id", kCertPolicyId);
    const XmlElement* address = Path(policy, {{kPolicyNs, "ExactlyOne"},
                                              {kPolicyNs, "All"},
                                              {kSecurityPolicyNs, "EndorsingSupportingTokens"},
                                              {kPolicyNs, "Policy"},
                                              {kSecurityPolicyNs, "IssuedToken"},
                                              {kSecurityPolicyNs, "Issuer"},
                                              {kAddressingNs, "Metadata"},
                                              {kMexNs, "Metadata"},
                                              {kMexNs, "MetadataSection"},
                                              {kMexNs, "MetadataReference"},
                                              {kAddressingNs, "Address"}});
    const XmlElement* service = zor::webapi::findChild(definitions, Ns(kWsdlNs), "service");
    const XmlElement* port =
        service ? ChildWith(service, kWsdlNs, "port", "name", kCertPortName) : nullptr;
    const XmlElement* applies =
        Path(port, {{kAddressingNs, "EndpointReference"}, {kAddressingNs, "Address"}});
    if (address == nullptr || applies == nullptr) {
        return false;
    }
    out.webTicketMexAddress = zor::webapi::getText(address, false);
    out.appliesToAddress = zor::webapi::getText(applies, false);
    return true;
}

bool ReadWebTicketServicePorts(const std::string& reply, std::map<std::string, std::string>& out) {
    out.clear();
    Parsed parsed(reply);
    if (parsed.root == nullptr) {
        return false;
    }
    const XmlElement* service =
        parsed.root->m_name->m_localName == "service" && parsed.root->m_name->m_namespace &&
                parsed.root->m_name->m_namespace->m_uri == kWsdlNs
            ? parsed.root
            : zor::webapi::findChildRecursive(parsed.root, Ns(kWsdlNs), "service");
    const std::string* serviceName = service ? Attribute(service, "name") : nullptr;
    if (serviceName == nullptr || *serviceName != kWebTicketServiceName) {
        return false;
    }
    for (const XmlElement* port =
             zor::webapi::findNext(service, nullptr, Ns(kWsdlNs), "port", false);
         port != nullptr; port = zor::webapi::findNext(service, port, Ns(kWsdlNs), "port", false)) {
        const std::string* name = Attribute(port, "name");
        const XmlElement* address =
            name ? zor::webapi::findChildRecursive(port, Ns(kWsdlSoapNs), "address") : nullptr;
        const std::string* location = address ? Attribute(address, "location") : nullptr;
        if (location != nullptr) {
            out.emplace(*name, *location);  // the first location of a name stays
        }
    }
    return true;
}

bool ChooseWebTicketPort(const std::map<std::string, std::string>& ports, std::string& name,
                         std::string& location) {
    name.clear();
    location.clear();
    for (const char* supported : {kPortWinNegotiate, kPortWsFedBearer}) {
        const auto found = ports.find(supported);
        if (found != ports.end()) {
            name = found->first;
            location = found->second;
            return true;
        }
    }
    return false;
}

bool ReadLiveIdToken(const std::string& reply, LiveIdToken& out) {
    out = {};
    Parsed parsed(reply);
    if (parsed.root == nullptr) {
        return false;
    }
    const XmlElement* requested =
        zor::webapi::findChildRecursive(parsed.root, Ns(kTrust2005Ns), "RequestedSecurityToken");
    const XmlElement* encrypted =
        requested ? zor::webapi::findChild(requested, Ns(kXmlEncNs), "EncryptedData") : nullptr;
    const XmlElement* created =
        zor::webapi::findChildRecursive(parsed.root, Ns(kUtilityNs), "Created");
    if (encrypted == nullptr || created == nullptr) {
        return false;
    }
    const std::string createdText = zor::webapi::getText(created, true);
    if (createdText.empty()) {
        return false;
    }
    // The element on its own, with the namespaces it uses declared on it.
    auto copy = std::make_shared<zor::webapi::XmlDocument>();
    copy->setRootElement(copy->createCopy(encrypted));
    auto* root = copy->m_rootElement ? copy->m_rootElement->asElement() : nullptr;
    if (root == nullptr) {
        return false;
    }
    // The declarations in scope, each prefix once, nearest first.
    std::vector<std::string> declared;
    for (const auto& ns : root->m_namespaces) {
        declared.push_back(ns->m_prefix);
    }
    for (const XmlElement* above = encrypted->m_parent; above != nullptr; above = above->m_parent) {
        for (const auto& ns : above->m_namespaces) {
            if (std::find(declared.begin(), declared.end(), ns->m_prefix) == declared.end()) {
                declared.push_back(ns->m_prefix);
                root->add(std::make_shared<XmlNamespace>(ns->m_prefix, ns->m_uri));
            }
        }
    }
    zor::webapi::XmlStringWriter writer;
    writer.setCanonicalizerFormatting();
    writer.m_utf8 = true;
    writer.write(copy);
    out.token = std::move(writer.m_string);
    out.created = createdText;
    return true;
}

bool ReadSecurityToken(const std::string& reply, SecurityTokenReply& out) {
    out = {};
    Parsed parsed(reply);
    const XmlElement* collection = Path(
        parsed.root, {{kSoapNs, "Body"}, {kTrustNs, "RequestSecurityTokenResponseCollection"}});
    const XmlElement* response = Path(collection, {{kTrustNs, "RequestSecurityTokenResponse"}});
    const XmlElement* lifetime = Path(response, {{kTrustNs, "Lifetime"}});
    if (lifetime == nullptr) {
        return false;
    }
    const XmlElement* secret =
        zor::webapi::findChildRecursive(collection, Ns(kTrustNs), "BinarySecret");
    const XmlElement* assertion =
        zor::webapi::findChildRecursive(response, Ns(kSamlNs), "Assertion");
    const std::string* assertionId = assertion ? Attribute(assertion, "AssertionID") : nullptr;
    const XmlElement* created = zor::webapi::findChild(lifetime, Ns(kUtilityNs), "Created");
    const std::size_t begin = reply.find("<saml:Assertion");
    if (secret == nullptr || assertionId == nullptr || created == nullptr ||
        begin == std::string::npos) {
        return false;
    }
    std::size_t decodedLength = 0;
    std::unique_ptr<unsigned char[]> decoded(
        zor::base::b64_decode(zor::webapi::getText(secret, true), &decodedLength));
    if (!decoded) {
        return false;
    }
    out.serverEntropy.assign(32, 0);
    std::copy_n(decoded.get(), std::min<std::size_t>(decodedLength, 32), out.serverEntropy.begin());
    zor::base::SecureWipe(decoded.get(), decodedLength);
    static constexpr std::string_view kEnd = "</saml:Assertion>";
    const std::size_t end = reply.find(kEnd, begin);
    out.assertion = reply.substr(
        begin, end == std::string::npos ? std::string::npos : end + kEnd.size() - begin);
    out.assertionId = *assertionId;
    out.created = zor::webapi::getText(created, false);
    return true;
}

bool ReadPublishedCertificate(const std::string& reply, std::string& pem) {
    pem.clear();
    Parsed parsed(reply);
    if (parsed.root == nullptr) {
        return false;
    }
    const XmlElement* requested =
        zor::webapi::findChildRecursive(parsed.root, Ns(kTrustSlashNs), "RequestedSecurityToken");
    const XmlElement* token =
        requested ? zor::webapi::findChild(requested, Ns(kSecextNs), "BinarySecurityToken")
                  : nullptr;
    if (token == nullptr) {
        return false;
    }
    std::string base64;
    for (const char c : zor::webapi::getText(token, false)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            base64 += c;
        }
    }
    std::size_t length = 0;
    std::unique_ptr<unsigned char[]> der(zor::base::b64_decode(base64, &length));
    if (!der || length == 0) {
        return false;
    }
    std::string text = "-----BEGIN CERTIFICATE-----\r\n";
    for (std::size_t at = 0; at < base64.size(); at += 64) {
        text += base64.substr(at, 64);
        text += "\r\n";
    }
    text += "-----END CERTIFICATE-----\r\n";
    pem = std::move(text);
    return true;
}

std::string UrlHost(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    const std::string protocol = zor::base::ascii::ToLower(url.substr(0, scheme));
    if (protocol != "http" && protocol != "https") {
        return {};
    }
    const std::size_t start = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    const std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    // A bracketed IPv6 literal holds colons of its own: the port's colon
    // follows the closing bracket.
    std::string host;
    std::size_t colon = std::string::npos;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            return {};
        }
        host = CanonicalIPv6(authority.substr(1, close - 1));
        if (host.empty()) {
            return {};
        }
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                return {};
            }
            colon = close + 1;
        }
    } else {
        colon = authority.find(':');
        host = authority.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar) ||
            host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos) {
            return {};
        }
    }
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        const auto value = zor::base::ReadDecimal<unsigned>(port, 65535);
        if (!value || *value == 0) {
            return {};
        }
    }
    return zor::base::ascii::ToLower(host);
}

std::string RegistrarDomain(const std::string& registrarHost) {
    const std::string host = zor::base::ascii::ToLower(registrarHost);
    // An IPv6 literal, or dotted decimal labels only (an IPv4 address).
    const bool literal = host.find_first_of(":[]") != std::string::npos ||
                         host.find_first_not_of("0123456789.") == std::string::npos;
    if (host.empty() || literal) {
        return {};
    }
    const char* registrable = psl_registrable_domain(PublicSuffixes(), host.c_str());
    if (registrable == nullptr) {
        return {};
    }
    return host == registrable ? host : host.substr(host.find('.') + 1);
}

bool IsTrustedTarget(const std::string& url, const std::string& stsHost,
                     const std::string& registrarHost) {
    if (!zor::base::ascii::StartsWithIgnoreCase(url, "https://")) {
        return false;
    }
    const std::string host = UrlHost(url);
    if (host.empty()) {
        return false;
    }
    const std::string sts = zor::base::ascii::ToLower(stsHost);
    std::string registrar = zor::base::ascii::ToLower(registrarHost);
    if (registrar.size() > 2 && registrar.front() == '[' && registrar.back() == ']') {
        registrar = CanonicalIPv6(registrar.substr(1, registrar.size() - 2));
    }
    if (host == sts || (!registrar.empty() && host == registrar)) {
        return true;
    }
    const std::string domain = RegistrarDomain(registrar);
    return !domain.empty() && host.size() > domain.size() + 1 && host.ends_with("." + domain);
}

}  // namespace zor::msproto::wta
