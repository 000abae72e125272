#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// A session's state changes, delivered on the main executor in the order the
// engine raised them. States: 0 Idle, 1 Recording, 2 Paused, 3 Stopped;
// reasons: 0 requested, 1 too little disk space.
class ZVMERecordingSessionEvents {
public:
    virtual ~ZVMERecordingSessionEvents() = default;
    virtual void OnStateChanged(std::int32_t /*state*/, std::int32_t /*reasonCode*/) {}
};

// One local recording, kept in a directory of its own ("session.mp4" in it).
// Each refusal is the code-0 error.
class ZVMERecordingSession : public virtual ZVMEObject {
public:
    // Opens the recording file, or the directory while there is none, with
    // the desktop's open facility.
    virtual ZVMEErrorPtr open() = 0;
    // Opens the file with its default application; only once stopped.
    virtual ZVMEErrorPtr play() = 0;
    // Starts, or resumes a pause; refused once stopped, when the media side
    // cannot start and when too little disk space is left to resume.
    virtual ZVMEErrorPtr start() = 0;
    // Refused before the start and once stopped.
    virtual ZVMEErrorPtr pause() = 0;
    virtual ZVMEErrorPtr stop() = 0;
    // Out-argument getters: the code-0 error and nothing written for a null
    // pointer.
    virtual ZVMEErrorPtr isActive(bool* active) const = 0;
    virtual ZVMEErrorPtr sessionType(std::int32_t* type) const = 0;
    // The path of the session's directory.
    virtual ZVMEErrorPtr key(std::string* key) const = 0;
    virtual std::int32_t state() const = 0;
    // Each addition delivers every change once more; a removal takes the
    // first registration of that object away.
    virtual void addEventHandler(std::shared_ptr<ZVMERecordingSessionEvents> handler) const = 0;
    virtual void removeEventHandler(
        const std::shared_ptr<ZVMERecordingSessionEvents>& handler) const = 0;
};
