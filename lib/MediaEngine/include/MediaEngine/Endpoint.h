#pragma once

// The desktop endpoint: the endpoint base with the desktop's call log, media
// controls, HID, conferences, mailbox, UC extensions, recording, text history,
// idle inhibition, provisioning refresh and call-statistics service. Lives on
// the engine's default dispatcher thread; the device and HID handlers run on
// the threads that raise their signals, the call-log handlers on the call
// log's write-queue thread.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "MWI/MailboxEndpoint.h"
#include "calllog/EventManager.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointBase.h"

class CertificateManagment;
class ClientCertificateProvider;
class H323Registration;
class HidManager;
class MicrosoftUCExtensions;
class SessionEventsHandler;
class SystemUiController;
class ZvDevice;

namespace calllog {
class CallLog;
}
namespace conference {
class ConferenceServices;
class Conferences;
}  // namespace conference
namespace endpoint {
class IMediaControls;
class MediaControls;
class TextHistorySettings;
}  // namespace endpoint
namespace MWI {
class Mailbox;
}
namespace recording {
class Manager;
class NotificationService;
}  // namespace recording
namespace stats {
class CallStatsService;
}
namespace zor::log {
class Category;
}
namespace zor::msproto {
class ProvisioningRefresher;
}

class Endpoint : public EndpointBase,
                 public calllog::EventHandler,
                 public conference::IConferenceEndpoint {
public:
    static constexpr const char* kCallLogFile = "CallLog.db";
    static constexpr const char* kProxyCacheFile = "ProxyCache.db";
    static constexpr const char* kCallLogKey = "CallLog";

    // `parts` stands in for the base's networking, calls and sessions (tests).
    Endpoint(const std::string& name, const std::string& dataDirectory,
             zor::base::SettingsIO& settings, bool sipCoreFlag,
             const std::shared_ptr<CertificateManagment>& certificates, bool callLogDisabled,
             std::shared_ptr<endpoint::EndpointBaseParts> parts = nullptr);
    ~Endpoint() override;

    void Create() override;
    void Destroy() override;

    // ---- call objects and call extensions
    // Runs the base's, then has the HID follow the new call.
    void OnCreateCall(EndpointCall* call) override;
    // Whether a call or conference other than `call` (and the conference
    // that `call` is the call of) is active.
    bool HasActiveCall(const EndpointCall* call) const override;
    // 488 in Lync server mode while the UC extensions have audio and video
    // off; otherwise the base decides.
    SipStatusCode ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) override;
    // An H.323 mute indication mutes (unmutes) the microphone, then the camera.
    void OnH323Mute() override;
    void OnH323Unmute() override;

    // The call log beside the settings file at `path` ("CallLog.db" in the
    // directory part of `path`, or in `path` itself when it holds no "/"),
    // its write-queue thread running; empty when it cannot be opened or
    // its thread cannot start.
    static std::shared_ptr<calllog::CallLog> CreateCallLog(const std::string& path,
                                                           zor::base::SettingsIO& settings,
                                                           bool callLogDisabled);
    // Terminates the call log, when there is one, and empties the pointer.
    static void DestroyCallLog(std::shared_ptr<calllog::CallLog>& log);

    // The profile name: the data directory after its last "/".
    static std::string ProfileNameOf(const std::string& dataDirectory);

    const std::string& GetDataDirectory() const { return m_sDataDirectory; }
    std::string GetProfileName() const { return ProfileNameOf(m_sDataDirectory); }

    // ---- sub-objects the facade reads (empty while absent)
    const std::shared_ptr<endpoint::MediaControls>& GetDesktopMediaControls() const {
        return m_pMediaControls;
    }
    std::shared_ptr<endpoint::IMediaControls> GetMediaControls() const override;
    const std::shared_ptr<HidManager>& GetHidManager() const { return m_pHidManager; }
    SessionEventsHandler* GetSessionEventsHandler() const { return m_pSessionEventsHandler.get(); }
    const std::shared_ptr<MicrosoftUCExtensions>& GetUCExtensions() const {
        return m_pUCExtensions;
    }
    const std::shared_ptr<calllog::CallLog>& GetCallLog() const { return m_pCallLog; }
    const std::shared_ptr<MWI::Mailbox>& GetMailbox() const { return m_pMailbox; }
    const std::shared_ptr<SystemUiController>& GetSystemUiController() const {
        return m_pSystemUiController;
    }
    const std::shared_ptr<zor::msproto::ProvisioningRefresher>& GetProvisioningRefresher() const {
        return m_pProvisioningRefresher;
    }
    const std::shared_ptr<ClientCertificateProvider>& GetCertificateProvider() const {
        return m_pCertificateProvider;
    }
    const std::shared_ptr<recording::NotificationService>& GetRecordingNotificationService() const {
        return m_pRecordingNotificationService;
    }
    const std::shared_ptr<stats::CallStatsService>& GetCallStatsService() const {
        return m_pCallStatsService;
    }
    std::shared_ptr<endpoint::TextHistorySettings> GetTextHistorySettings() const override {
        return m_pTextHistorySettings;
    }
    // The bearer token of this endpoint life's statistics clients (written
    // to "CallStats.token" in the data directory while the endpoint runs).
    const std::string& GetCallStatsToken() const { return m_callStatsToken; }
    bool IsDeviceEnumerationCompleted() const { return m_bDeviceEnumerationCompleted; }
    // The desktop endpoint has no H.323 registration: always empty.
    std::shared_ptr<H323Registration> GetH323Registration() const { return {}; }

    // ---- conference::IConferenceEndpoint
    EndpointBase& GetEndpointBase() override { return *this; }
    const EndpointBase& GetEndpointBase() const override { return *this; }
    std::shared_ptr<conference::Conferences> GetConferenceCollection() const override {
        return m_pConferences;
    }
    std::shared_ptr<conference::ConferenceServices> GetConferenceServices() const override {
        return m_pConferenceServices;
    }
    // Whether a conference other than `conference`, or a call that is not
    // one of its own (its call, correlated call, transferred calls), is active.
    bool HasActiveConf(const conference::Conference* conference) const override;

    // ---- zor::fwt::IceEndpoint
    std::unique_ptr<zor::fwt::ProvisioningSubscribeClient> CreateProvisioningClient(
        const SipAddress& aor, const SipContact& localContact, const SipURL* outboundProxy,
        const std::shared_ptr<SipAuthentication>& authentication) override;

    // ---- calllog::EventHandler (raised on the call log's write-queue thread)
    void OnCreate(const calllog::CallLogRecord& record) override;
    void OnUpdate(const calllog::CallLogRecord& record) override;
    void OnDelete(long long id) override;
    void OnDelete(const std::vector<long long>& ids) override;

    // ---- device, HID and volume handlers (on the signal's thread)
    void on_audio_input_mute_changed(bool on);
    void on_audio_output_mute_changed(bool on);
    void on_audio_input_volume_changed(long volume);
    void on_audio_output_volume_changed(long volume);
    void on_audio_ringing_volume_changed(long volume);
    void on_device_selection_changed();
    void on_hid_off_hook(const std::string& digits);
    void on_hid_redial();
    void on_active_hid_changed();
    void on_device_enumeration_completed();
    void on_device_pnp(const std::shared_ptr<ZvDevice>& device, bool added);
    void on_device_preferred_changed();
    void on_device_excluded_changed();

protected:
    void OnSignalingInitialized(KDNetworkingReasonCode code) override;
    void OnSignalingTerminated() override;
    void RequestProvisioningData(zor::sip::KDSIPRegistrationState state) override;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& url,
                                                   zor::sip::SIPSubType subType) override;
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   zor::sip::SIPSubType subType) override;
    void SetupCallExtensions(EndpointCall* call) override;
    void OnNetworkingStateChanged(KDNetworkingState oldState, KDNetworkingState newState,
                                  KDNetworkingReasonCode reason) override;

private:
    class CreateRun;

    // Opens the call log on `file`, its thread running; empty on failure.
    static std::shared_ptr<calllog::CallLog> OpenCallLog(const std::string& file,
                                                         zor::base::SettingsIO& settings,
                                                         bool callLogDisabled);
    void LoadProxyCache();
    void StopProvisioningRefresh();

    zor::log::Category& m_log;
    std::shared_ptr<endpoint::MediaControls> m_pMediaControls;
    std::shared_ptr<HidManager> m_pHidManager;
    std::unique_ptr<SessionEventsHandler> m_pSessionEventsHandler;
    std::shared_ptr<conference::ConferenceServices> m_pConferenceServices;
    std::shared_ptr<conference::Conferences> m_pConferences;
    std::shared_ptr<MicrosoftUCExtensions> m_pUCExtensions;
    std::shared_ptr<calllog::CallLog> m_pCallLog;
    MWI::EndpointBaseMailboxEndpoint m_mailboxEndpoint;
    std::shared_ptr<MWI::Mailbox> m_pMailbox;
    std::shared_ptr<SystemUiController> m_pSystemUiController;
    std::string m_sDataDirectory;
    std::shared_ptr<zor::msproto::ProvisioningRefresher> m_pProvisioningRefresher;
    std::shared_ptr<ClientCertificateProvider> m_pCertificateProvider;
    std::shared_ptr<recording::Manager> m_pRecordingManager;
    std::shared_ptr<recording::NotificationService> m_pRecordingNotificationService;
    std::shared_ptr<stats::CallStatsService> m_pCallStatsService;
    // The endpoint's TLS identity: also what the statistics service's wss
    // opt-in serves.
    std::shared_ptr<CertificateManagment> m_pCertificates;
    std::shared_ptr<endpoint::TextHistorySettings> m_pTextHistorySettings;
    std::string m_callStatsToken;
    std::atomic<bool> m_bDeviceEnumerationCompleted{false};
    boost::signals2::connection m_connHidOffHook;
    boost::signals2::connection m_connHidRedial;
    boost::signals2::connection m_connActiveHidChanged;
    boost::signals2::connection m_connDeviceSelectionChanged;
    boost::signals2::connection m_connAudioInputMute;
    boost::signals2::connection m_connAudioOutputMute;
    boost::signals2::connection m_connAudioInputVolume;
    boost::signals2::connection m_connAudioOutputVolume;
    boost::signals2::connection m_connRingingVolume;
    boost::signals2::connection m_connDeviceEnumerationCompleted;
    boost::signals2::connection m_connDevicePnp;
    boost::signals2::connection m_connDevicePreferredChanged;
    boost::signals2::connection m_connDeviceExcludedChanged;
};
