#pragma once

// The endpoint's local contact and its own address, with the instance
// identifiers its peers expect: "+sip.instance" on the contact, and in the
// Lync mode "proxy=replace" on the contact and "epid" on the address of
// record.

#include <optional>
#include <string>

#include "zor/endpoint/MediaModes.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

namespace endpoint {

// What the contact and the own address are made of; the endpoint's
// networking and registration answer it.
class LocalContactSource {
public:
    virtual ~LocalContactSource() = default;
    virtual KDSIPCompatibilityMode GetSIPCompatibilityMode() const = 0;
    // "urn:uuid:" and the upper-case UUID.
    virtual std::string GetInstanceId() const = 0;
    virtual std::string GetEPID() const = 0;
    virtual std::string GetContactUser() const = 0;
    virtual std::string GetSipDisplayName() const = 0;
    virtual bool GetUseSipsSecureUrl() const = 0;
    // Port 0 or less: no plain listener.
    virtual SipURL GetContactUrl() const = 0;
    virtual SipURL GetSecureContactUrl() const = 0;
    // The address of record while registration is enabled, registered and
    // configured with one; nothing otherwise.
    virtual std::optional<SipURL> GetRegisteredAor() const = 0;
};

class LocalContact {
public:
    explicit LocalContact(const LocalContactSource& source) : m_source(source) {}

    // The contact for a request that came to or leaves from `url`.
    SipContact CreateLocalContact(const SipURL& url, bool secure) const;
    // The contact on the endpoint's own contact URL.
    SipContact CreateLocalContact(bool secure) const;
    SipContact CreateLocalContactCommon(const SipURL& url) const;
    // The From address of the endpoint's calls.
    SipAddress CreateLocalAddress(const SipURL& url) const;
    void AddInstanceToAOR(SipAddress& address) const;
    void AddInstanceToContact(SipContact& contact) const;

    // The value of the first "+sip.instance" parameter; empty without one.
    static std::string GetInstanceFromAddress(const SipAddress& address);
    // "urn:uuid:" and UuidFromEpid.
    static std::string InstanceFromEpid(const std::string& epid);
    // The name-based UUID of the EPID (version 5, hashed little-endian) in
    // its 36-character text form; the device identifier of a certificate
    // request is the same.
    static std::string UuidFromEpid(const std::string& epid);

private:
    const LocalContactSource& m_source;
};

}  // namespace endpoint
