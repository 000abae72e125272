#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "zor/base/Exception.h"
#include "zor/base/SequenceGuard.h"

class DebugLogging;
class EndpointBase;
class HardwareCaps;
class HardwareHandler;

namespace zor::medialib {
class UiExecutor;
}
namespace zor::base {
class BinarySemaphore;
class SafetyFlag;
class SettingsIO;
class Thread;
class Timer;
}  // namespace zor::base

// Mode constraint of the engine.
enum MediaEngineMode : std::int32_t {
    MEM_Normal = 0,
    MEM_Fallback = 1,
    MEM_FullLocal = 2,
};

// The root object of the engine: one per process. Construction takes the
// default dispatcher "DefDisp" and the pool of call socket dispatchers;
// Initialize locks an application profile, sets up debug logging and loads
// the codec kit; Terminate takes everything down in a fixed order.
//
// Threads: Initialize and the queries run on "DefDisp" (the facade calls them
// there); Terminate may be called on any thread and moves itself there;
// construction and destruction run on the thread that owns the object, never
// on "DefDisp".
class MediaEngine {
public:
    class DefaultDispatcher;
    class OsUtils;

    // Thrown by a failed start-up with the code of the failed step.
    class InitializationException : public zor::base::ExceptionTemplate<InitializationException> {
    public:
        static const char* const m_sErrorMessage;  // "Media Engine initialization failed"

        explicit InitializationException(std::int64_t code);
        InitializationException(const char* message, std::int64_t code);
        // A message made at run time; the exception keeps the text.
        InitializationException(std::string message, std::int64_t code);

        zor::base::Exception* Clone() const override { return new InitializationException(*this); }
        [[noreturn]] void Throw() const override { throw InitializationException(*this); }

    private:
        InitializationException(std::shared_ptr<const std::string> text, std::int64_t code);
        std::shared_ptr<const std::string> m_text;  // owns the description when made at run time
    };

    // An exclusive advisory lock on "Profile.lck" in a profile directory. The
    // holder writes its process id into the file; the file is never deleted,
    // so every locker locks the same inode.
    class ProfileLocker {
    public:
        static const char* const LOCK_FILE_NAME;  // "Profile.lck"

        ProfileLocker() = default;
        ~ProfileLocker();
        ProfileLocker(const ProfileLocker&) = delete;
        ProfileLocker& operator=(const ProfileLocker&) = delete;

        // 0 when locked; 80001 when the file cannot be opened or another
        // holder has the lock (then GetHolder tells its process id).
        std::uint32_t Lock(const std::string& directory);
        // Releases the lock and closes the file; nothing when not locked.
        void Unlock();
        bool IsLocked() const { return m_fd != -1; }
        // Whether the last refused Lock met another holder (else the file
        // could not be opened), and the process id that holder wrote (empty
        // when none could be read).
        bool WasHeld() const { return m_held; }
        const std::string& GetHolder() const { return m_holder; }
        const std::string& GetPath() const { return m_path; }

    private:
        int m_fd = -1;
        std::string m_path;
        std::string m_holder;
        bool m_held = false;
    };

    explicit MediaEngine(bool flag);
    ~MediaEngine();
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

    // Throws InitializationException (80000 while initialised, 80001 profile
    // locked, 10000 debug logging, 80021 codec kit) or
    // zor::base::InvalidStringParameterException for a bad profile name.
    bool Initialize(const std::string& applicationProfile);
    // The inner start-up: 0 or the failed step's code.
    std::uint32_t Initialize(const std::string& settingsFilePath, const std::string& logDirectory,
                             const std::string& applicationProfile);
    std::uint32_t InitializeDebugLogging(const std::string& settingsFilePath,
                                         const std::string& logDirectory);
    // Always true; returns once everything is down. Called off "DefDisp", it
    // first ends the endpoint (ShutdownEndpoint) and waits, "DefDisp" running
    // on, for the registration to end before it takes the rest down.
    bool Terminate();
    // On "DefDisp": the endpoint's calls and registration end (the first
    // steps of Terminate, once per Terminate). The result is ready once the
    // registration has nothing more at work (its un-REGISTER answered, or
    // sent a second time) or kUnregistrationWait has passed on the engine
    // clock; at once when nothing was registered or the engine is not
    // initialised.
    std::shared_future<void> ShutdownEndpoint();
    static constexpr std::chrono::milliseconds kUnregistrationWait{2000};

    // The desktop endpoint, created on "DefDisp" at the first call (from any
    // thread; the caller waits). Empty before Initialize or when creation
    // made none; an exception of the creation reaches the caller.
    std::shared_ptr<EndpointBase> GetEndpoint();
    // Builds the hardware handler, the certificate management and the
    // endpoint; on "DefDisp" only.
    void CreateEndpoint(const std::string& settingsFilePath);
    // Starts the thread that writes the system environment into the debug
    // log ten seconds (on the engine clock) later, unless Terminate comes
    // first.
    void LogSystemEnvironment();

    std::string GetVersion() const;
    std::string GetAppUserAgent() const;
    std::string GetBuildDate() const;
    std::uint32_t GetRemoteMode() const { return m_nRemoteMode; }

    // The application's main executor, on which the desktop video views are
    // drawn; the facade's root hands it over when it makes the engine. Any
    // thread.
    void SetUiExecutor(std::shared_ptr<zor::medialib::UiExecutor> executor);
    std::shared_ptr<zor::medialib::UiExecutor> GetUiExecutor() const;

    bool IsInitialized() const { return m_bInitialized.load(); }
    MediaEngineMode GetModeConstraint() const { return m_nModeConstraint.load(); }
    void SetModeConstraint(MediaEngineMode mode) { m_nModeConstraint.store(mode); }
    const std::string& GetSettingsFilePath() const { return m_sSettingsFilePath; }
    const std::string& GetApplicationProfile() const { return m_sApplicationProfile; }
    std::shared_ptr<DebugLogging> GetDebugLogging() const { return m_pDebugLogging; }
    std::shared_ptr<HardwareCaps> GetHardwareCaps() const { return m_pHardwareCaps; }
    // On "DefDisp": whether a hardware handler exists.
    bool HasHardwareHandler() const { return m_pHardwareHandler != nullptr; }

    // Names of the TLS identity of the endpoint: the certificate in the
    // "Networking" settings, its key in the protected store.
    static const char* const NW_TLS_CERTIFICATE;  // "TlsCertificate"
    static const char* const NW_TLS_PRIVATE_KEY;  // "TlsPrivateKey"

private:
    // Steps 5 on of Terminate, on "DefDisp".
    void TerminateOnDispatcher();
    // The endpoint's certificate and key texts, made anew when missing,
    // unreadable, not matching or close to expiry.
    void LoadOrMakeTlsIdentity(zor::base::SettingsIO& networking, std::string& certificate,
                               std::string& key);

    std::atomic<bool> m_bInitialized{false};
    const bool m_bConstructionFlag;
    std::uint32_t m_nRemoteMode = 0;
    std::shared_ptr<zor::base::BinarySemaphore> m_pSysEnvSignal;
    std::unique_ptr<zor::base::Thread> m_pSysEnvThread;
    // Guards the logger's device report, which runs on "DefDisp"; gone at
    // Terminate.
    std::unique_ptr<zor::base::SafetyFlag> m_pSysEnvFlag;
    std::shared_ptr<DebugLogging> m_pDebugLogging;
    std::shared_ptr<HardwareCaps> m_pHardwareCaps;
    std::unique_ptr<HardwareHandler> m_pHardwareHandler;
    std::shared_ptr<EndpointBase> m_pEndpoint;
    // Set by ShutdownEndpoint until the rest of Terminate has run; the bound
    // of its wait.
    bool m_bEndpointShutDown = false;
    std::unique_ptr<zor::base::Timer> m_pUnregistrationBound;
    std::atomic<MediaEngineMode> m_nModeConstraint{MEM_Normal};
    std::string m_sSettingsFilePath;
    std::string m_sApplicationProfile;
    ProfileLocker m_ProfileLocker;
    zor::base::SequenceGuard m_sequence;
    mutable std::mutex m_uiMutex;
    std::shared_ptr<zor::medialib::UiExecutor> m_pUiExecutor;  // guarded by m_uiMutex
};
