#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMEConferenceService.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The collection's events on the main executor, each with a new object.
class ZVMEConferenceServicesEvents {
public:
    virtual ~ZVMEConferenceServicesEvents() = default;
    virtual void OnConferenceServiceCreated(
        const std::shared_ptr<ZVMEConferenceService>& /*service*/) {}
    virtual void OnConferenceServiceRemoved(
        const std::shared_ptr<ZVMEConferenceService>& /*service*/) {}
};

// The endpoint's conference services in the order they were added; a
// service's key is its URI. Every object handed out is new. Without an
// engine object lookups give null and the code-0 error.
class ZVMEConferenceServices : public virtual ZVMEObject {
public:
    virtual std::uint64_t count() const = 0;
    // The service of that URI; null without error when none has it; a URI
    // the engine refuses gives its error.
    virtual std::shared_ptr<ZVMEConferenceService> objectForKey(const std::string& key,
                                                                ZVMEErrorPtr* error) const = 0;
    // The code-0 error for an index not below count.
    virtual std::shared_ptr<ZVMEConferenceService> objectAtIndex(std::uint64_t index,
                                                                 ZVMEErrorPtr* error) const = 0;
    // One snapshot of every service, taken in one engine step.
    virtual std::vector<std::shared_ptr<ZVMEConferenceService>> allObjects() const = 0;

    // The service of that URI, made when there is none yet (`srvType` is a
    // KDConferenceServiceType); refused while the services are off.
    virtual std::shared_ptr<ZVMEConferenceService> add(const std::optional<std::string>& uri,
                                                       std::int32_t srvType,
                                                       ZVMEErrorPtr* error) = 0;
    // Null also when no service has that URI.
    virtual ZVMEErrorPtr removeService(const std::optional<std::string>& uri) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;

    virtual void addEventHandler(std::shared_ptr<ZVMEConferenceServicesEvents> handler) = 0;
    virtual void removeEventHandler(
        const std::shared_ptr<ZVMEConferenceServicesEvents>& handler) = 0;
};
