/*
 * Starts and stops the media engine for one application profile, with the main steps bound to the
 * default dispatcher. The public Initialize normalizes and locks the profile, then calls the
 * overload with three strings, which brings up logging, codecs, audio devices and hardware caps.
 * Terminate works in two stages: ShutdownEndpoint ends the endpoint's registration, and
 * TerminateOnDispatcher then frees the rest and unlocks the profile last. m_bInitialized links the
 * two sides: it is set near the end of a successful start, and while it is false Terminate has
 * nothing to do.
 */
#include "MediaEngine/MediaEngine.h"

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "MediaEngine/DebugLogging.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/HardwareCaps.h"
#include "MediaEngine/OsUtils.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/CallNetworkIODispatcherPool.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/base/KDTError.h"
#include "zor/base/MediaVersion.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/Semaphore.h"
#include "zor/base/SysInfoProvider.h"
#include "zor/base/Thread.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/Codecs.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

constexpr std::uint32_t kAlreadyInitialized = 80000;
constexpr std::uint32_t kCodecsNotLoaded = 80021;
constexpr const char* kProtectionKeyFileName = "Protection.key";

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("mediaengine.engine");
    return category;
}

// The sound devices an engine installed for its calls: the platform's, on
// the process-wide audio unit, unless the process had installed its own.
std::mutex g_audioDevicesMutex;
std::shared_ptr<zor::medialib::AudioDeviceFactory> g_audioDevices;  // guarded by the mutex

void InstallAudioDevices() {
    std::lock_guard lock(g_audioDevicesMutex);
    // A factory that is already in place stays, and g_audioDevices keeps its value. If the process
    // brought its own factory, that value is null and RemoveAudioDevices leaves the factory alone.
    if (zor::medialib::AudioDeviceFactory::GetInstance() == nullptr) {
        g_audioDevices = std::make_shared<zor::medialib::AudioUnitDeviceFactory>();
        zor::medialib::AudioDeviceFactory::SetInstance(g_audioDevices);
    }
}

// Takes back what InstallAudioDevices installed, unless replaced since.
void RemoveAudioDevices() {
    std::lock_guard lock(g_audioDevicesMutex);
    // Comparing the pointers tells the engine's own factory from one set later by other code; the
    // later one stays installed, and just the reference held here is dropped.
    if (g_audioDevices != nullptr &&
        zor::medialib::AudioDeviceFactory::GetInstance() == g_audioDevices) {
        zor::medialib::AudioDeviceFactory::SetInstance(nullptr);
    }
    g_audioDevices.reset();
}

// The failure's text with its cause: "Media Engine initialization failed: "
// and what went wrong.
std::string FailureText(std::uint32_t code) {
    std::string cause;
    // Code 80000, for example, gives "Media Engine initialization failed: the engine is already
    // initialized". A code without a case of its own is shown as its number.
    switch (code) {
        case kAlreadyInitialized:
            cause = "the engine is already initialized";
            break;
        case kCodecsNotLoaded:
            cause = KDTError(KDTError::CodecsNotLoaded).GetString();
            break;
        case KDTError::IncorrectFormat:
            cause = "the debug logging could not be set up";
            break;
        default:
            cause = "error " + std::to_string(code);
            break;
    }
    return std::string(MediaEngine::InitializationException::m_sErrorMessage) + ": " + cause;
}

[[noreturn]] void ThrowBadProfile(std::int64_t reason, const std::string& profile) {
    throw zor::base::InvalidStringParameterException(
        reason, 1, "applicationProfile", profile, nullptr,
        zor::base::InvalidStringParameterException::NoMaximumLength, 0, true);
}

}  // namespace

// ---- InitializationException

const char* const MediaEngine::InitializationException::m_sErrorMessage =
    "Media Engine initialization failed";

MediaEngine::InitializationException::InitializationException(std::int64_t code)
    : ExceptionTemplate(m_sErrorMessage, code) {}

MediaEngine::InitializationException::InitializationException(const char* message,
                                                              std::int64_t code)
    : ExceptionTemplate(message, code) {}

// Moves the text into a shared string that the exception keeps in m_text, so the characters live
// as long as the exception or a copy of it.
MediaEngine::InitializationException::InitializationException(std::string message,
                                                              std::int64_t code)
    : InitializationException(std::make_shared<const std::string>(std::move(message)), code) {}

// The base class is initialized before m_text, so c_str() is read while the parameter still owns
// the string. Moving the shared pointer afterwards does not move the characters, and the pointer
// given to the base stays valid.
MediaEngine::InitializationException::InitializationException(
    std::shared_ptr<const std::string> text, std::int64_t code)
    : ExceptionTemplate(text->c_str(), code), m_text(std::move(text)) {}

// ---- MediaEngine

MediaEngine::MediaEngine(bool flag) : m_bConstructionFlag(flag) {
    MediaVersion::SetCurrentApplication(1);
    DefaultDispatcher::AddRef();
    // A destructor does not run for an object whose constructor threw, so the dispatcher reference
    // taken above has to be given back here by hand.
    try {
        endpoint::CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
    } catch (...) {
        DefaultDispatcher::Release();
        throw;
    }
    // From here on the sequence checks in Initialize, ShutdownEndpoint and TerminateOnDispatcher
    // refer to the default dispatcher, so those must run there. Terminate makes the switch to it
    // by itself.
    m_sequence.Bind(DefaultDispatcher::Get());
}

// The order matters: Terminate may still post work to the default dispatcher and wait for it, so
// the pool and the dispatcher reference are released after it returns. The destructor can
// therefore block when it runs on another thread.
MediaEngine::~MediaEngine() {
    Terminate();
    endpoint::CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
    Log().Debug("%s: release default dispatcher (%p)", "~MediaEngine",
                static_cast<void*>(DefaultDispatcher::Get()));
    DefaultDispatcher::Release();
    Log().Debug("%s: default dispatcher released (%p)", "~MediaEngine",
                static_cast<void*>(DefaultDispatcher::Get()));
    // The debug-logging service goes with the fields; its appenders with it.
}

void MediaEngine::SetUiExecutor(std::shared_ptr<zor::medialib::UiExecutor> executor) {
    std::lock_guard lock(m_uiMutex);
    m_pUiExecutor = std::move(executor);
}

// Returns a copy of the shared pointer made under the lock, so the executor stays alive for the
// caller even if SetUiExecutor replaces it right afterwards.
std::shared_ptr<zor::medialib::UiExecutor> MediaEngine::GetUiExecutor() const {
    std::lock_guard lock(m_uiMutex);
    return m_pUiExecutor;
}

// Returns true or throws; there is no false result. It needs an engine that is not initialized and
// a profile such as "Vendor/App", which is normalized to "Vendor\App" and stored under the
// directory Vendor/App. When a step after the lock fails, the profile is unlocked again, so a
// later attempt can start afresh.
bool MediaEngine::Initialize(const std::string& applicationProfile) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_bInitialized.load()) {
        throw InitializationException(FailureText(kAlreadyInitialized), kAlreadyInitialized);
    }
    if (applicationProfile.empty()) {
        ThrowBadProfile(zor::base::InvalidParameterException::EmptyString, applicationProfile);
    }
    // Works on a copy, so the exceptions below can quote the text as the caller wrote it. On
    // failure the normalizer returns an offset without changing the text, so the offset also fits
    // the original.
    std::string profile = applicationProfile;
    const std::size_t bad = OsUtils::app_profile_normalize(profile);
    if (bad != OsUtils::npos) {
        // A dot is reported as a syntax error and other findings as a bad character. A profile
        // made of separators alone, such as "//", gives offset 0 and falls into the second group.
        ThrowBadProfile(bad < applicationProfile.size() && applicationProfile[bad] == '.'
                            ? zor::base::InvalidParameterException::InvalidSyntax
                            : zor::base::InvalidParameterException::InvalidCharacter,
                        applicationProfile);
    }
    std::string directory;
    // Comes before the lock because the lock is taken on this directory.
    OsUtils::app_local_settings_path_create_osx(profile, directory);
    try {
        if (std::uint32_t result = m_ProfileLocker.Lock(directory); result != 0) {
            const std::string& holder = m_ProfileLocker.GetHolder();
            std::string message = std::string(InitializationException::m_sErrorMessage) +
                                  ": profile \"" + applicationProfile + "\" ";
            // Two kinds of failure are told apart: the lock could not be taken at all, or another
            // process has it. In the second case the text ends in, say, "is in use by process
            // 1234", or "(unknown)" when the locker has no holder to name.
            if (!m_ProfileLocker.WasHeld()) {
                message += "cannot be locked";
            } else {
                message += "is in use by process " + (holder.empty() ? "(unknown)" : holder);
            }
            throw InitializationException(std::move(message), result);
        }
        // The key of the profile's sealed settings lives in the Secret Service
        // beside the TLS key; the file beside the settings only without one.
        zor::base::SetProtectionKeyFile(directory + "/" + kProtectionKeyFileName, profile);
        std::string settingsFile;
        OsUtils::app_local_settings_file_path_get_osx(directory, settingsFile);
        std::string logDirectory;
        OsUtils::custom_logging_path_create_osx(profile, logDirectory);
        // The paths come from the normalized profile, but the overload is given the caller's
        // original spelling, which ends up in m_sApplicationProfile.
        if (std::uint32_t result = Initialize(settingsFile, logDirectory, applicationProfile);
            result != 0) {
            throw InitializationException(FailureText(result), result);
        }
    } catch (...) {
        // Any failure after the lock leaves the profile free again.
        if (m_ProfileLocker.IsLocked()) {
            zor::base::SetProtectionKeyFile(std::string());
        }
        m_ProfileLocker.Unlock();
        throw;
    }
    return true;
}

// Reports failure through its result, with 0 for success, and leaves m_bInitialized false in that
// case. Logging comes first so that the later steps can write to it.
std::uint32_t MediaEngine::Initialize(const std::string& settingsFilePath,
                                      const std::string& logDirectory,
                                      const std::string& applicationProfile) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_sSettingsFilePath = settingsFilePath;
    m_sApplicationProfile = applicationProfile;
    // Drops the service of an earlier run. TerminateOnDispatcher and a failed codec load both
    // leave it in place, so their messages can still be logged.
    m_pDebugLogging.reset();
    if (std::uint32_t result = InitializeDebugLogging(settingsFilePath, logDirectory);
        result != 0) {
        m_pDebugLogging.reset();
        return result;
    }
    switch (m_nModeConstraint.load()) {
        case MEM_FullLocal:
            Log().Debug("Initializing MediaEngine in full local mode...");
            break;
        case MEM_Fallback:
            Log().Debug("Initializing MediaEngine in fallback mode...");
            break;
        default:
            Log().Debug("Initializing MediaEngine...");
            break;
    }
    // The folder is empty when the library was not found; load is called all the same, and its
    // result decides whether the start goes on.
    const std::string folder = OsUtils::dylib_path_find_osx(zor::medialib::Codecs::library_name);
    if (!zor::medialib::Codecs::load(folder)) {
        Log().Error("Failed to load %s library, message \"%s\"",
                    zor::medialib::Codecs::library_name.c_str(),
                    zor::medialib::Codecs::last_error_code.message().c_str());
        return kCodecsNotLoaded;
    }
    std::int32_t version = 0;
    std::int32_t build = 0;
    // The version serves the log alone, so a missing entry point or a failing call is noted and
    // the start continues.
    if (zor::medialib::Codecs::v4_get_version == nullptr ||
        zor::medialib::Codecs::v4_get_version(&version, &build) != 0) {
        Log().Info("Failed to identify Beamr4 library version");
    } else {
        Log().Info("Beamr4 library version %d[%d]", version, build);
    }
    // Done after the last early return, so a start that returns an error code has not installed a
    // sound device factory.
    InstallAudioDevices();
    m_pHardwareCaps = std::make_shared<HardwareCaps>(this);
    m_bInitialized.store(true);
    Log().Info("Initialized MediaEngine version %s", GetVersion().c_str());
    Log().Info("MediaEngine is used by %s", SysInfoProvider().GetCurrentProcessName().c_str());
    return 0;
}

// May be called from another thread than the dispatcher's, and then blocks until the work there is
// done. Calling it on an engine that is not initialized does nothing and also returns true.
bool MediaEngine::Terminate() {
    if (!m_bInitialized.load()) {
        return true;
    }
    m_pSysEnvFlag.reset();
    // Runs on the calling thread, before the switch to the dispatcher. The signal is given before
    // Join, since Join would wait forever for a thread that is itself waiting on that signal. On
    // the second pass, made on the dispatcher, the thread pointer is already empty and the block
    // is skipped.
    if (m_pSysEnvThread) {
        if (m_pSysEnvSignal) {
            m_pSysEnvSignal->Unlock();
        }
        m_pSysEnvSignal.reset();
        m_pSysEnvThread->Join();
        m_pSysEnvThread.reset();
    }
    zor::net::IOChannelDispatcher* dispatcher = DefaultDispatcher::Get();
    if (dispatcher != nullptr &&
        zor::net::IOChannelDispatcher::GetCurrentDispatcher() != dispatcher) {
        // "DefDisp" runs on while the registration ends: the un-REGISTER
        // leaves and its answer comes in before the SIP stack goes.
        dispatcher->SyncCall([this] { return ShutdownEndpoint(); }).wait();
        // On this second entry the current dispatcher equals the default one, so the call falls
        // through to TerminateOnDispatcher instead of posting itself again.
        return dispatcher->SyncCall([this] { return Terminate(); });
    }
    // When the caller is already on the dispatcher there is no wait for the registration to end:
    // blocking here would stop the very thread that has to receive the answer.
    TerminateOnDispatcher();
    return true;
}

// The returned future becomes ready when the endpoint reports that it is done or when
// kUnregistrationWait runs out, whichever happens first. It is ready at once when there is no
// endpoint to end or the shutdown was already begun.
std::shared_future<void> MediaEngine::ShutdownEndpoint() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Opened once, by whichever comes first.
    struct Latch {
        std::promise<void> promise;
        std::shared_future<void> future = promise.get_future().share();
        std::atomic<bool> open{false};
        void Open() {
            // Both the timer and the endpoint can get here, and a second set_value on the same
            // promise would throw. The exchange lets just the first one through.
            if (!open.exchange(true)) {
                promise.set_value();
            }
        }
    };
    // Shared by the timer and the endpoint's callback, because either of them may still hold it
    // after this method has returned.
    auto latch = std::make_shared<Latch>();
    std::shared_future<void> ended = latch->future;
    // The flag makes the repeated call from TerminateOnDispatcher harmless after Terminate has
    // already ended the registration from another thread.
    if (!m_bInitialized.load() || m_bEndpointShutDown) {
        latch->Open();
        return ended;
    }
    m_bEndpointShutDown = true;
    Log().Info("Terminating MediaEngine.");
    if (!m_pEndpoint) {
        latch->Open();
        return ended;
    }
    if (zor::net::IOChannelDispatcher* dispatcher =
            zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        auto open = [latch] { latch->Open(); };
        m_pUnregistrationBound =
            std::make_unique<zor::base::function_timer<decltype(open)>>(*dispatcher, open);
        // Armed before DoShutdown, so the wait also ends if the endpoint does not call back. If
        // the callback comes first, the later expiry finds the latch open and changes nothing.
        m_pUnregistrationBound->expires_from_now(kUnregistrationWait);
    }
    m_pEndpoint->DoShutdown([latch] { latch->Open(); });
    return ended;
}

void MediaEngine::TerminateOnDispatcher() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Nothing more when Terminate came from another thread, which waited.
    ShutdownEndpoint();
    m_pUnregistrationBound.reset();
    // Cleared so that the same object can be initialized again and its next endpoint gets a
    // shutdown of its own.
    m_bEndpointShutDown = false;
    if (m_pEndpoint) {
        if (m_pEndpoint.use_count() > 1) {
            Log().Info("Endpoint ref count not 1. Endpoint networks vec will be erased later.");
        }
        // With another holder the endpoint outlives the reset below, so it has to let go of the
        // hardware handler before that handler is released.
        m_pEndpoint->SetHardwareHandler(nullptr);
    }
    if (m_pHardwareHandler) {
        if (m_pHardwareHandler->GetCurrentCall() != nullptr) {
            m_pHardwareHandler->SetCurrentCall(nullptr);
        }
        // Media is cleaned up just in the two states in which it is starting or running; in other
        // states the handler is simply released.
        const HardwareHandler::State state = m_pHardwareHandler->GetState();
        if (state == HardwareHandler::State::MediaInitializing ||
            state == HardwareHandler::State::MediaActive) {
            m_pHardwareHandler->MediaCleanup(0);
        }
    }
    m_pEndpoint.reset();
    m_pHardwareHandler.reset();
    m_pHardwareCaps.reset();
    RemoveAudioDevices();
    if (endpoint::NetworkingImpl::getInstance() != nullptr) {
        endpoint::NetworkingImpl::Release();
    }
    // The codecs are unloaded after the engine has let go of the endpoint, the hardware handler
    // and the sound devices, since code that still used the library would call into unmapped
    // memory.
    zor::medialib::Codecs::unload();
    m_bInitialized.store(false);
    // Last: a new engine on this profile may start only once this one is gone.
    zor::base::SetProtectionKeyFile(std::string());
    m_ProfileLocker.Unlock();
}

std::string MediaEngine::GetVersion() const {
    return MediaVersion::GetVersionString();
}

std::string MediaEngine::GetAppUserAgent() const {
    return GetVersion() + "/" + SysInfoProvider().GetCurrentProcessName();
}

// This is the moment at which this source file was compiled; rebuilding other files alone does not
// change it.
std::string MediaEngine::GetBuildDate() const {
    return std::string(__DATE__) + " " + __TIME__;
}
