#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"
#include "ZVME/ZVMERecordingSession.h"

// The endpoint's local recording sessions and the folder they are kept in.
class ZVMERecordingManager : public virtual ZVMEObject {
public:
    // The recordings folder in the user's documents.
    virtual ZVMEErrorPtr getDefaultStorageRoot(std::string* storageRoot) const = 0;
    // The folder in use: the stored one, else the default.
    virtual ZVMEErrorPtr getStorageRoot(std::string* storageRoot) const = 0;
    // Refused for nullopt or "", a file, and a folder that cannot be made.
    virtual ZVMEErrorPtr setStorageRoot(const std::optional<std::string>& storageRoot) = 0;
    // A new session of `storageType` (only 0, local files) in the current
    // call; null with the code-0 error carrying the engine's code and reason
    // when refused (1 no active call, 2 another type, 3 too little disk
    // space, 4 no directory, 5 no storage folder).
    virtual std::shared_ptr<ZVMERecordingSession> createSession(std::int32_t storageType,
                                                                ZVMEErrorPtr* error) = 0;
    // Stops the session when active, removes its directory and forgets it;
    // refused for null, an unknown session and a directory left in place.
    virtual ZVMEErrorPtr deleteSession(const std::shared_ptr<ZVMERecordingSession>& session) = 0;
    // Every known session, stored and new, as new objects; nullopt without
    // an engine object.
    virtual std::optional<std::vector<std::shared_ptr<ZVMERecordingSession>>> recordingSessions()
        const = 0;
};
