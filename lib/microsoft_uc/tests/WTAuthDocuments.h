#pragma once

// Replies of the web-ticket services, as the tests' servers send them.

#include <string>
#include <utility>
#include <vector>

#include "zor/msproto/WTAuthNamespaces.h"

namespace wta::test {

using namespace zor::msproto::wta;

inline std::string Ns(const char* prefix, const char* uri) {
    return std::string(" xmlns:") + prefix + "=\"" + uri + "\"";
}

// The certificate service's metadata naming the web ticket metadata address
// and the certificate endpoint.
inline std::string CertMetadata(const std::string& webTicketMex, const std::string& appliesTo,
                                const std::string& policyId = kCertPolicyId,
                                const std::string& portName = kCertPortName) {
    return std::string("<s:Envelope") + Ns("s", kSoap12Ns) + Ns("wsx", kMexNs) +
           Ns("wsp", kPolicyNs) + Ns("sp", kSecurityPolicyNs) + Ns("wsdl", kWsdlNs) +
           Ns("wsa", kAddressingNs) +
           "><s:Body><wsx:Metadata><wsx:MetadataSection><wsdl:definitions>"
           "<wsp:Policy Id=\"Other_policy\"/>"
           "<wsp:Policy Id=\"" +
           policyId +
           "\"><wsp:ExactlyOne><wsp:All><sp:EndorsingSupportingTokens><wsp:Policy>"
           "<sp:IssuedToken><sp:Issuer><wsa:Metadata><wsx:Metadata><wsx:MetadataSection>"
           "<wsx:MetadataReference><wsa:Address>" +
           webTicketMex +
           "</wsa:Address></wsx:MetadataReference></wsx:MetadataSection></wsx:Metadata>"
           "</wsa:Metadata></sp:Issuer></sp:IssuedToken></wsp:Policy>"
           "</sp:EndorsingSupportingTokens></wsp:All></wsp:ExactlyOne></wsp:Policy>"
           "<wsdl:service name=\"CertProvisioningService\">"
           "<wsdl:port name=\"Other\"><wsa:EndpointReference><wsa:Address>https://x/other"
           "</wsa:Address></wsa:EndpointReference></wsdl:port>"
           "<wsdl:port name=\"" +
           portName + "\"><wsa:EndpointReference><wsa:Address>" + appliesTo +
           "</wsa:Address></wsa:EndpointReference></wsdl:port></wsdl:service>"
           "</wsdl:definitions></wsx:MetadataSection></wsx:Metadata></s:Body></s:Envelope>";
}

// The web ticket service's WSDL; `services` in order, each with its ports.
struct WsdlService {
    std::string name;
    std::vector<std::pair<std::string, std::string>> ports;  // name, location
};
inline std::string WebTicketWsdl(const std::vector<WsdlService>& services) {
    std::string text =
        std::string("<wsdl:definitions") + Ns("wsdl", kWsdlNs) + Ns("soap", kWsdlSoapNs) + ">";
    for (const WsdlService& service : services) {
        text += "<wsdl:service name=\"" + service.name + "\">";
        for (const auto& [name, location] : service.ports) {
            text += "<wsdl:port name=\"" + name + "\" binding=\"b\"><soap:address location=\"" +
                    location + "\"/></wsdl:port>";
        }
        text += "</wsdl:service>";
    }
    return text + "</wsdl:definitions>";
}

inline const char* kLiveIdCipher = "LIVEIDCIPHERVALUE0123";

inline std::string LiveIdReply(bool withToken, bool withCreated) {
    return std::string("<S:Envelope") + Ns("S", kSoap12Ns) + Ns("wst", kTrust2005Ns) +
           Ns("wsu", kUtilityNs) + Ns("xenc", kXmlEncNs) +
           "><S:Body><wst:RequestSecurityTokenResponseCollection>"
           "<wst:RequestSecurityTokenResponse>" +
           (withCreated ? "<wst:Lifetime><wsu:Created>2027-01-01T10:00:00Z</wsu:Created>"
                          "</wst:Lifetime>"
                        : "") +
           "<wst:RequestedSecurityToken>" +
           (withToken
                ? std::string("<xenc:EncryptedData Id=\"BinaryDAToken0\"><xenc:CipherData>"
                              "<xenc:CipherValue>") +
                      kLiveIdCipher + "</xenc:CipherValue></xenc:CipherData></xenc:EncryptedData>"
                : "") +
           "</wst:RequestedSecurityToken></wst:RequestSecurityTokenResponse>"
           "</wst:RequestSecurityTokenResponseCollection></S:Body></S:Envelope>";
}

inline std::string SecurityTokenReplyText(const std::string& secret,
                                          const std::string& assertionId) {
    return std::string("<s:Envelope") + Ns("s", kSoapNs) + Ns("trust", kTrustNs) +
           Ns("wsu", kUtilityNs) + Ns("saml", kSamlNs) +
           "><s:Body><trust:RequestSecurityTokenResponseCollection>"
           "<trust:RequestSecurityTokenResponse><trust:Lifetime>"
           "<wsu:Created>2027-01-01T10:00:00.123Z</wsu:Created></trust:Lifetime>"
           "<trust:RequestedSecurityToken><saml:Assertion AssertionID=\"" +
           assertionId +
           "\" MajorVersion=\"1\"><saml:Conditions/></saml:Assertion>"
           "</trust:RequestedSecurityToken><trust:RequestedProofToken><trust:BinarySecret>" +
           secret +
           "</trust:BinarySecret></trust:RequestedProofToken></trust:RequestSecurityTokenResponse>"
           "</trust:RequestSecurityTokenResponseCollection></s:Body></s:Envelope>";
}

// The GetAndPublishCert reply holding `base64` (or "{CERT}" for a server
// that issues one).
inline std::string CertificateReply(const std::string& base64) {
    return std::string("<s:Envelope") + Ns("s", kSoapNs) + Ns("wst", kTrustSlashNs) +
           Ns("wsse", kSecextNs) + "><s:Body><GetAndPublishCertResponse xmlns=\"" +
           kAuthWebServicesNs +
           "\"><wst:RequestSecurityTokenResponse><wst:RequestedSecurityToken>"
           "<wsse:BinarySecurityToken>" +
           base64 +
           "</wsse:BinarySecurityToken></wst:RequestedSecurityToken>"
           "</wst:RequestSecurityTokenResponse></GetAndPublishCertResponse></s:Body>"
           "</s:Envelope>";
}

// Exponential entity expansion.
inline std::string BillionLaughs() {
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string previous = "lol";
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "lol" + std::to_string(i);
        text += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k) {
            text += "&" + previous + ";";
        }
        text += "\">";
        previous = name;
    }
    return text + "]><lolz>&" + previous + ";</lolz>";
}

}  // namespace wta::test
