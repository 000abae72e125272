#include "conference/csta/ConferenceInfoFactory.h"

#include "conference/ConferenceInfo.h"

namespace conference::csta {

std::shared_ptr<ConferenceInfo> ConferenceInfoFactory::NewInstance(const std::string&) {
    return std::make_shared<ConferenceInfo>();
}

std::shared_ptr<ConferenceInfo> ConferenceInfoFactory::NewInstance() {
    return std::make_shared<ConferenceInfo>();
}

}  // namespace conference::csta
