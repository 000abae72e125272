#include "endpoint/LocalContact.h"

#include <cstdint>

#include "zor/medialib/uuid.h"
#include "zor/sip/SipMessage.h"

namespace endpoint {

namespace {

// The namespace of EPID-derived instance UUIDs.
const zor::medialib::uuid::uuid_t kEpidNamespace = {
    0xfcacfb03, 0x8a73, 0x46ef, 0x91, 0xb1, {0xe5, 0xeb, 0xee, 0xab, 0xa4, 0xfe}};

SipGenericParam QuotedInstance(const std::string& instance) {
    return SipGenericParam::Quoted(zor::sip::SIP_INSTANCE, "<" + instance + ">");
}

}  // namespace

std::string LocalContact::InstanceFromEpid(const std::string& epid) {
    return "urn:uuid:" + UuidFromEpid(epid);
}

std::string LocalContact::UuidFromEpid(const std::string& epid) {
    zor::medialib::uuid::uuid_t uuid{};
    zor::medialib::uuid::uuid_create_sha1_from_name_little_endian(
        &uuid, kEpidNamespace, epid.data(), static_cast<std::int32_t>(epid.size()));
    return zor::medialib::uuid::uuid2str(uuid);
}

SipContact LocalContact::CreateLocalContact(const SipURL& url, bool secure) const {
    SipURL contactUrl(url);
    contactUrl.m_sUser = m_source.GetContactUser();
    if (secure) {
        if (m_source.GetSIPCompatibilityMode() != KDCM_LyncServer &&
            m_source.GetUseSipsSecureUrl()) {
            contactUrl.m_bSecure = true;
        } else {
            contactUrl.m_bSecure = false;
            contactUrl.m_Transport = SipTransportType(SipTransportType::TLS);
        }
    } else {
        contactUrl.m_bSecure = false;
    }
    return CreateLocalContactCommon(contactUrl);
}

SipContact LocalContact::CreateLocalContact(bool secure) const {
    SipURL url;
    if (secure) {
        url = m_source.GetSecureContactUrl();
    } else {
        url = m_source.GetContactUrl();
        if (url.GetPort().GetPort() <= 0) {
            url = m_source.GetSecureContactUrl();
        }
        url.m_bSecure = false;
    }
    return CreateLocalContactCommon(url);
}

SipContact LocalContact::CreateLocalContactCommon(const SipURL& url) const {
    SipContact contact(SipAddress(url, m_source.GetSipDisplayName()));
    if (m_source.GetSIPCompatibilityMode() == KDCM_LyncServer) {
        contact.AddGenericParam("proxy=replace");
    }
    AddInstanceToContact(contact);
    return contact;
}

SipAddress LocalContact::CreateLocalAddress(const SipURL& url) const {
    SipURL own(url);
    own.m_sUser = m_source.GetContactUser();
    const std::optional<SipURL> aor = m_source.GetRegisteredAor();
    SipAddress address(aor ? *aor : own, m_source.GetSipDisplayName());
    AddInstanceToAOR(address);
    return address;
}

void LocalContact::AddInstanceToAOR(SipAddress& address) const {
    // An empty token would not read back as a parameter.
    if (m_source.GetSIPCompatibilityMode() == KDCM_LyncServer && !m_source.GetEPID().empty()) {
        SipGenericParam epid("epid", m_source.GetEPID());
        address.AddGenericParam(epid);
    }
}

void LocalContact::AddInstanceToContact(SipContact& contact) const {
    SipGenericParam instance = m_source.GetSIPCompatibilityMode() == KDCM_LyncServer
                                   ? QuotedInstance(InstanceFromEpid(m_source.GetEPID()))
                                   : QuotedInstance(m_source.GetInstanceId());
    contact.AddGenericParam(instance);
}

std::string LocalContact::GetInstanceFromAddress(const SipAddress& address) {
    for (const SipGenericParam& param : address.GetParams()) {
        if (param.GetName() == zor::sip::SIP_INSTANCE) {
            return param.GetValue();
        }
    }
    return {};
}

}  // namespace endpoint
