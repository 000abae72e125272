#include "zor/msproto/E911Location.h"

#include "zor/log/Category.h"

namespace zor::msproto {

E911Location::E911Location(std::string locationServerUrl, std::string locationPolicyTag)
    : m_url(std::move(locationServerUrl)),
      m_tag(std::move(locationPolicyTag)),
      m_log(zor::log::Category::GetInstance("msproto.e911")) {}

bool E911Location::RequestLocationInfo(const E911GetLocationParams& /*params*/,
                                       const std::string& /*user*/,
                                       const std::string& /*password*/) {
    m_log.Warn("%s: no location service available for %s", "RequestLocationInfo", m_url.c_str());
    return false;
}

}  // namespace zor::msproto
