#pragma once

// Namespaces and fixed names of the web-ticket workflow's messages.

namespace zor::msproto::wta {

inline constexpr const char* kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kAddressingNs = "http://www.w3.org/2005/08/addressing";
inline constexpr const char* kMexNs = "http://schemas.xmlsoap.org/ws/2004/09/mex";
inline constexpr const char* kPolicyNs = "http://schemas.xmlsoap.org/ws/2004/09/policy";
inline constexpr const char* kSecurityPolicyNs =
    "http://docs.oasis-open.org/ws-sx/ws-securitypolicy/200702";
inline constexpr const char* kWsdlNs = "http://schemas.xmlsoap.org/wsdl/";
inline constexpr const char* kWsdlSoapNs = "http://schemas.xmlsoap.org/wsdl/soap/";
inline constexpr const char* kTrust2005Ns = "http://schemas.xmlsoap.org/ws/2005/02/trust";
inline constexpr const char* kTrustNs = "http://docs.oasis-open.org/ws-sx/ws-trust/200512";
inline constexpr const char* kTrustSlashNs = "http://docs.oasis-open.org/ws-sx/ws-trust/200512/";
inline constexpr const char* kSecextNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kUtilityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* kSamlNs = "urn:oasis:names:tc:SAML:1.0:assertion";
inline constexpr const char* kPassportNs =
    "http://schemas.microsoft.com/Passport/SoapServices/PPCRL";
inline constexpr const char* kAuthorizationNs =
    "http://schemas.xmlsoap.org/ws/2006/12/authorization";
inline constexpr const char* kAuthWebServicesNs =
    "http://schemas.microsoft.com/OCS/AuthWebServices/";
inline constexpr const char* kEnrollmentNs =
    "http://schemas.microsoft.com/windows/pki/2009/01/enrollment";
inline constexpr const char* kXmlEncNs = "http://www.w3.org/2001/04/xmlenc#";

inline constexpr const char* kCertPolicyId = "CertProvisioningServiceWebTicketProof_SHA1_policy";
inline constexpr const char* kCertPortName = "CertProvisioningServiceWebTicketProof_SHA1";
inline constexpr const char* kWebTicketServiceName = "WebTicketService";
inline constexpr const char* kPortWinNegotiate = "WebTicketServiceWinNegotiate";
inline constexpr const char* kPortWsFedBearer = "WsFedBearer";

}  // namespace zor::msproto::wta
