/*
 * Implements the contact, address and event text of the endpoint double, and the wrapper that
 * makes a store's writes fail on demand.
 */
#include "RegistrationTestSupport.h"

#include "zor/sip/SipAddressHeaders.h"

namespace zor::sip::test {

// The caller keeps its own copy of `fail` and flips the bool later; the store reads it at each
// write, so it must not be null.
zor::base::SettingsIO MakeFailingStore(const zor::base::SettingsIO& inner,
                                       std::shared_ptr<bool> fail) {
    return zor::base::SettingsIO(std::make_unique<FailingSettingsImpl>(
        std::make_shared<zor::base::SettingsIO>(inner), std::move(fail)));
}

void FakeRegistrationEndpoint::AddInstanceToAOR(SipAddress& address) {
    // The epid parameter is added in mode 1 alone; in other modes the address stays as it came.
    if (mode == 1) {
        SipGenericParam epid("epid", "0123456789");
        address.AddGenericParam(epid);
    }
}

SipContact FakeRegistrationEndpoint::CreateLocalContact(const SipURL& url, bool secure) {
    SipURL local(url);
    // Only a missing host is filled in; a host given in `url` is kept, while user and secure flag
    // are overwritten in either case.
    if (!local.GetHost().IsSet()) {
        local.m_Host = SipHost(SipHost::IPV4, "192.0.2.1");
    }
    local.m_sUser = contactUser;
    local.m_bSecure = secure;
    SipContact contact{SipAddress(local)};
    contact.m_Params.push_back(SipGenericParam::Quoted("+sip.instance", instance));
    return contact;
}

std::string FakeRegistrationEndpoint::Describe() const {
    std::string out;
    for (const Event& e : events) {
        // Enum values appear as numbers and each event ends in a space, the last one included:
        // state 2, reason 0 and status 200 give "2/0/200 ".
        out += std::to_string(e.state) + "/" + std::to_string(e.reason) + "/" +
               std::to_string(e.sipStatus) + " ";
    }
    return out;
}

}  // namespace zor::sip::test
