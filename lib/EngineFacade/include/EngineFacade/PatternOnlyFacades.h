#pragma once

// The facade classes of which only the object pattern exists so far: each
// wraps its engine object and answers what every facade object answers.
// Their operations come with each class of its own.

#include <memory>
#include <utility>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECSTASession.h"
#include "ZVME/ZVMECSTASessions.h"
#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMECallLog.h"
#include "ZVME/ZVMECalls.h"
#include "ZVME/ZVMECertificate.h"
#include "ZVME/ZVMECertificateProvider.h"
#include "ZVME/ZVMEConference.h"
#include "ZVME/ZVMEConferenceService.h"
#include "ZVME/ZVMEConferenceServices.h"
#include "ZVME/ZVMEConferences.h"
#include "ZVME/ZVMEH323Registration.h"
#include "ZVME/ZVMEIceFirewallTraversal.h"
#include "ZVME/ZVMEMWIMailbox.h"
#include "ZVME/ZVMEMediaControls.h"
#include "ZVME/ZVMEMessagesSummary.h"
#include "ZVME/ZVMEMicrosoftUCExtensions.h"
#include "ZVME/ZVMENetworking.h"
#include "ZVME/ZVMERecordingManager.h"
#include "ZVME/ZVMERecordingNotificationService.h"
#include "ZVME/ZVMESIPRegistration.h"
#include "ZVME/ZVMETextHistorySettings.h"

class ClientCertificateProvider;
class EndpointCSTASession;
class EndpointCSTASessions;
class EndpointCall;
class H323Registration;
class MicrosoftUCExtensions;
class ZvDevice;
namespace MWI {
class Mailbox;
struct MessagesSummary;
}  // namespace MWI
namespace calllog {
class CallLog;
}
namespace conference {
class Conference;
class ConferenceService;
class ConferenceServices;
class Conferences;
}  // namespace conference
namespace endpoint {
class Calls;
class CodecSettings;
class MediaControls;
class Networking;
class Settings;
class TextHistorySettings;
}  // namespace endpoint
namespace recording {
class Manager;
class NotificationService;
}  // namespace recording
namespace zor::fwt {
class IceFirewallTraversal;
}
namespace zor::net {
struct CertificateWrapper;
}
namespace zor::sip {
class SIPRegistration;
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

class ZVMEIceFirewallTraversalImpl final
    : public facade::PatternOnlyFacade<ZVMEIceFirewallTraversal, zor::fwt::IceFirewallTraversal> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEIceFirewallTraversalImpl(std::shared_ptr<zor::fwt::IceFirewallTraversal> engine,
                                 std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMESIPRegistrationImpl final
    : public facade::PatternOnlyFacade<ZVMESIPRegistration, zor::sip::SIPRegistration> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMESIPRegistrationImpl(std::shared_ptr<zor::sip::SIPRegistration> engine,
                            std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEH323RegistrationImpl final
    : public facade::PatternOnlyFacade<ZVMEH323Registration, H323Registration> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEH323RegistrationImpl(std::shared_ptr<H323Registration> engine,
                             std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMECallsImpl final : public facade::PatternOnlyFacade<ZVMECalls, endpoint::Calls> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECallsImpl(std::shared_ptr<endpoint::Calls> engine,
                  std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMENetworkingImpl final
    : public facade::PatternOnlyFacade<ZVMENetworking, endpoint::Networking> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMENetworkingImpl(std::shared_ptr<endpoint::Networking> engine,
                       std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEMediaControlsImpl final
    : public facade::PatternOnlyFacade<ZVMEMediaControls, endpoint::MediaControls> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEMediaControlsImpl(std::shared_ptr<endpoint::MediaControls> engine,
                          std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMERecordingManagerImpl final
    : public facade::PatternOnlyFacade<ZVMERecordingManager, recording::Manager> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMERecordingManagerImpl(std::shared_ptr<recording::Manager> engine,
                             std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMERecordingNotificationServiceImpl final
    : public facade::PatternOnlyFacade<ZVMERecordingNotificationService,
                                       recording::NotificationService> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMERecordingNotificationServiceImpl(std::shared_ptr<recording::NotificationService> engine,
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

class ZVMECallLogImpl final : public facade::PatternOnlyFacade<ZVMECallLog, calllog::CallLog> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECallLogImpl(std::shared_ptr<calllog::CallLog> engine,
                    std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMECSTASessionsImpl final
    : public facade::PatternOnlyFacade<ZVMECSTASessions, EndpointCSTASessions> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECSTASessionsImpl(std::shared_ptr<EndpointCSTASessions> engine,
                         std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMECSTASessionImpl final
    : public facade::PatternOnlyFacade<ZVMECSTASession, EndpointCSTASession> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECSTASessionImpl(std::shared_ptr<EndpointCSTASession> engine,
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

class ZVMEMicrosoftUCExtensionsImpl final
    : public facade::PatternOnlyFacade<ZVMEMicrosoftUCExtensions, MicrosoftUCExtensions> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEMicrosoftUCExtensionsImpl(std::shared_ptr<MicrosoftUCExtensions> engine,
                                  std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMECertificateProviderImpl final
    : public facade::PatternOnlyFacade<ZVMECertificateProvider, ClientCertificateProvider> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMECertificateProviderImpl(std::shared_ptr<ClientCertificateProvider> engine,
                                std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEMWIMailboxImpl final : public facade::PatternOnlyFacade<ZVMEMWIMailbox, MWI::Mailbox> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEMWIMailboxImpl(std::shared_ptr<MWI::Mailbox> engine,
                       std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEMessagesSummaryImpl final
    : public facade::PatternOnlyFacade<ZVMEMessagesSummary, MWI::MessagesSummary> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEMessagesSummaryImpl(std::shared_ptr<MWI::MessagesSummary> engine,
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
