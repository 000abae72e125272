#include "conference/csta/ConferenceFactory.h"

#include "conference/ConferenceException.h"
#include "conference/ConferenceService.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURLParser.h"

namespace conference::csta {

ConferenceFactory::ConferenceFactory(ConferenceService* service)
    : m_service(service),
      m_log(zor::log::Category::GetInstance("conference.csta.conferencefactory")) {}

ConferenceFactory::~ConferenceFactory() = default;

std::shared_ptr<Conference> ConferenceFactory::NewInstance() {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnJoin(const std::string&,
                                                                  const std::string&) {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnIncomingInvitation(
    const std::shared_ptr<InviteSession>&) {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnReceivedCallFromConference(
    const std::shared_ptr<EndpointCall>&) {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnCalledIntoConference(
    const std::shared_ptr<EndpointCall>&) {
    return nullptr;
}

bool ConferenceFactory::IsConferenceURI(const std::string& uri, bool onlyConfId) {
    if (uri.find(CONFID_PARAM_NAME) != std::string::npos) {
        return true;
    }
    if (onlyConfId || uri.empty()) {
        return false;
    }
    try {
        zor::sip::SipURLParser parser(uri);
        return !parser.GetURL().GetUser().empty();
    } catch (const SipParsingException&) {
        return false;
    }
}

std::string ConferenceFactory::GetConferenceURI(const EndpointCall& call) {
    const std::string address = call.remoteAddress.GetURL() != nullptr
                                    ? call.remoteAddress.GetURL()->ToString()
                                    : std::string();
    const std::string contact = call.remoteContact.GetURL() != nullptr
                                    ? call.remoteContact.GetURL()->ToString()
                                    : std::string();
    if (address.find(CONFID_PARAM_NAME) != std::string::npos) {
        return address;
    }
    if (contact.find(CONFID_PARAM_NAME) != std::string::npos) {
        return contact;
    }
    if (IsConferenceURI(address, false)) {
        return address;
    }
    return contact;
}

}  // namespace conference::csta
