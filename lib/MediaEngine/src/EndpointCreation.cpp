// The engine root's lazy creation of the desktop endpoint with its TLS
// identity, and the delayed system-environment log.
#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "MediaEngine/DebugLogging.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "MediaEngine/HardwareCaps.h"
#include "MediaEngine/MediaEngine.h"
#include "MediaEngine/OsUtils.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "endpoint/CertificateAcceptorImpl.h"
#include "endpoint/CertificateManagment.h"
#include "endpoint/CertificateProviderImpl.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/base/Clock.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/Semaphore.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Thread.h"
#include "zor/base/ZvCrypt.h"
#include "zor/log/Category.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/platform/ProtectedStore.h"

const char* const MediaEngine::NW_TLS_CERTIFICATE = "TlsCertificate";
const char* const MediaEngine::NW_TLS_PRIVATE_KEY = "TlsPrivateKey";

namespace {

constexpr unsigned kSysEnvDelayMs = 10000;
// A certificate this close to its end is replaced.
constexpr long kRenewBeforeSeconds = 30L * 24 * 3600;
constexpr const char* kSealPrefix = "zv1:";
constexpr std::int32_t kSealAlgorithm = 6;  // AES-256-GCM

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("mediaengine.engine");
    return category;
}

// The fallback file's form: lib/base's "zv1:" protection under the
// profile's key file.
std::optional<std::string> Seal(const std::string& secret) {
    std::int32_t algorithm = kSealAlgorithm;
    std::int32_t size = 0;
    if (ZvEncryptString(secret.c_str(), nullptr, &algorithm, nullptr, &size) !=
            ZV_CRYPT_BUFFER_TOO_SMALL ||
        size <= 0) {
        return std::nullopt;
    }
    std::vector<char> output(static_cast<std::size_t>(size));
    algorithm = kSealAlgorithm;
    if (ZvEncryptString(secret.c_str(), nullptr, &algorithm, output.data(), &size) != ZV_CRYPT_OK) {
        return std::nullopt;
    }
    return std::string(output.data());
}

std::optional<std::string> Open(const std::string& sealed) {
    // Only the authenticated form; never the older scrambled one.
    if (sealed.rfind(kSealPrefix, 0) != 0) {
        return std::nullopt;
    }
    std::int32_t size = static_cast<std::int32_t>(sealed.size()) + 1;
    std::vector<char> output(static_cast<std::size_t>(size));
    if (ZvDecryptString(sealed.c_str(), nullptr, kSealAlgorithm, output.data(), &size) !=
        ZV_CRYPT_OK) {
        return std::nullopt;
    }
    return std::string(output.data());
}

// Whether the pair can serve as the endpoint's identity for a while yet.
bool IsUsable(const std::string& certificate, const std::string& key) {
    if (certificate.empty() || key.empty()) {
        return false;
    }
    zor::net::Certificate parsed(certificate, key);
    if (!parsed.IsInitialized() || !parsed.HasMatchingKey()) {
        return false;
    }
    std::time_t horizon = std::time(nullptr) + kRenewBeforeSeconds;
    // -1 (ends before the horizon) and 0 (unreadable) both mean renew.
    return X509_cmp_time(X509_get0_notAfter(parsed.GetX509()), &horizon) > 0;
}

// Waits on the stop signal, then logs the system environment.
class LoggingThread : public zor::base::Thread {
public:
    LoggingThread(MediaEngine* engine, std::shared_ptr<zor::base::BinarySemaphore> signal,
                  zor::base::SafetyFlag::Token token)
        : Thread("SysEnv Logger", Normal),
          m_engine(engine),
          m_signal(std::move(signal)),
          m_token(std::move(token)),
          m_start(zor::base::MonotonicNow()) {}
    ~LoggingThread() override { Join(); }

    int Run() override {
        if (StoppedWithin(std::chrono::milliseconds(kSysEnvDelayMs))) {
            m_signal->Unlock();
            return 0;
        }
        if (!m_engine->IsInitialized()) {
            return 0;
        }
        std::shared_ptr<HardwareCaps> caps = m_engine->GetHardwareCaps();
        std::shared_ptr<DebugLogging> logging = m_engine->GetDebugLogging();
        if (caps && logging) {
            Log().Debug("Logging SystemEnvironment...");
            Log().Info("%s", caps->GetSystemEnvironmentForLog().c_str());
            Log().Info("%s", caps->GetProgramInformation().c_str());
            // The device report asks the endpoint, which lives on "DefDisp":
            // it is written there, so Terminate never waits on this thread
            // while this thread waits on "DefDisp".
            if (auto* dispatcher = MediaEngine::DefaultDispatcher::Get()) {
                dispatcher->Post(m_token.Guard([caps] {
                    Log().Info("%s", caps->GetDevicesInformation().c_str());
                    Log().Debug("Logged SystemEnvironment");
                }));
            }
        }
        return 0;
    }

    const char* GetTypeName() const { return "MediaEngine::LogSystemEnvironment::LoggingThread"; }

private:
    // True when the signal came before `delay` passed on the engine clock
    // since the thread was made; a simulated clock is followed in short real
    // slices.
    bool StoppedWithin(std::chrono::milliseconds delay) {
        for (;;) {
            const auto passed = zor::base::MonotonicNow() - m_start;
            if (passed >= delay) {
                return m_signal->TryWait(0);
            }
            auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(delay - passed);
            if (zor::base::GetClock().IsSimulated()) {
                slice = std::min(slice, std::chrono::milliseconds(20));
            }
            if (m_signal->TryWait(static_cast<unsigned>(std::max<long>(slice.count(), 1)))) {
                return true;
            }
        }
    }

    MediaEngine* const m_engine;
    const std::shared_ptr<zor::base::BinarySemaphore> m_signal;
    const zor::base::SafetyFlag::Token m_token;
    const zor::base::Clock::duration m_start;
};

// The engine's own parts of the endpoint: its SIP networking, calls and CSTA
// sessions, the registration's secrets under the engine's string protection,
// and the networking core's compatibility-mode changes.
class DesktopEndpointParts : public endpoint::EndpointBaseParts {
public:
    std::shared_ptr<const zor::sip::SecureSettingsIO::Cipher> MakeSecretCipher() override {
        return nullptr;
    }
    boost::signals2::connection ConnectSIPCompatibilityModeChanged(
        std::function<void(KDSIPCompatibilityMode)> slot) override {
        const auto core = endpoint::NetworkingImpl::getInstancePtr();
        return core ? core->sip_compatibility_mode_changed.connect(std::move(slot))
                    : boost::signals2::connection();
    }
};

}  // namespace

std::shared_ptr<EndpointBase> MediaEngine::GetEndpoint() {
    if (!m_bConstructionFlag && !m_bInitialized.load()) {
        return nullptr;
    }
    // Always on "DefDisp" (at once when already there), so the field is only
    // touched on its thread.
    return DefaultDispatcher::Get()->SyncCall([this] {
        ZOR_DCHECK_SEQUENCE(m_sequence);
        if (!m_pEndpoint) {
            CreateEndpoint(std::string(m_sSettingsFilePath));
        }
        return m_pEndpoint;
    });
}

void MediaEngine::LoadOrMakeTlsIdentity(zor::base::SettingsIO& networking, std::string& certificate,
                                        std::string& key) {
    std::string profile = m_sApplicationProfile;
    OsUtils::app_profile_normalize(profile);
    const std::string directory = m_sSettingsFilePath.substr(0, m_sSettingsFilePath.rfind('/'));
    const zor::platform::ProtectedStore store(profile, directory, {Seal, Open});

    certificate = networking.ReadString(NW_TLS_CERTIFICATE);
    key = store.Lookup(NW_TLS_PRIVATE_KEY).value_or(std::string());
    // A key kept in the settings by an older run moves to the protected
    // store; it is dropped from the settings only once stored there.
    if (networking.IsValueExist(NW_TLS_PRIVATE_KEY)) {
        const std::string inSettings = networking.ReadString(NW_TLS_PRIVATE_KEY);
        bool drop = !key.empty() || inSettings.find("PRIVATE KEY") == std::string::npos;
        if (key.empty() && !drop) {
            if (store.Store(NW_TLS_PRIVATE_KEY, inSettings) !=
                zor::platform::ProtectedStore::Where::Nowhere) {
                key = inSettings;
                drop = true;
                Log().Info("Moved the TLS private key from the settings to the protected store");
            } else {
                Log().Warn("The TLS private key could not be moved to the protected store");
                key = inSettings;
            }
        }
        long error = 0;
        if (drop && !networking.DeleteValue(NW_TLS_PRIVATE_KEY, error)) {
            Log().Warn("Failed to remove the TLS private key from the settings (%ld)", error);
        }
    }
    if (IsUsable(certificate, key)) {
        return;
    }
    std::string newCertificate;
    std::string newKey;
    if (!zor::net::Certificate::GenerateCertificateAndPrivateKeyStrings(
            newCertificate, newKey, zor::net::Certificate::HashSHA256)) {
        Log().Warn("Failed to generate the TLS certificate");
        return;
    }
    certificate = std::move(newCertificate);
    key = std::move(newKey);
    Log().Info("Generated a new TLS certificate");
    long error = 0;
    if (!networking.WriteString(NW_TLS_CERTIFICATE, certificate, error)) {
        Log().Warn("Failed to write the TLS certificate (%ld)", error);
    }
    if (store.Store(NW_TLS_PRIVATE_KEY, key) == zor::platform::ProtectedStore::Where::Nowhere) {
        Log().Warn("Failed to keep the TLS private key in the protected store");
    }
}

void MediaEngine::CreateEndpoint(const std::string& settingsFilePath) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pEndpoint) {
        return;
    }
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateFileSettingsIO(settingsFilePath);
    if (!m_pHardwareHandler) {
        Log().Debug("Initializing HardwareHandler...");
        auto handler = std::make_unique<DesktopSWEPHandler>(DesktopSWEPHandler::kName, settings);
        handler->SetUiExecutor(GetUiExecutor());
        m_pHardwareHandler = std::move(handler);
        Log().Debug("Initialized HardwareHandler.");
    }
    Log().Debug("Initializing Endpoint...");

    zor::base::SettingsIO networking = settings.CreateSubkeySettingsIO("Networking");
    std::string certificate;
    std::string key;
    LoadOrMakeTlsIdentity(networking, certificate, key);
    auto identity = std::make_shared<zor::net::Certificate>(certificate, key);
    auto provider = std::make_shared<CertificateProviderImpl>(identity);
    auto acceptor = std::make_shared<CertificateAcceptorImpl>(networking);
    auto management = std::make_shared<CertificateManagment>(acceptor, provider);

    const std::size_t slash = settingsFilePath.rfind('/');
    const std::string dataDirectory =
        slash == std::string::npos ? settingsFilePath : settingsFilePath.substr(0, slash);
    auto endpoint =
        std::make_shared<Endpoint>(std::string(), dataDirectory, settings, true, management,
                                   m_bConstructionFlag, std::make_shared<DesktopEndpointParts>());
    m_pEndpoint = endpoint;
    try {
        endpoint->SetEngineRemoteMode(static_cast<int>(m_nModeConstraint.load()));
        endpoint->SetHardwareHandler(m_pHardwareHandler.get());
    } catch (...) {
        // A later request tries again.
        m_pEndpoint.reset();
        throw;
    }
    Log().Debug("Initialized Endpoint.");
    LogSystemEnvironment();
}

void MediaEngine::LogSystemEnvironment() {
    // An earlier logger is stopped before its signal is replaced.
    if (m_pSysEnvThread) {
        if (m_pSysEnvSignal) {
            m_pSysEnvSignal->Unlock();
        }
        m_pSysEnvThread->Join();
        m_pSysEnvThread.reset();
    }
    m_pSysEnvSignal = std::make_shared<zor::base::BinarySemaphore>(true);
    m_pSysEnvFlag = std::make_unique<zor::base::SafetyFlag>();
    auto thread = std::make_unique<LoggingThread>(this, m_pSysEnvSignal, m_pSysEnvFlag->GetToken());
    thread->Start();
    m_pSysEnvThread = std::move(thread);
}
