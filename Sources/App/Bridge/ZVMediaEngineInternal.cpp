/*
 * Wraps one media engine root and keeps the process-wide shared instance of that wrapper. Creation
 * picks a factory, builds the wrapper, initializes it with a profile and, on success, starts the
 * logger on its debug logging; release detaches the instance first and then shuts down logger and
 * engine. Two locks are in play: the class mutex guards the shared pointer and the factory, and
 * each instance's mutex_ guards its endpoint and initialized flag. Where both are held, the class
 * mutex is taken first, and new code must keep that order. Creation, release, initialize,
 * terminate and endpoint belong to the GUI thread.
 */
#include "App/Bridge/ZVMediaEngineInternal.h"

#include <ZVME/ZVMEMediaEngine.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVLogger.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr const char* kSenderClass = "ZVMediaEngineInternal";

// Not recursive: code that holds it must not call sharedMediaEngine() or another function here
// that locks it again.
std::mutex& classMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the slot itself, so callers hold classMutex() for as long as they use it
// and copy the pointer out before unlocking.
std::shared_ptr<ZVMediaEngineInternal>& sharedInstance() {
    static std::shared_ptr<ZVMediaEngineInternal> instance;
    return instance;
}

ZVMediaEngineInternal::Factory& currentFactory() {
    static ZVMediaEngineInternal::Factory factory;
    return factory;
}

std::shared_ptr<ZVMEMediaEngine> makeRealEngine() {
    return newZVMEMediaEngine(std::make_shared<GuiExecutor>());
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A null facade error becomes nullopt, so an empty optional means the engine reported nothing.
std::optional<AppError> answer(const ZVMEErrorPtr& error) {
    return error ? std::optional<AppError>(appErrorFromFacade(*error)) : std::nullopt;
}

// An error object with code 0 does not count as a refusal: code 0 gives false, code 7 gives true.
bool refused(const std::optional<AppError>& error) {
    return error && error->code != 0;
}

}  // namespace

// Affects only engines built later. An empty factory brings back the real engine, and the returned
// previous one lets a caller restore it.
ZVMediaEngineInternal::Factory ZVMediaEngineInternal::setFactory(Factory factory) {
    std::lock_guard lock(classMutex());
    Factory previous = std::move(currentFactory());
    currentFactory() = std::move(factory);
    return previous;
}

std::shared_ptr<ZVMediaEngineInternal> ZVMediaEngineInternal::createSharedMediaEngineWithProfile(
    const QString& profile, std::optional<AppError>* error) {
    ORVO_DCHECK_GUI_THREAD();
    // With an instance already present, the profile is ignored and *error is left untouched. This
    // call locks the class mutex itself, so it has to come before the lock below.
    if (auto existing = sharedMediaEngine()) {
        return existing;
    }
    std::optional<AppError> failure;
    std::shared_ptr<ZVMediaEngineInternal> made;
    {
        std::lock_guard lock(classMutex());
        try {
            // Never empty, which matters because the constructor locks the class mutex for an
            // empty factory and would deadlock under the lock held here.
            Factory factory = currentFactory() ? currentFactory() : Factory(makeRealEngine);
            sharedInstance() = std::make_shared<ZVMediaEngineInternal>(factory);
            failure = sharedInstance()->initialize(profile);
            if (failure) {
                // Caught just below, so a failed initialize and a ZVException from construction
                // share one cleanup. If initialize reports code 5, failure keeps that 5, the
                // instance is dropped and the caller gets null.
                throw ZVException(QString::fromLatin1(kSenderClass),
                                  QStringLiteral("Could not to initialize MediaEngine"),
                                  {{QStringLiteral("NSCocoaErrorDomain"),
                                    QVariantMap{{QStringLiteral("domain"), failure->domain},
                                                {QStringLiteral("code"), failure->code}}}});
            }
        } catch (const ZVException& exception) {
            dump(exception, kSenderClass);
            ORVO_APP_LOG(6, QStringLiteral("*** exception in ZVMediaEngineInternal: ") +
                                exception.name() + QStringLiteral(" ") + exception.reason());
            // Dropped, not terminated: it did not start.
            sharedInstance().reset();
            // Still empty only when the exception did not come from a reported initialize error,
            // for example when the factory threw; the caller then sees code 2.
            if (!failure) {
                failure = AppError{QString::fromLatin1(kZVEngineErrorDomain), 2, {}};
            }
        }
        made = sharedInstance();
    }
    if (error) {
        *error = failure;
    }
    // Null after a failure, so the logger is created only for an engine that started.
    if (made) {
        ZVLogger::createSharedLoggerWithDebugLoggingProxy(made->debugLogging());
    }
    return made;
}

std::shared_ptr<ZVMediaEngineInternal> ZVMediaEngineInternal::sharedMediaEngine() {
    std::lock_guard lock(classMutex());
    return sharedInstance();
}

bool ZVMediaEngineInternal::isSharedMediaEngineInitialized() {
    std::lock_guard lock(classMutex());
    return sharedInstance() && sharedInstance()->isInitialized();
}

void ZVMediaEngineInternal::releaseSharedMediaEngine() {
    ORVO_DCHECK_GUI_THREAD();
    std::shared_ptr<ZVMediaEngineInternal> released;
    {
        std::lock_guard lock(classMutex());
        // Only detached under the lock; the shutdown below runs after it is freed, so code reached
        // from there can still query the shared instance, and finds none.
        released = std::move(sharedInstance());
        sharedInstance().reset();
    }
    if (released && released->isInitialized()) {
        ZVLogger::terminate();
        released->terminate();
    }
}

ZVMediaEngineInternal::ZVMediaEngineInternal(const Factory& factory) {
    Factory make = factory;
    // Reached with an empty factory only, so the caller must not hold the class mutex in that
    // case.
    if (!make) {
        std::lock_guard lock(classMutex());
        make = currentFactory();
    }
    mediaEngine_ = make ? make() : makeRealEngine();
}

ZVMediaEngineInternal::~ZVMediaEngineInternal() {
    ZVLogger::terminate();
    std::lock_guard lock(mutex_);
    // The endpoint came from the engine, so this reference goes before the engine's.
    endpoint_.reset();
    // A root that goes terminates its engine on the way.
    mediaEngine_.reset();
    initialized_ = false;
}

std::optional<AppError> ZVMediaEngineInternal::initialize(const QString& profile) {
    ORVO_DCHECK_GUI_THREAD();
    std::lock_guard lock(mutex_);
    if (!mediaEngine_) {
        return AppError{QString::fromLatin1(kZVEngineErrorDomain), 2, {}};
    }
    std::optional<AppError> result = answer(mediaEngine_->initialize(profile.toStdString()));
    if (!refused(result)) {
        initialized_ = true;
    }
    return result;
}

std::optional<AppError> ZVMediaEngineInternal::terminate() {
    ORVO_DCHECK_GUI_THREAD();
    std::lock_guard lock(mutex_);
    // Dropped before the engine stops, whatever the outcome. If the engine refuses, initialized_
    // stays true and the next endpoint() call fetches it afresh.
    endpoint_.reset();
    if (!mediaEngine_) {
        initialized_ = false;
        return std::nullopt;
    }
    std::optional<AppError> result = answer(mediaEngine_->terminate());
    if (!refused(result)) {
        initialized_ = false;
    }
    return result;
}

bool ZVMediaEngineInternal::isInitialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

std::shared_ptr<ZVMEEndpoint> ZVMediaEngineInternal::endpoint() {
    ORVO_DCHECK_GUI_THREAD();
    std::lock_guard lock(mutex_);
    // Fetched on first use and then cached. Before initialization this returns null without
    // caching it, so a later call tries again.
    if (!endpoint_ && initialized_ && mediaEngine_) {
        endpoint_ = mediaEngine_->endpoint();
    }
    return endpoint_;
}

// Reads mediaEngine_ without mutex_, as do the getters below: the pointer is set in the
// constructor and kept through terminate(), so these still reach the engine afterwards.
QString ZVMediaEngineInternal::version() const {
    return mediaEngine_ ? text(mediaEngine_->version()) : QString();
}

QString ZVMediaEngineInternal::buildDate() const {
    return mediaEngine_ ? text(mediaEngine_->buildDate()) : QString();
}

QString ZVMediaEngineInternal::applicationProfile() const {
    return mediaEngine_ ? text(mediaEngine_->applicationProfile()) : QString();
}

QString ZVMediaEngineInternal::appUserAgentString() const {
    return mediaEngine_ ? text(mediaEngine_->appUserAgent()) : QString();
}

std::shared_ptr<ZVMEDebugLogging> ZVMediaEngineInternal::debugLogging() const {
    return mediaEngine_ ? mediaEngine_->debugLogging() : nullptr;
}

}  // namespace orvo
