#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZVME/ZVMEObject.h"

// KDTextDocumentType: 0 plain text, the only type written.

// Where and how call text transcripts are saved (kept in the profile's
// settings).
class ZVMETextHistorySettings : public virtual ZVMEObject {
public:
    virtual bool isAutosaveEnabled() const = 0;
    virtual void setIsAutosaveEnabled(bool enabled) = 0;
    // The folder the engine chose when it made the settings.
    virtual std::string defaultHistoryRoot() const = 0;
    // The stored folder, else the default.
    virtual std::string historyRoot() const = 0;
    // An empty path, or one whose folder cannot be made, leaves the folder
    // unchanged.
    virtual void setHistoryRoot(const std::optional<std::string>& path) = 0;
    // KDTextDocumentType; a stored type other than 0 reads 0.
    virtual std::int32_t documentType() const = 0;
    virtual void setDocumentType(std::int32_t type) = 0;
};
