#pragma once

// The facade classes of which only the object pattern exists so far: each
// wraps its engine object and answers what every facade object answers.
// Their operations come with each class of its own.

#include <memory>
#include <utility>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMECallInfo.h"
#include "ZVME/ZVMECalls.h"
#include "ZVME/ZVMECertificate.h"
#include "ZVME/ZVMECodecSettings.h"
#include "ZVME/ZVMEConference.h"
#include "ZVME/ZVMEConferenceService.h"
#include "ZVME/ZVMEConferenceServices.h"
#include "ZVME/ZVMEConferences.h"
#include "ZVME/ZVMEDebugMediaControls.h"
#include "ZVME/ZVMEParticipant.h"
#include "ZVME/ZVMESettings.h"
#include "ZVME/ZVMETextHistorySettings.h"

class EndpointCall;
class ZvDevice;
namespace EndpointObject {
struct CallInfo;
}
namespace conference {
class Conference;
class ConferenceService;
class ConferenceServices;
class Conferences;
class Participant;
}  // namespace conference
namespace endpoint {
class Calls;
class CodecSettings;
class MediaControls;
class Settings;
class TextHistorySettings;
}  // namespace endpoint
namespace zor::net {
struct CertificateWrapper;
}

namespace facade {

template <class Protocol, class Engine>
class PatternOnlyFacade : public Protocol, public FacadeObject<Engine> {
public:
    std::string description() const override { return this->Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return this->ImplementedBy(engineObject);
    }

protected:
    PatternOnlyFacade(std::shared_ptr<Engine> engine, std::shared_ptr<const FacadeContext> context,
                      const FacadeIdentity& identity)
        : FacadeObject<Engine>(std::move(engine), std::move(context), identity) {}
};

}  // namespace facade

class ZVMECallsImpl final : public facade::PatternOnlyFacade<ZVMECalls, endpoint::Calls> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECallsImpl(std::shared_ptr<endpoint::Calls> engine,
                  std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEDebugMediaControlsImpl final
    : public facade::PatternOnlyFacade<ZVMEDebugMediaControls, endpoint::MediaControls> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEDebugMediaControlsImpl(std::shared_ptr<endpoint::MediaControls> engine,
                               std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMETextHistorySettingsImpl final
    : public facade::PatternOnlyFacade<ZVMETextHistorySettings, endpoint::TextHistorySettings> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMETextHistorySettingsImpl(std::shared_ptr<endpoint::TextHistorySettings> engine,
                                std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMECallInfoImpl final
    : public facade::PatternOnlyFacade<ZVMECallInfo, EndpointObject::CallInfo> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECallInfoImpl(std::shared_ptr<EndpointObject::CallInfo> engine,
                     std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMECodecSettingsImpl final
    : public facade::PatternOnlyFacade<ZVMECodecSettings, endpoint::CodecSettings> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECodecSettingsImpl(std::shared_ptr<endpoint::CodecSettings> engine,
                          std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEConferenceServicesImpl final
    : public facade::PatternOnlyFacade<ZVMEConferenceServices, conference::ConferenceServices> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEConferenceServicesImpl(std::shared_ptr<conference::ConferenceServices> engine,
                               std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEConferenceServiceImpl final
    : public facade::PatternOnlyFacade<ZVMEConferenceService, conference::ConferenceService> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEConferenceServiceImpl(std::shared_ptr<conference::ConferenceService> engine,
                              std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEConferencesImpl final
    : public facade::PatternOnlyFacade<ZVMEConferences, conference::Conferences> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEConferencesImpl(std::shared_ptr<conference::Conferences> engine,
                        std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEConferenceImpl final
    : public facade::PatternOnlyFacade<ZVMEConference, conference::Conference> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEConferenceImpl(std::shared_ptr<conference::Conference> engine,
                       std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEParticipantImpl final
    : public facade::PatternOnlyFacade<ZVMEParticipant, conference::Participant> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEParticipantImpl(std::shared_ptr<conference::Participant> engine,
                        std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMESettingsImpl final : public facade::PatternOnlyFacade<ZVMESettings, endpoint::Settings> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMESettingsImpl(std::shared_ptr<endpoint::Settings> engine,
                     std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMECertificateImpl final
    : public facade::PatternOnlyFacade<ZVMECertificate, zor::net::CertificateWrapper> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECertificateImpl(std::shared_ptr<zor::net::CertificateWrapper> engine,
                        std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMECallImpl final : public facade::PatternOnlyFacade<ZVMECall, EndpointCall> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECallImpl(std::shared_ptr<EndpointCall> engine,
                 std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};
