#pragma once

// A call's front end to far-end camera control. Each operation reaches the
// endpoint's hardware handler only while the call's own session is alive,
// is the session of the handler's current call, and the handler is
// MediaActive; otherwise it answers false, 0, an empty list or an empty name.
//
// Engine thread only, like the call that owns it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/SequenceGuard.h"

class HardwareHandler;

namespace endpoint {
class IEndpointBase;
class Session;
}  // namespace endpoint

class FECCManager {
public:
    // The longest time-out of a start command, in milliseconds.
    static constexpr long kMaxTimeout = 32767;

    explicit FECCManager(endpoint::IEndpointBase* endpoint);
    FECCManager(const FECCManager&) = delete;
    FECCManager& operator=(const FECCManager&) = delete;
    ~FECCManager();

    // The owning call's current session; never owned here.
    void SetCurrentSession(const std::shared_ptr<endpoint::Session>& session);

    // Time-outs are clamped to 0..32767 ms.
    bool SendCommandPTZF(std::uint8_t direction, long timeout);
    bool SendCommandPTZFStart(std::uint8_t direction);
    bool SendCommandPTZFStop(std::uint8_t direction);
    // Sources and presets above 15 are refused (false).
    bool SendCommandSelectVideoSource(std::uint8_t source, std::uint8_t quality);
    bool SendCommandStorePreset(std::uint8_t preset);
    bool SendCommandActivatePreset(std::uint8_t preset);

    std::uint8_t GetPresetsNum();
    std::uint8_t GetDefaultVideoSourceID();
    bool IsPanSupported(std::uint8_t source);
    bool IsTiltSupported(std::uint8_t source);
    bool IsZoomSupported(std::uint8_t source);
    bool IsFocusSupported(std::uint8_t source);
    bool IsMotionVideoSupported(std::uint8_t source);
    bool IsNormalResolutionSISupported(std::uint8_t source);
    bool IsDoubleResolutionSISupported(std::uint8_t source);
    std::vector<std::uint8_t> GetVideoSourceIDs();
    std::string VideoSourceName(std::uint8_t source);

    // Ends the manager's use: every later operation is not forwarded.
    void Terminate();

private:
    // The handler to forward to, or null when the gate is closed.
    HardwareHandler* ActiveHandler();

    endpoint::IEndpointBase* m_endpoint;
    std::weak_ptr<endpoint::Session> m_currentSession;
    bool m_sessionSet = false;
    zor::base::SequenceGuard m_sequence;
};
