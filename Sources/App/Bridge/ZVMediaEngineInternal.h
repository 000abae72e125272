// The process's one engine root: made by a factory, initialized and
// terminated on the application profile; hands out the endpoint and the
// version texts. GUI thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Core/Base/AppError.h"

class ZVMEDebugLogging;
class ZVMEEndpoint;
class ZVMEMediaEngine;

namespace orvo {

class ZVMediaEngineInternal final {
public:
    using Factory = std::function<std::shared_ptr<ZVMEMediaEngine>()>;

    // The factory later instances are made with; an empty one restores the
    // real engine's (newZVMEMediaEngine on a GUI executor). Returns the
    // previous one.
    static Factory setFactory(Factory factory);

    // The shared instance, made and initialized on first use; null with
    // `error` set when initialization failed (the instance is dropped).
    static std::shared_ptr<ZVMediaEngineInternal> createSharedMediaEngineWithProfile(
        const QString& profile, std::optional<AppError>* error);
    static std::shared_ptr<ZVMediaEngineInternal> sharedMediaEngine();
    static bool isSharedMediaEngineInitialized();
    // Terminates (when initialized) and drops the shared instance.
    static void releaseSharedMediaEngine();

    // Makes the root with `factory` (none: the current one).
    explicit ZVMediaEngineInternal(const Factory& factory = {});
    ~ZVMediaEngineInternal();
    ZVMediaEngineInternal(const ZVMediaEngineInternal&) = delete;
    ZVMediaEngineInternal& operator=(const ZVMediaEngineInternal&) = delete;

    // The facade's answer; initialized unless it is a non-zero-code error.
    // Without a root: "ZVEngineErrorDomain" code 2.
    std::optional<AppError> initialize(const QString& profile);
    // Drops the endpoint; no longer initialized unless a non-zero-code error.
    std::optional<AppError> terminate();
    bool isInitialized() const;
    // Fetched once while initialized; null before.
    std::shared_ptr<ZVMEEndpoint> endpoint();
    const std::shared_ptr<ZVMEMediaEngine>& mediaEngine() const { return mediaEngine_; }

    QString version() const;
    QString buildDate() const;
    QString applicationProfile() const;
    QString appUserAgentString() const;
    std::shared_ptr<ZVMEDebugLogging> debugLogging() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<ZVMEMediaEngine> mediaEngine_;
    std::shared_ptr<ZVMEEndpoint> endpoint_;
    bool initialized_ = false;
};

}  // namespace orvo
