#include "MediaEngine/Endpoint.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>

#include <sys/stat.h>

#include "MWI/Mailbox.h"
#include "MediaEngine/MicrosoftUCExtensions.h"
#include "MediaEngine/SystemUiController.h"
#include "MediaEngineLib/HidManager.h"
#include "MediaEngineLib/SWEPHandler.h"
#include "MediaEngineLib/SessionEventsHandler.h"
#include "calllog/CallLog.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/csta/ccevents/RecordEventCodec.h"
#include "endpoint/MediaControls.h"
#include "endpoint/TextHistorySettings.h"
#include "recording/Manager.h"
#include "recording/NotificationService.h"
#include "stats/CallStatsService.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/msproto/ClientCertificateProvider.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/msproto/ProvisioningSubscribeClient.h"
#include "zor/sip/SIPRegistration.h"

namespace {

zor::medialib::StreamSupportPolicy DesktopStreams() {
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = policy.video = policy.presentation = policy.fecc = policy.text = true;
    return policy;
}

zor::log::Category& EndpointLog() {
    return zor::log::Category::GetInstance("endpoint.endpoint");
}

// Why `path` cannot serve as a settings file, or empty when it can.
std::string UnusableFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return path + ": " + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return path + ": not a regular file";
    }
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        return path + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace

// What one run of Create made, undone in reverse order when the run throws.
class Endpoint::CreateRun {
public:
    ~CreateRun() {
        if (!m_done) {
            for (auto undo = m_undo.rbegin(); undo != m_undo.rend(); ++undo) {
                (*undo)();
            }
        }
    }
    void Made(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }
    void Done() { m_done = true; }

private:
    std::vector<std::function<void()>> m_undo;
    bool m_done = false;
};

Endpoint::Endpoint(const std::string& name, const std::string& dataDirectory,
                   zor::base::SettingsIO& settings, bool sipCoreFlag,
                   const std::shared_ptr<CertificateManagment>& certificates, bool callLogDisabled,
                   std::shared_ptr<endpoint::EndpointBaseParts> parts)
    : EndpointBase(name, settings, sipCoreFlag, DesktopStreams(), certificates, std::move(parts)),
      m_log(EndpointLog()),
      m_mailboxEndpoint(*this),
      m_pSystemUiController(std::make_shared<SystemUiController>()),
      m_sDataDirectory(dataDirectory),
      m_pCertificates(certificates) {
    zor::base::SettingsIO callLogSettings = settings.CreateSubkeySettingsIO(kCallLogKey);
    m_pCallLog = OpenCallLog(dataDirectory + "/" + kCallLogFile, callLogSettings, callLogDisabled);
    if (m_pCallLog != nullptr) {
        m_pCallLog->GetEventManager().AddHandler(this);
    }
    EndpointEvents::AddHandler(m_pSystemUiController.get());
}

Endpoint::~Endpoint() {
    Destroy();
    // A service still listening would keep itself alive through its
    // pending accept: it is stopped before it is released.
    if (m_pCallStatsService != nullptr) {
        m_pCallStatsService->stop();
        m_pCallStatsService.reset();
    }
}

std::shared_ptr<endpoint::IMediaControls> Endpoint::GetMediaControls() const {
    return m_pMediaControls;
}

std::string Endpoint::ProfileNameOf(const std::string& dataDirectory) {
    const auto slash = dataDirectory.rfind('/');
    return slash == std::string::npos ? dataDirectory : dataDirectory.substr(slash + 1);
}

std::shared_ptr<calllog::CallLog> Endpoint::OpenCallLog(const std::string& file,
                                                        zor::base::SettingsIO& settings,
                                                        bool callLogDisabled) {
    std::shared_ptr<calllog::CallLog> log;
    try {
        log = std::make_shared<calllog::CallLog>(file, settings, callLogDisabled);
        if (!log->IsRunning()) {
            log->Start();
        }
    } catch (const zor::base::Exception& e) {
        EndpointLog().Error("Cannot create/open CallLog database: %s", e.GetDescription());
        // A log whose writes would never run is no log.
        DestroyCallLog(log);
    } catch (const std::exception& e) {
        EndpointLog().Error("Cannot create/open CallLog database: %s", e.what());
        DestroyCallLog(log);
    }
    return log;
}

std::shared_ptr<calllog::CallLog> Endpoint::CreateCallLog(const std::string& path,
                                                          zor::base::SettingsIO& settings,
                                                          bool callLogDisabled) {
    zor::base::SettingsIO subkey = settings.CreateSubkeySettingsIO(kCallLogKey);
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? path : path.substr(0, slash);
    return OpenCallLog(directory + "/" + kCallLogFile, subkey, callLogDisabled);
}

void Endpoint::DestroyCallLog(std::shared_ptr<calllog::CallLog>& log) {
    if (log != nullptr) {
        log->Terminate();
        log.reset();
    }
}

void Endpoint::LoadProxyCache() {
    const std::string path = m_sDataDirectory + "/" + kProxyCacheFile;
    m_log.Trace("Load proxy cache database from %s", path.c_str());
    try {
        zor::base::SettingsIO store = zor::base::SettingsIO::CreateFileSettingsIO(path);
        // The store keeps an unusable file in memory only: no cache then.
        const std::string unusable = UnusableFile(path);
        if (!unusable.empty()) {
            m_log.Error("Cannot create/open proxy cache database: %s", unusable.c_str());
            return;
        }
        if (const auto& registration = GetRegistration()) {
            registration->GetContext().InitProxyCache(store);
        }
    } catch (const zor::base::Exception& e) {
        m_log.Error("Cannot create/open proxy cache database: %s", e.GetDescription());
    }
}

void Endpoint::Create() {
    EndpointBase::Create();
    // Throws std::bad_weak_ptr when no shared pointer owns the endpoint.
    const auto self = std::static_pointer_cast<Endpoint>(shared_from_this());
    CreateRun run;
    zor::base::SettingsIO settings = GetSettingsStore();
    auto* swep = dynamic_cast<SWEPHandler*>(GetHardwareHandler());

    if (swep != nullptr) {
        // A Create without a Destroy between must not connect twice.
        for (auto* connection :
             {&m_connAudioInputMute, &m_connAudioOutputMute, &m_connAudioInputVolume,
              &m_connAudioOutputVolume, &m_connRingingVolume, &m_connDeviceSelectionChanged}) {
            connection->disconnect();
        }
        m_connAudioInputMute = swep->audio_input_mute_changed.connect(
            [self](bool on) { self->on_audio_input_mute_changed(on); });
        m_connAudioOutputMute = swep->audio_output_mute_changed.connect(
            [self](bool on) { self->on_audio_output_mute_changed(on); });
        m_connAudioInputVolume = swep->audio_input_volume_changed.connect(
            [self](long volume) { self->on_audio_input_volume_changed(volume); });
        m_connAudioOutputVolume = swep->audio_output_volume_changed.connect(
            [self](long volume) { self->on_audio_output_volume_changed(volume); });
        m_connRingingVolume = swep->ringing_volume_changed.connect(
            [self](long volume) { self->on_audio_ringing_volume_changed(volume); });
        m_connDeviceSelectionChanged =
            swep->device_selection_changed.connect([self] { self->on_device_selection_changed(); });
        run.Made([this] {
            for (auto* connection :
                 {&m_connAudioInputMute, &m_connAudioOutputMute, &m_connAudioInputVolume,
                  &m_connAudioOutputVolume, &m_connRingingVolume, &m_connDeviceSelectionChanged}) {
                connection->disconnect();
            }
        });
    }

    if (settings.ReadBoolean(settingkeys::ENABLE_HID, true) && m_pHidManager == nullptr &&
        swep != nullptr) {
        m_pHidManager = std::make_shared<HidManager>(*swep);
        run.Made([this] {
            m_connHidOffHook.disconnect();
            m_connHidRedial.disconnect();
            m_connActiveHidChanged.disconnect();
            m_pHidManager->deinit();
            m_pHidManager.reset();
        });
        m_connHidOffHook = m_pHidManager->off_hook_signal.connect(
            [self](const std::string& digits) { self->on_hid_off_hook(digits); });
        m_connHidRedial = m_pHidManager->redial_signal.connect([self] { self->on_hid_redial(); });
        m_connActiveHidChanged = m_pHidManager->active_hid_changed_signal.connect(
            [self] { self->on_active_hid_changed(); });
        m_pHidManager->init();
    }

    if (swep != nullptr && m_pMediaControls == nullptr) {
        m_pMediaControls = std::make_shared<endpoint::MediaControls>(
            *swep, settings.CreateSubkeySettingsIO(endpoint::MediaControls::SETTINGS_KEY));
        run.Made([this] {
            for (auto* connection : {&m_connDeviceEnumerationCompleted, &m_connDevicePnp,
                                     &m_connDevicePreferredChanged, &m_connDeviceExcludedChanged}) {
                connection->disconnect();
            }
            m_pMediaControls->deinit();
            m_pMediaControls.reset();
        });
        m_connDeviceEnumerationCompleted = m_pMediaControls->device_enumeration_completed.connect(
            [self] { self->on_device_enumeration_completed(); });
        m_connDevicePnp = m_pMediaControls->device_pnp.connect(
            [self](const std::shared_ptr<ZvDevice>& device, bool added) {
                self->on_device_pnp(device, added);
            });
        m_connDevicePreferredChanged = m_pMediaControls->device_preferred_changed.connect(
            [self] { self->on_device_preferred_changed(); });
        m_connDeviceExcludedChanged = m_pMediaControls->device_excluded_changed.connect(
            [self] { self->on_device_excluded_changed(); });
        if (m_pHidManager != nullptr) {
            m_pMediaControls->hid_manager = m_pHidManager;
        }
        m_pMediaControls->init();
    }

    if (m_pConferenceServices == nullptr) {
        m_pConferenceServices = std::make_shared<conference::ConferenceServices>(
            settings.CreateSubkeySettingsIO(conference::ConferenceServices::SETTINGS_KEY), this);
        run.Made([this] {
            m_pConferenceServices->Terminate();
            m_pConferenceServices.reset();
        });
    }
    if (m_pConferences == nullptr) {
        m_pConferences = std::make_shared<conference::Conferences>(this);
        SetConferences(m_pConferences);
        m_pConferences->ConferenceEvents::AddHandler(m_pSystemUiController.get());
        run.Made([this] {
            m_pConferences->ConferenceEvents::RemoveHandler(m_pSystemUiController.get());
            SetConferences(nullptr);
            m_pConferences->Terminate();
            m_pConferences.reset();
        });
    }
    SetRecordEventCodec(std::make_shared<conference::csta::ccevents::RecordEventCodec>());

    if (m_pMailbox == nullptr) {
        m_pMailbox = std::make_shared<MWI::Mailbox>(
            settings.CreateSubkeySettingsIO(MWI::Mailbox::SETTINGS_KEY), &m_mailboxEndpoint);
        run.Made([this] {
            m_pMailbox->Terminate();
            m_pMailbox.reset();
        });
    }

    if (m_pUCExtensions == nullptr) {
        m_pUCExtensions = std::make_shared<MicrosoftUCExtensions>(
            settings.CreateSubkeySettingsIO(MicrosoftUCExtensions::SETTINGS_KEY), *this);
        run.Made([this] { m_pUCExtensions.reset(); });
    }

    if (m_pCertificateProvider == nullptr) {
        m_pCertificateProvider = std::make_shared<ClientCertificateProvider>(settings, this);
        run.Made([this] {
            m_pCertificateProvider->Terminate();
            m_pCertificateProvider.reset();
        });
    }

    LoadProxyCache();

    if (m_pSessionEventsHandler == nullptr) {
        m_pSessionEventsHandler = CreateSessionEventsHandler(this);
        run.Made([this] {
            m_pSessionEventsHandler->RequestStop();
            m_pSessionEventsHandler->Join();
            m_pSessionEventsHandler.reset();
        });
    }

    const std::string profile = GetProfileName();
    if (m_pRecordingManager == nullptr && swep != nullptr) {
        m_pRecordingManager = std::make_shared<recording::Manager>(
            static_cast<recording::IRecordable&>(*swep), profile,
            settings.CreateSubkeySettingsIO(recording::Manager::SETTINGS_KEY));
        SetRecordingManager(m_pRecordingManager);
        run.Made([this] {
            SetRecordingManager(nullptr);
            m_pRecordingManager->shutdown();
            m_pRecordingManager.reset();
        });
        m_pRecordingManager->load_stored_sessions();
    }
    if (m_pRecordingNotificationService == nullptr) {
        m_pRecordingNotificationService = std::make_shared<recording::NotificationService>(
            std::weak_ptr<recording::EndpointView>(self));
        run.Made([this] {
            m_pRecordingNotificationService->terminate();
            m_pRecordingNotificationService.reset();
        });
    }

    if (m_pTextHistorySettings == nullptr) {
        m_pTextHistorySettings = std::make_shared<endpoint::TextHistorySettings>(
            profile, settings.CreateSubkeySettingsIO(endpoint::TextHistorySettings::SETTINGS_KEY));
        run.Made([this] { m_pTextHistorySettings.reset(); });
    }

    // One token per endpoint life for the statistics clients; without its
    // file no client can know it, and the service admits nobody.
    if (m_callStatsToken.empty() && !m_sDataDirectory.empty()) {
        try {
            m_callStatsToken = stats::CallStatsToken::Generate();
        } catch (const std::exception& e) {
            m_log.Error("%s: no call-statistics token: %s", "Create", e.what());
        }
        if (!m_callStatsToken.empty() &&
            !stats::CallStatsToken::Write(m_sDataDirectory, m_callStatsToken)) {
            m_log.Error("%s: cannot write %s in %s", "Create", stats::CallStatsToken::kFileName,
                        m_sDataDirectory.c_str());
        }
        run.Made([this] {
            stats::CallStatsToken::Remove(m_sDataDirectory);
            m_callStatsToken.clear();
        });
    }
    run.Done();
}

void Endpoint::Destroy() {
    // The call log raises on its write-queue thread: once unregistered (which
    // waits for a delivery under way) none touches the handlers below.
    if (m_pCallLog != nullptr) {
        m_pCallLog->GetEventManager().RemoveHandler(this);
    }
    if (m_pRecordingManager != nullptr) {
        m_pRecordingManager->shutdown();
        SetRecordingManager(nullptr);
        m_pRecordingManager.reset();
    }
    GetEventsSource().RemoveAllHandlers();
    if (m_pMailbox != nullptr) {
        m_pMailbox->Terminate();
        m_pMailbox.reset();
    }
    if (m_pRecordingNotificationService != nullptr) {
        m_pRecordingNotificationService->terminate();
        m_pRecordingNotificationService.reset();
    }
    if (m_pConferences != nullptr) {
        m_pConferences->Terminate();
    }
    if (m_pConferenceServices != nullptr) {
        m_pConferenceServices->Terminate();
    }
    SetConferences(nullptr);
    m_pConferences.reset();
    m_pConferenceServices.reset();
    m_pUCExtensions.reset();
    if (m_pCertificateProvider != nullptr) {
        m_pCertificateProvider->Terminate();
        m_pCertificateProvider.reset();
    }
    if (m_pCallLog != nullptr) {
        m_pCallLog->GetEventManager().RemoveHandler(this);
        DestroyCallLog(m_pCallLog);
    }
    if (m_pProvisioningRefresher != nullptr) {
        m_pProvisioningRefresher->StopRefreshing();
        m_pProvisioningRefresher.reset();
    }
    if (!m_callStatsToken.empty()) {
        stats::CallStatsToken::Remove(m_sDataDirectory);
        m_callStatsToken.clear();
    }
    EndpointBase::Destroy();
    if (m_pSessionEventsHandler != nullptr) {
        m_pSessionEventsHandler->RequestStop();
        m_pSessionEventsHandler->Join();
        m_pSessionEventsHandler.reset();
    }
    if (m_pMediaControls != nullptr) {
        m_pMediaControls->deinit();
        m_pMediaControls.reset();
    }
    if (m_pHidManager != nullptr) {
        m_pHidManager->deinit();
        m_pHidManager.reset();
        m_connHidOffHook.disconnect();
        m_connHidRedial.disconnect();
        m_connActiveHidChanged.disconnect();
    }
    for (auto* connection :
         {&m_connDeviceSelectionChanged, &m_connAudioInputMute, &m_connAudioOutputMute,
          &m_connAudioInputVolume, &m_connAudioOutputVolume, &m_connRingingVolume,
          &m_connDeviceEnumerationCompleted, &m_connDevicePnp, &m_connDevicePreferredChanged,
          &m_connDeviceExcludedChanged}) {
        connection->disconnect();
    }
}

std::unique_ptr<zor::fwt::ProvisioningSubscribeClient> Endpoint::CreateProvisioningClient(
    const SipAddress& aor, const SipContact& localContact, const SipURL* outboundProxy,
    const std::shared_ptr<SipAuthentication>& authentication) {
    return std::make_unique<zor::msproto::ProvisioningSubscribeClient>(
        this, aor, localContact, outboundProxy, authentication);
}
