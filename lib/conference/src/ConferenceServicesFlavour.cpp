// The choice of flavour: the one place that knows both service factories.

#include "conference/ConferenceServiceTypes.h"
#include "conference/ConferenceServices.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/csta/ConferenceServiceFactory.h"
#include "conference/lync/ConferenceServiceFactory.h"
#include "endpoint/EndpointBase.h"
#include "zor/log/Category.h"

namespace conference {

// Needs a non-null m_endpoint, which its callers test first. Any mode other than KDCM_LyncServer
// gets the csta factory, including values that ToString calls unknown. The assignment replaces
// m_factory, so callers create one only when none is held.
void ConferenceServices::CreateServiceFactory() {
    const int mode = m_endpoint->GetEndpointBase().SIP_compatibility_mode();
    m_log.Trace("SIP Compatitbility mode = %s", SipCompatibilityMode::ToString(mode));
    if (mode == KDCM_LyncServer) {
        m_factory = std::make_shared<lync::ConferenceServiceFactory>(this, m_settings, m_endpoint);
    } else {
        m_factory = std::make_shared<csta::ConferenceServiceFactory>(this, m_settings, m_endpoint);
    }
}

}  // namespace conference
