#pragma once

#include <memory>
#include <string>

#include "ZVME/ZVMEObject.h"

// A certificate a peer or server presented: the texts the engine read from
// it once, and the certificate that signed it. Every getter answers "" (or
// null) without a certificate behind the object.
class ZVMECertificate : public virtual ZVMEObject {
public:
    // Distinguished names in OpenSSL's one-line form: "/C=UA/O=Org/CN=name".
    virtual std::string subject() const = 0;
    virtual std::string issuer() const = 0;
    // The serial number in upper-case hexadecimal digits.
    virtual std::string serial() const = 0;
    // Not-before and not-after as "%d %B %Y %X" texts ("02 January 2027
    // 16:56:39"), not dates.
    virtual std::string validFrom() const = 0;
    virtual std::string validUntil() const = 0;
    // The SHA-1 fingerprint, each byte in lower-case hexadecimal without a
    // leading zero and followed by one space ("5 a ff ... ").
    virtual std::string thumbprint() const = 0;
    // The certificate in PEM form.
    virtual std::string X509() const = 0;
    // A new object over the certificate that signed this one (for a TLS
    // peer, the next certificate of the chain it sent); null when there is
    // none.
    virtual std::shared_ptr<ZVMECertificate> rootCertificate() const = 0;
};
