#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMEEndpoint.h"
#include "ZVME/ZVMEDebugLogging.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEHardwareCaps.h"
#include "ZVME/ZVMEObject.h"

namespace zor::medialib {
class UiExecutor;
}

// The root of the engine: the one facade object the application makes
// itself. Every other facade object comes from it and shares its engine;
// once the root is released they answer their empty values.
class ZVMEMediaEngine : public virtual ZVMEObject {
public:
    // Starts the engine on an application profile. Null on success; the
    // code -1 error (index 1 "applicationProfile") for an empty or malformed
    // name; else the engine's code as the code: 80000 already initialized,
    // 80001 the profile is locked (by another root or process), 10000 debug
    // logging, 80021 the codec kit did not load.
    virtual ZVMEErrorPtr initialize(const std::optional<std::string>& applicationProfile) = 0;
    // Stops the engine; null also when it was never started.
    virtual ZVMEErrorPtr terminate() = 0;
    virtual std::string version() const = 0;
    // version() "/" the running program's name.
    virtual std::string appUserAgent() const = 0;
    virtual std::string buildDate() const = 0;
    // The profile's settings file once initialize has locked the profile;
    // "" before.
    virtual std::string applicationProfile() const = 0;
    // A new endpoint object on every call over the engine's one endpoint
    // (made at the first call); null until initialize has succeeded.
    virtual std::shared_ptr<ZVMEEndpoint> endpoint() const = 0;
    // A new object over the engine's debug logging; null before initialize
    // has made it.
    virtual std::shared_ptr<ZVMEDebugLogging> debugLogging() const = 0;
    // A new object over the engine's hardware report; null before initialize
    // has made it and after terminate.
    virtual std::shared_ptr<ZVMEHardwareCaps> hardwareCaps() const = 0;
    // A PEM file of CA certificates that the engine's HTTPS requests trust
    // beside the system's (the application's extra CA file); none or empty
    // for none. It holds for every root and for the requests that start
    // after the call, before or after initialize; a file that cannot be read
    // adds nothing (the engine logs a warning). Any thread.
    virtual void setExtraCAFile(const std::optional<std::string>& path) = 0;
    // The file setExtraCAFile gave; "" for none.
    virtual std::string extraCAFile() const = 0;
};

// Makes a root whose events and views go to `mainExecutor` (the
// application's main thread). Null, and logged, without an executor or when
// the engine cannot be made.
std::shared_ptr<ZVMEMediaEngine> newZVMEMediaEngine(
    std::shared_ptr<zor::medialib::UiExecutor> mainExecutor);
