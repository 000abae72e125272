#pragma once

// The root of one SIP endpoint: its persistent identity (instance UUID and
// EPID), its settings, its sub-objects (registration, calls, CSTA sessions,
// NAT traversal, codec settings, networking), its event source, and its
// answers to the SIP stack, the media session control, the recording
// notices and the firewall traversal. Used on the engine's default
// dispatcher thread. The desktop endpoint derives from it and supplies the
// pure hooks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/IEndpointBase.h"
#include "recording/EndpointView.h"
#include "zor/base/EventSource.h"
#include "zor/base/NamedObject.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/msproto/E911Location.h"
#include "zor/msproto/ProvisioningData.h"
#include "zor/sip/IRegistrationEndpoint.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipStatusCode.h"

class EndpointCall;
class EndpointEventHandler;
class EndpointCSTASession;
class CertificateManagment;
class SipAuthentication;
class SipRequest;
class SipResponse;

namespace zor::log {
class Category;
}
namespace zor::sip {
class SipStandaloneServer;
class SipInviteService;
}  // namespace zor::sip
namespace zor::fwt {
class IceFirewallTraversal;
}
namespace zor::msproto {
class AppInviteService;
}
namespace endpoint {
class SessionTranslator;
class Settings;
class CodecSettings;
class Networking;
class EndpointSipServices;
class SipServicesNetworking;
class EndpointProvisioning;
class ProvisioningHost;
}  // namespace endpoint

// Networking states and reasons, defined with the networking core.
enum KDNetworkingState : std::int32_t;
enum KDNetworkingReasonCode : std::int32_t;
enum KDH323RegistrationState : std::int32_t;
enum KDH323RegistrationReasonCode : std::int32_t;

// Client certificate retrieval, defined with the endpoint events.
enum KDCertificateRetrievalState : std::int32_t;
enum KDCertificateRetrievalReasonCode : std::int32_t;

// The last reason reported with the new-call-allowed state.
using KDNewCallAllowedReasonCode = int;

class EndpointBase
    : public zor::sip::IRegistrationEndpoint,
      public std::enable_shared_from_this<EndpointBase>,
      public events::GenericEventsSource::EventsHandlerAdapter<EndpointEventHandler*>,
      public zor::base::NamedObject,
      public endpoint::IEndpointBase,
      public recording::EndpointView,
      public zor::fwt::IceEndpoint {
public:
    using EndpointEvents = events::GenericEventsSource::EventsHandlerAdapter<EndpointEventHandler*>;

    EndpointBase(const std::string& name, const zor::base::SettingsIO& settings,
                 bool relaxed_dialog_matching, const zor::medialib::StreamSupportPolicy& policy,
                 const std::shared_ptr<CertificateManagment>& certificates,
                 std::shared_ptr<endpoint::EndpointBaseParts> parts = nullptr);
    EndpointBase(KDSIPCompatibilityMode mode, const std::string& name,
                 const zor::base::SettingsIO& settings, bool relaxed_dialog_matching,
                 const zor::medialib::StreamSupportPolicy& policy,
                 const std::shared_ptr<CertificateManagment>& certificates,
                 std::shared_ptr<endpoint::EndpointBaseParts> parts = nullptr);
    ~EndpointBase() override;

    EndpointBase(const EndpointBase&) = delete;
    EndpointBase& operator=(const EndpointBase&) = delete;

    // ---- lifecycle
    virtual void Create();
    virtual void Destroy();
    // Ends calls, CSTA sessions and the registration before the engine stops;
    // `unregistered` (may be empty) is called on this thread once the
    // registration has nothing more at work (SIPRegistration::ShutdownByEndpoint),
    // at once without a registration.
    bool DoShutdown(std::function<void()> unregistered = {});
    bool IsDestroyed() const { return m_destroyed; }

    // Attaching a handler creates the sub-objects; null destroys them.
    virtual bool SetHardwareHandler(HardwareHandler* handler);
    virtual void SetRDPHardwareHandler(HardwareHandler* handler);
    virtual void OnHardwareEndpointReady();
    HardwareHandler* GetRDPHardwareHandler() const { return m_rdpHardwareHandler; }

    // ---- identity and settings
    const std::string& GetInstanceUUID() const { return m_instanceId; }
    const std::string& GetEPID() const { return m_epid; }
    KDSIPCompatibilityMode GetSIPCompatibilityMode() const;
    static const char* GetSIPCompatibilityModeName(int mode);
    std::shared_ptr<endpoint::Networking> GetNetworking() const;
    zor::base::SettingsIO GetSettingsIO(const std::string& name) const;
    const zor::base::SettingsIO& GetSettingsStore() const { return m_settings; }
    // One bag per subkey name for the life of the endpoint.
    std::shared_ptr<endpoint::Settings> GetSettings(const std::string& name);
    bool SetCSTASettings(bool enable);
    const zor::medialib::StreamSupportPolicy& GetStreamSupportPolicy() const override {
        return m_streamPolicy;
    }
    bool IsMultiMLinesEnabled() const { return m_multiMLines; }
    bool GetRelaxedDialogMatching() const { return m_relaxedDialogMatching; }
    zor::log::Category& GetLog() const { return m_log; }

    // ---- sub-objects (null while absent)
    const std::shared_ptr<zor::sip::SIPRegistration>& GetRegistration() const {
        return m_registration;
    }
    const std::shared_ptr<endpoint::EndpointBaseCalls>& GetCalls() const { return m_calls; }
    const std::shared_ptr<endpoint::EndpointBaseCSTASessions>& GetCSTASessions() const {
        return m_cstaSessions;
    }
    const std::shared_ptr<zor::fwt::IceFirewallTraversal>& GetIceFirewallTraversal() const {
        return m_iceFirewallTraversal;
    }
    const std::shared_ptr<endpoint::CodecSettings>& GetCodecSettings() const {
        return m_codecSettings;
    }
    const std::shared_ptr<endpoint::EndpointBaseNetworking>& GetEndpointNetworkingPart() const {
        return m_networking;
    }

    // ---- calls (through the call collection; nothing without one)
    std::shared_ptr<EndpointCall> CreateCall(const std::string& url, zor::sip::SIPSubType subType);
    std::shared_ptr<EndpointCall> GetCallById(const std::string& callId) const;
    std::shared_ptr<EndpointCall> GetCall(std::size_t index) const;
    std::shared_ptr<EndpointCall> GetCall(const std::string& callId) const {
        return GetCallById(callId);
    }
    bool RemoveCall(const std::string& callId);
    void CleanupCalls();
    bool IsCallToSelf(EndpointCall* call) const;
    virtual bool HasActiveCall(const EndpointCall* except) const;
    bool HasActiveRDPCall(const EndpointCall* except) const;

    // ---- SIP server and services
    // Installs the endpoint's services on a new server; null forgets it.
    void SetSipServer(zor::sip::SipStandaloneServer* server);
    zor::sip::SipStandaloneServer* GetSipServer() const { return m_sipServer; }
    const std::shared_ptr<SipAuthentication>& GetServerAuthentication() const;
    endpoint::EndpointSipServices& GetSipServices() const { return *m_sipServices; }
    void SetConfInviteService(zor::msproto::AppInviteService* service) {
        m_confInviteService = service;
    }
    zor::msproto::AppInviteService* GetConfInviteService() const { return m_confInviteService; }

    // ---- provisioning and E911
    // Applies in-band provisioning taken over the registration's verified
    // TLS flow; any other is ignored (false).
    bool SetProvisioningData(const zor::msproto::ProvisioningData& data, bool overVerifiedTls);
    // The emergency rules for a new outgoing call.
    void DetectLyncEmergencyCall(const std::shared_ptr<EndpointCall>& call);
    const zor::msproto::ProvisioningData& GetProvisioningData() const { return m_provisioning; }
    std::uint32_t GetProvisionedBandwidth() const { return m_provisionedBandwidth; }
    void SetEngineRemoteMode(int mode) { m_engineRemoteMode = mode; }
    int GetEngineRemoteMode() const { return m_engineRemoteMode; }
    // The media session control reads the same mode constraint.
    int GetMediaEngineMode() const override { return m_engineRemoteMode; }
    const std::shared_ptr<zor::msproto::E911Location>& GetE911Location() const {
        return m_e911Location;
    }

    // Progress of the registration's client certificate; the key is never
    // logged or kept here.
    virtual void OnCertificateRetrievalState(KDCertificateRetrievalState state,
                                             KDCertificateRetrievalReasonCode reason,
                                             const std::string& privateKey,
                                             const std::string& certificate);
    // Receives the reports above; null removes it.
    using CertificateRetrievalSink =
        std::function<void(KDCertificateRetrievalState, KDCertificateRetrievalReasonCode,
                           const std::string&, const std::string&)>;
    void SetCertificateRetrievalSink(CertificateRetrievalSink sink) {
        m_certificateRetrievalSink = std::move(sink);
    }

    // ---- reports of calls, sessions and states to the handlers; a call
    // report for a call outside the collection is dropped.
    void DispatchOnIncomingCall(EndpointCall* call);
    void DispatchOnOutgoingCall(EndpointCall* call);
    void DispatchOnReinvite(EndpointCall* call);
    void DispatchReinviteAccept(EndpointCall* call);
    void DispatchOnReinviteCancel(EndpointCall* call);
    void TerminateCalls(const KDTError& error);
    void TerminateCSTASessions(const KDTError& error);
    // The session of that Call-ID in the collection, when there is one,
    // reaches OnIncomingCSTASession.
    void DispatchOnIncomingCSTASession(EndpointCSTASession* session);
    bool IsCSTASessionToSelf(EndpointCSTASession* session) const;
    // CSTA traffic in the dialog of a call of this endpoint, for the CSTA
    // session on that call. A request with no such session is refused 503.
    void DispatchCSTARequest(EndpointCall* call, const std::shared_ptr<SipRequest>& request);
    void DispatchCSTAResponse(EndpointCall* call, const std::shared_ptr<SipRequest>& request,
                              const std::shared_ptr<SipResponse>& response);
    void DispatchCSTAResponseFailed(EndpointCall* call, const std::shared_ptr<SipRequest>& request);
    // A new session's SIP call takes the endpoint's SIP networking.
    void OnCreateCSTASession(const std::shared_ptr<EndpointCSTASession>& session);
    void OnH323RegistrationState(KDH323RegistrationState state,
                                 KDH323RegistrationReasonCode reason);
    void OnNetworkingState(KDNetworkingState oldState, KDNetworkingState newState,
                           KDNetworkingReasonCode reason);
    // Recomputes and reports the state; true when the flag changed.
    bool UpdateNewCallAllowedState();

    bool GetNewCallAllowed() const { return m_newCallAllowed; }
    KDNewCallAllowedReasonCode GetNewCallAllowedReason() const { return m_newCallAllowedReason; }

    // ---- zor::sip::IEndpointInfo
    int get_sip_ip_address_family() const override;
    zor::sip::KDSIPCompatibilityMode get_sip_compatibility_mode() const override;
    bool IsCSTAEnabled() const override;
    bool IsTollanDualVideoEnabled() const override;
    const zor::sip::SipLocalEndpoint* get_local_contact() const override;
    std::string get_endpoint_name() const override;

    // ---- zor::sip::IRegistrationEndpoint
    void OnSIPRegistrationState(
        zor::sip::KDSIPRegistrationState state, zor::sip::KDSIPRegistrationReasonCode reason,
        std::int64_t sipStatus,
        const std::shared_ptr<zor::net::CertificateWrapper>& serverCertificate,
        const std::string& stsUri) override;
    void AddInstanceToAOR(SipAddress& address) override;
    SipContact CreateLocalContact(const SipURL& url, bool secure) override;
    void SetServerIdentity(const SipAddress& address) override;
    void SetServerAuthentication(const std::shared_ptr<SipAuthentication>& auth) override;
    int SIP_compatibility_mode() const override;
    zor::sip::IEndpointNetworking* GetEndpointNetworking() override;

    // ---- endpoint::IEndpointBase
    void OnNewHardwareState(HardwareHandler::State state) override;
    bool getFavorPrimaryVideo() const override;
    std::string GetIPAddress() const override;
    std::string GetRegistrationAor() const override;
    std::string GetLocalDisplayName() const override;
    std::string GetContactUrl() const override;
    zor::net::inet_address GetIPv4Address() const override;
    zor::net::inet_address GetIPv6Address() const override;
    HardwareHandler* GetHardwareHandler() const override { return m_hardwareHandler; }

    // ---- recording::EndpointView
    std::shared_ptr<recording::Manager> GetRecordingManager() const override {
        return m_recordingManager;
    }
    void SetRecordingManager(std::shared_ptr<recording::Manager> manager) {
        m_recordingManager = std::move(manager);
    }
    void AddEndpointHandler(recording::EndpointViewEventHandler* handler) override;
    void RemoveEndpointHandler(recording::EndpointViewEventHandler* handler) override;
    std::size_t GetCallCount() const override;
    bool GetCallItem(unsigned index, std::shared_ptr<recording::CallView>& out) const override;
    std::shared_ptr<recording::CallView> GetCurrentCall() const override;
    std::shared_ptr<recording::CstaSessionView> CreateCSTASessionForCall(
        const std::shared_ptr<recording::CallView>& call) override;
    void SetupCallNetworking(zor::sip::Call* call) override;
    std::shared_ptr<recording::ConferencesView> GetConferences() const override {
        return m_conferences;
    }
    void SetConferences(std::shared_ptr<recording::ConferencesView> conferences) {
        m_conferences = std::move(conferences);
    }
    const recording::RecordEventCodec& GetRecordEventCodec() const override;
    void SetRecordEventCodec(std::shared_ptr<const recording::RecordEventCodec> codec) {
        m_recordEventCodec = std::move(codec);
    }
    // The call behind a view handed out by GetCallItem or GetCurrentCall.
    static std::shared_ptr<EndpointCall> GetCallOfView(
        const std::shared_ptr<recording::CallView>& view);

    // ---- zor::fwt::IceEndpoint
    const zor::sip::IEndpointInfo& GetEndpointInfo() const override { return *this; }
    zor::fwt::EdgeRegistration* GetSIPRegistration() override;
    zor::fwt::EndpointEventSource& GetEventSource() override { return m_iceEvents; }
    void SetProvisioningData(const zor::fwt::ProvisioningData& data) override;
    std::unique_ptr<zor::fwt::ProvisioningSubscribeClient> CreateProvisioningClient(
        const SipAddress& aor, const SipContact& localContact, const SipURL* outboundProxy,
        const std::shared_ptr<SipAuthentication>& authentication) override;
    const zor::fwt::ProvisioningData& GetEdgeProvisioningData() const { return m_edgeProvisioning; }

    // Every handler of any interface the endpoint serves.
    events::GenericEventsSource& GetEventsSource() { return m_events; }

    // ---- hooks
    virtual bool IsBfcpEnabled() const;
    virtual void OnCreateCall(EndpointCall* call);
    virtual void OnH323Mute() {}
    virtual void OnH323Unmute() {}
    virtual void OnSignalingInitialized(KDNetworkingReasonCode reason);
    virtual void OnSignalingTerminated();
    virtual void OnCallTransferAccepted(const std::shared_ptr<EndpointCall>& call);
    virtual void OnCallTransferRejected(const std::shared_ptr<EndpointCall>& call);
    virtual void OnMediaError(const KDTError& /*error*/) {}
    virtual SipStatusCode AcceptNewCall();
    virtual void OnIncomingCall(const std::shared_ptr<EndpointCall>& call);
    virtual void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call);
    virtual void OnIncomingMessage(const std::string& /*text*/, const std::string& /*from*/,
                                   const std::string& /*to*/) {}
    virtual void OnIncomingCSTASession(const std::shared_ptr<EndpointCSTASession>& session);
    virtual void OnReinvite(const std::shared_ptr<EndpointCall>& /*call*/) {}
    virtual void ReinviteAccept(const std::shared_ptr<EndpointCall>& call);
    virtual void OnReinviteCancel(const std::shared_ptr<EndpointCall>& /*call*/) {}
    virtual void OnReadyForIceProbing(EndpointCall* call);
    virtual void OnReadyForDtlsHandshaking(EndpointCall* call);
    virtual void RequestProvisioningData(zor::sip::KDSIPRegistrationState /*state*/) {}
    virtual std::shared_ptr<EndpointCall> CreateCallObject(const std::string& url,
                                                           zor::sip::SIPSubType subType) = 0;
    virtual std::shared_ptr<EndpointCall> CreateCallObject(
        const zor::sip::SipInviteService& service, zor::sip::SIPSubType subType) = 0;
    virtual void on_sip_compatibility_mode_changed(KDSIPCompatibilityMode mode);
    // The SDP translator of a new call, `name` its origin user name.
    virtual std::unique_ptr<endpoint::SessionTranslator> CreateSessionTranslator(
        const std::string& name);
    virtual void SetupCallExtensions(EndpointCall* call) = 0;
    virtual void OnNetworkingStateChanged(KDNetworkingState oldState, KDNetworkingState newState,
                                          KDNetworkingReasonCode reason) = 0;
    virtual SipStatusCode ProcessLyncInvite(const std::shared_ptr<SipRequest>& request);
    virtual void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& request);

    // The stream support policy of a SIP compatibility mode.
    static zor::medialib::StreamSupportPolicy PolicyForMode(KDSIPCompatibilityMode mode);

    // ---- what the endpoint's calls read and report
    // The networking core's KDMediaEncryptionPolicy bits; 0 without a core.
    virtual std::uint32_t GetMediaEncryptionPolicy() const;
    bool IsSRTPOfferEnable() const { return (GetMediaEncryptionPolicy() & 1U) != 0; }
    bool IsSRTPAnswerEnable() const { return (GetMediaEncryptionPolicy() & 2U) != 0; }
    bool IsRetryWithoutSRTPEnable() const { return (GetMediaEncryptionPolicy() & 8U) != 0; }
    bool IsSRTPWithoutTLSEnable() const { return (GetMediaEncryptionPolicy() & 16U) != 0; }
    bool IsMSBestEffortSRTPEnable() const { return (GetMediaEncryptionPolicy() & 32U) != 0; }
    bool IsSRTPOfferEnableIn200Response() const { return (GetMediaEncryptionPolicy() & 64U) != 0; }
    // The endpoint's SIP registration is registered.
    virtual bool IsRegistered() const;
    // A call of the endpoint was hung up: a networking reset waiting for the
    // calls to end runs now.
    virtual void OnHangupCall(EndpointCall* call);

protected:
    // The endpoint's own dispatcher sequence.
    void CheckSequence() const;

private:
    void Construct(const KDSIPCompatibilityMode* mode,
                   const std::shared_ptr<CertificateManagment>& certificates);
    void SettleInstanceId();
    void SettleEpid();
    void ReleaseForDestroy();
    // The CSTA session on this endpoint's call; null for a call outside the
    // collection or one without a session.
    std::shared_ptr<EndpointCSTASession> FindCSTASessionOfCall(EndpointCall* call) const;
    // Tells the recording view's handlers about the call.
    void RaiseViewEvent(const std::shared_ptr<EndpointCall>& call,
                        void (recording::EndpointViewEventHandler::*report)(
                            const std::shared_ptr<recording::CallView>&));

    events::GenericEventsSource m_events;
    bool m_newCallAllowed = false;
    KDNewCallAllowedReasonCode m_newCallAllowedReason = 1;
    zor::medialib::StreamSupportPolicy m_streamPolicy;
    bool m_multiMLines = false;
    std::string m_instanceId;
    std::string m_epid;
    std::map<std::string, std::shared_ptr<endpoint::Settings>> m_namedSettings;
    zor::base::SettingsIO m_settings;
    HardwareHandler* m_hardwareHandler = nullptr;
    HardwareHandler* m_rdpHardwareHandler = nullptr;
    zor::log::Category& m_log;
    zor::sip::SipStandaloneServer* m_sipServer = nullptr;
    zor::msproto::AppInviteService* m_confInviteService = nullptr;
    std::shared_ptr<endpoint::EndpointBaseParts> m_parts;
    std::shared_ptr<zor::sip::SIPRegistration> m_registration;
    std::unique_ptr<zor::fwt::SIPRegistrationEdge> m_registrationEdge;
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> m_cstaSessions;
    std::shared_ptr<endpoint::EndpointBaseCalls> m_calls;
    zor::fwt::EndpointEventSource m_iceEvents;
    std::shared_ptr<zor::fwt::IceFirewallTraversal> m_iceFirewallTraversal;
    std::shared_ptr<endpoint::EndpointBaseNetworking> m_networking;
    std::shared_ptr<endpoint::CodecSettings> m_codecSettings;
    bool m_destroyed = false;
    bool m_relaxedDialogMatching;
    zor::msproto::ProvisioningData m_provisioning;
    zor::fwt::ProvisioningData m_edgeProvisioning;
    std::uint32_t m_provisionedBandwidth = 0;
    int m_engineRemoteMode = 0;
    std::shared_ptr<zor::msproto::E911Location> m_e911Location;
    zor::msproto::E911GetLocationParams m_e911Params;
    boost::signals2::scoped_connection m_compatibilityModeConnection;
    std::shared_ptr<recording::Manager> m_recordingManager;
    std::shared_ptr<recording::ConferencesView> m_conferences;
    std::shared_ptr<const recording::RecordEventCodec> m_recordEventCodec;
    CertificateRetrievalSink m_certificateRetrievalSink;
    zor::base::SequenceGuard m_sequence;
    std::unique_ptr<endpoint::SipServicesNetworking> m_sipServicesNetworking;
    std::unique_ptr<endpoint::EndpointSipServices> m_sipServices;
    std::unique_ptr<endpoint::ProvisioningHost> m_provisioningHost;
    std::unique_ptr<endpoint::EndpointProvisioning> m_provisioningPart;
};
