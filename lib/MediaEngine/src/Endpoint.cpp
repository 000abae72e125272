#include "MediaEngine/Endpoint.h"

#include "zor/medialib/StreamSupportPolicy.h"

namespace {

zor::medialib::StreamSupportPolicy DesktopStreams() {
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = policy.video = policy.presentation = policy.fecc = policy.text = true;
    return policy;
}

}  // namespace

Endpoint::Endpoint(const std::string& name, const std::string& dataDirectory,
                   zor::base::SettingsIO& settings, bool sipCoreFlag,
                   const std::shared_ptr<CertificateManagment>& certificates,
                   bool /*callLogDisabled*/)
    : EndpointBase(name, settings, sipCoreFlag, DesktopStreams(), certificates),
      m_sDataDirectory(dataDirectory) {}

Endpoint::~Endpoint() { Destroy(); }

void Endpoint::Create() { EndpointBase::Create(); }

void Endpoint::Destroy() { EndpointBase::Destroy(); }
