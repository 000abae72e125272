/*
 * Starts the media engine, builds the wrappers over its endpoint and takes both down again.
 * createEngineInstanceWithApplicationProfile() runs init() on a fresh object and publishes it as
 * the shared instance only if that succeeds; terminate() unpublishes it, runs tearDown() and then
 * releases the engine. tearDown() needs the engine alive, because it reaches the endpoint through
 * it to remove the event handler, so the release comes last. The static readers go to the shared
 * media engine directly and need no ZVEngine object. One recursive mutex guards the members; the
 * wrapper getters hand out raw pointers that die in tearDown().
 */
#include "App/Bridge/ZVEngine.h"

#include <ZVME/ZVMEEndpoint.h>
#include <ZVME/ZVMEIceFirewallTraversal.h>
#include <ZVME/ZVMEMediaEngine.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVLogger.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVMediaEngineInternal.h"
#include "App/Bridge/ZVNetworking.h"
#include "App/Bridge/ZVRecordingManager.h"
#include "App/Bridge/ZVRecordingNotificationService.h"
#include "App/Bridge/ZVSIPService.h"
#include "App/Bridge/ZVTranscriptionManager.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// Never destroyed at exit: the engine goes by terminate() alone, not after
// the statics it needs.
ZVEngine*& sharedInstance() {
    static ZVEngine* instance = nullptr;
    return instance;
}

std::function<QString()>& serialNumberHook() {
    static std::function<QString()> hook;
    return hook;
}

// A value read from the engine once it gave one, then kept.
QString keptOnce(std::mutex& mutex, QString& kept,
                 const std::function<QString(ZVMediaEngineInternal&)>& read) {
    // The lock is held across the read, so two first callers cannot both ask the engine. An empty
    // answer is not final: with no engine yet, or an engine that gave "", the next call asks
    // again.
    std::lock_guard lock(mutex);
    if (kept.isEmpty()) {
        if (auto engine = ZVMediaEngineInternal::sharedMediaEngine()) {
            kept = read(*engine);
        }
    }
    return kept;
}

ZVException engineException(const char* reason) {
    return ZVException(QString::fromLatin1(kZVEngineException), QString::fromLatin1(reason));
}

}  // namespace

void setProvisioningSerialNumberHook(std::function<QString()> hook) {
    serialNumberHook() = std::move(hook);
}

ZVEngine* ZVEngine::sharedEngine() {
    return sharedInstance();
}

bool ZVEngine::createEngineInstanceWithApplicationProfile(const QString& profile,
                                                          bool isFirstTimeSetup,
                                                          std::optional<AppError>* engineError,
                                                          AppClock* clock) {
    ORVO_DCHECK_GUI_THREAD();
    if (sharedInstance()) {
        throw engineException("ZVEngine already initialized");
    }
    // The constructor is private, which rules out std::make_unique here. On failure the unique_ptr
    // destroys the object, whose destructor repeats the tearDown() that init() has already done;
    // the members are null by then.
    std::unique_ptr<ZVEngine> engine(new ZVEngine(clock));
    std::optional<AppError> error;
    if (engine->init(profile, isFirstTimeSetup, &error)) {
        sharedInstance() = engine.release();
    }
    // Written on success too, then as an empty optional, so a caller's old error does not linger.
    if (engineError) {
        *engineError = error;
    }
    return sharedInstance() != nullptr;
}

// ownClock_ is declared before clock_ and so initialised first, which lets clock_ take its
// pointer. It is also declared before callCenter_, so it outlives the call center that was given
// it.
ZVEngine::ZVEngine(AppClock* clock)
    : ownClock_(clock ? nullptr : std::make_unique<QtAppClock>()),
      clock_(clock ? clock : ownClock_.get()) {}

bool ZVEngine::init(const QString& profile, bool isFirstTimeSetup, std::optional<AppError>* error) {
    // setProfile() and tearDown() lock the same mutex again on this thread, which only a recursive
    // mutex allows.
    std::lock_guard lock(mutex_);
    std::optional<AppError>& failure = *error;
    try {
        // This throw happens before ownsMediaEngine_ is set, so the catch block leaves an engine
        // that somebody else started running.
        if (ZVMediaEngineInternal::isSharedMediaEngineInitialized()) {
            throw engineException("MediaEngine already initialized");
        }
        std::shared_ptr<ZVMediaEngineInternal> engine =
            ZVMediaEngineInternal::createSharedMediaEngineWithProfile(profile, &failure);
        if (!engine) {
            throw engineException("Could not to initialize MediaEngine");
        }
        // Set before the endpoint is checked, so a start that fails from here on also releases the
        // engine.
        ownsMediaEngine_ = true;
        std::shared_ptr<ZVMEEndpoint> endpoint = engine->endpoint();
        if (!endpoint) {
            throw engineException("MediaEngine has no endpoint");
        }
        setProfile(profile);
        events_ = std::make_shared<ZVEngineNotifications>();
        endpoint->addEventHandler(events_);

        networking_ = ZVNetworking::initWithEndpointProxy(endpoint);
        if (!networking_) {
            throw engineException("Could not create ZVNetworking");
        }
        networking_->setDefaultSettings();

        sipService_ = ZVSIPService::initWithEndpointProxy(endpoint);
        if (!sipService_) {
            throw engineException("Could not create ZVSIPService");
        }
        sipService_->setDefaultSettings(isFirstTimeSetup);

        mediaControls_ = std::make_unique<ZVMediaControls>(endpoint->mediaControls());

        // Takes a raw pointer to the SIP service, so it is made after it and has to go before it
        // in tearDown().
        callCenter_ = std::make_unique<ZVCallCenter>(endpoint, sipService_.get(), *clock_);

        recordingManager_ = std::make_unique<ZVRecordingManager>(endpoint->recordingManager());

        recordingNotificationService_ = std::make_unique<ZVRecordingNotificationService>(
            endpoint->recordingNotificationService());
        recordingNotificationService_->setStart(true);

        transcriptionManager_ =
            std::make_unique<ZVTranscriptionManager>(endpoint->textHistorySettings());

        if (auto traversal = endpoint->iceFirewallTraversal()) {
            traversal->enableICE(true);
            traversal->setFirewallTraversal(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            8);
        }

        // Still inside the try: a hook that throws fails the whole start. Without a hook the
        // logged number is empty.
        const QString serial = serialNumberHook() ? serialNumberHook()() : QString();
        ORVO_APP_LOG(6, QStringLiteral("Provisioning serial number is ") + serial);
        failure.reset();
        return true;
    } catch (...) {
        // Takes any exception, not just ZVException, and turns it into a false return with an
        // error filled in.
        const ZVException exception = asZVException(std::current_exception());
        dump(exception, this);
        ORVO_APP_LOG(6, QStringLiteral("*** exception: ") + exception.name() +
                            QStringLiteral(" reason: ") + exception.reason());
        // Nothing of a failed start stays: wrappers, handler and, when this
        // start made it, the engine go.
        tearDown();
        if (ownsMediaEngine_) {
            ownsMediaEngine_ = false;
            ZVMediaEngineInternal::releaseSharedMediaEngine();
        }
        // An error the facade filled in is more exact and is kept; the general code 2 covers the
        // failures that only threw, such as a missing endpoint.
        if (!failure) {
            failure = AppError{QString::fromLatin1(kZVEngineErrorDomain),
                               2,
                               {{QString::fromLatin1(kLocalizedDescriptionKey),
                                 QStringLiteral("Failed to initialize Media Engine")}}};
        }
        return false;
    }
}

// After terminate() or a failed init() this finds null wrappers and a cleared flag, so the engine
// is not released twice.
ZVEngine::~ZVEngine() {
    tearDown();
    if (ownsMediaEngine_) {
        ownsMediaEngine_ = false;
        ZVMediaEngineInternal::releaseSharedMediaEngine();
    }
}

// The steps cope with members that were never made, which lets a half-finished start and a second
// call go through here. The wrappers go while the engine is still up.
void ZVEngine::tearDown() {
    std::lock_guard lock(mutex_);
    recordingManager_.reset();
    if (recordingNotificationService_) {
        recordingNotificationService_->setStart(false);
        recordingNotificationService_->shutdown();
        recordingNotificationService_.reset();
    }
    if (callCenter_) {
        callCenter_->shutdown();
        callCenter_.reset();
    }
    mediaControls_.reset();
    if (networking_) {
        networking_->terminate();
        networking_.reset();
    }
    if (sipService_) {
        sipService_->terminate();
        sipService_.reset();
    }
    transcriptionManager_.reset();
    if (events_) {
        if (auto engine = ZVMediaEngineInternal::sharedMediaEngine()) {
            if (auto endpoint = engine->endpoint()) {
                endpoint->removeEventHandler(events_);
            }
        }
        events_.reset();
    }
    ZVLogger::terminate();
}

void ZVEngine::terminate() {
    ORVO_DCHECK_GUI_THREAD();
    if (sharedInstance() != this) {
        return;
    }
    ORVO_APP_LOG(6, QString());
    // Taken out first: the object goes when this returns.
    std::unique_ptr<ZVEngine> self(sharedInstance());
    // With the pointer cleared first, sharedEngine() answers null to anything that runs during the
    // teardown, and a nested terminate() returns at the check above.
    sharedInstance() = nullptr;
    tearDown();
    if (ownsMediaEngine_) {
        ownsMediaEngine_ = false;
        ZVMediaEngineInternal::releaseSharedMediaEngine();
    }
}

QString ZVEngine::version() {
    if (auto engine = ZVMediaEngineInternal::sharedMediaEngine()) {
        return engine->version();
    }
    ORVO_APP_LOG(6, QStringLiteral("ERROR: MediaEngine is not initialized"));
    return QString();
}

void ZVEngine::setExtraCAFile(const std::optional<QString>& path) {
    if (auto engine = ZVMediaEngineInternal::sharedMediaEngine()) {
        // An empty path is passed on as an empty string, not as none.
        if (const auto& root = engine->mediaEngine()) {
            root->setExtraCAFile(path ? std::optional<std::string>(path->toStdString())
                                      : std::nullopt);
        }
    }
}

QString ZVEngine::endpointUUID() {
    static std::mutex mutex;
    static QString kept;
    return keptOnce(mutex, kept, [](ZVMediaEngineInternal& engine) {
        auto endpoint = engine.endpoint();
        return endpoint ? QString::fromStdString(endpoint->instanceUUID()) : QString();
    });
}

QString ZVEngine::appUserAgentString() {
    static std::mutex mutex;
    static QString kept;
    return keptOnce(mutex, kept,
                    [](ZVMediaEngineInternal& engine) { return engine.appUserAgentString(); });
}

QString ZVEngine::profile() const {
    std::lock_guard lock(mutex_);
    return profile_;
}

void ZVEngine::setProfile(const QString& profile) {
    std::lock_guard lock(mutex_);
    profile_ = profile;
}

ZVCallCenter* ZVEngine::callCenter() const {
    std::lock_guard lock(mutex_);
    return callCenter_.get();
}

ZVMediaControls* ZVEngine::mediaControls() const {
    std::lock_guard lock(mutex_);
    return mediaControls_.get();
}

ZVNetworking* ZVEngine::networking() const {
    std::lock_guard lock(mutex_);
    return networking_.get();
}

ZVSIPService* ZVEngine::sipService() const {
    std::lock_guard lock(mutex_);
    return sipService_.get();
}

ZVTranscriptionManager* ZVEngine::transcriptionManager() const {
    std::lock_guard lock(mutex_);
    return transcriptionManager_.get();
}

ZVRecordingManager* ZVEngine::recordingManager() const {
    std::lock_guard lock(mutex_);
    return recordingManager_.get();
}

}  // namespace orvo
