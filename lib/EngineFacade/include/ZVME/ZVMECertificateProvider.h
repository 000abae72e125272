#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The endpoint's client-certificate provider: obtains a client certificate
// and its private key from a Microsoft UC server by web-ticket
// authentication. Its progress arrives as the endpoint's
// OnCertificateRetrievalState, which alone carries the private key.
class ZVMECertificateProvider : public virtual ZVMEObject {
public:
    // Starts a retrieval and answers at once: state 2, then 3 (obtained) or
    // 1 (failed, with its reason code), in the events and in state(). The
    // security-token-service address must be https on the registrar's host,
    // on its domain (the host without its first label, never above its
    // registrable domain by the public suffix list; none for an address) or
    // below: `host` is the registrar, read as a SIP URI from its first
    // "sip:" (the text as host and port when it has none; a bracketed IPv6
    // reference keeps its colons; text that reads as no URI names no
    // registrar). Any other address, or none, is refused with the code -1 error
    // (entry 1 "stsURI") before anything is sent. A missing host or epid is
    // the empty text; a missing address of record, user or password stays
    // unset.
    virtual ZVMEErrorPtr obtainCertificate(const std::optional<std::string>& stsURI,
                                           const std::optional<std::string>& host,
                                           const std::optional<std::string>& epid,
                                           const std::optional<std::string>& sipAOR,
                                           const std::optional<std::string>& user,
                                           const std::optional<std::string>& password) = 0;
    // 0 nothing requested, 1 failed, 2 obtaining, 3 obtained.
    virtual std::int32_t state() const = 0;
    // 0 while obtaining and after success; after a failure 2 (authentication
    // refused), 1 or 5.
    virtual std::int32_t reasonCode() const = 0;
    // The certificate obtained last; "" before any.
    virtual std::string certificate() const = 0;
};
