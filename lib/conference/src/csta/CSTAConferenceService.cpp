#include "conference/csta/CSTAConferenceService.h"

#include "zor/log/Category.h"

namespace conference {

std::shared_ptr<ConferenceService> CSTAConferenceService::Factory::NewInstance(
    IConferenceEndpoint* endpoint, const std::string& uri) {
    return std::make_shared<CSTAConferenceService>(endpoint, uri);
}

CSTAConferenceService::CSTAConferenceService(IConferenceEndpoint* endpoint, const std::string& uri)
    : ConferenceService(uri, KDCST_CSTA, endpoint),
      m_log(zor::log::Category::GetInstance("conference.cstaconferenceservice")) {
    m_log.Trace("CSTAConferenceService");
}

CSTAConferenceService::~CSTAConferenceService() = default;

}  // namespace conference
