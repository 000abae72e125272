/*
 * Passes camera control commands and queries for one call's session to the endpoint's hardware
 * handler. Each of them first goes through ActiveHandler, which yields a handler only while media
 * is active and the handler's current call owns the stored session. Without one, commands return
 * false and queries give false, 0 or an empty result, so callers need not check the call state
 * themselves. SetCurrentSession must come before the first command, and the calls belong on one
 * sequence.
 */
#include "MediaEngineLib/FECCManager.h"

#include <algorithm>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IEndpointCall.h"

namespace {

// H.281 carries presets and video sources in four bits.
constexpr std::uint8_t kMaxFourBitNumber = 15;

}  // namespace

FECCManager::FECCManager(endpoint::IEndpointBase* endpoint) : m_endpoint(endpoint) {}

FECCManager::~FECCManager() = default;

// The session is held weakly, so the manager does not prolong its life; once its owners let go,
// commands fail. A null session is accepted and has the same effect.
void FECCManager::SetCurrentSession(const std::shared_ptr<endpoint::Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_currentSession = session;
    m_sessionSet = true;
}

// Final in effect: nothing here sets m_endpoint again, so a later SetCurrentSession does not bring
// commands back.
void FECCManager::Terminate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_endpoint = nullptr;
    m_currentSession.reset();
    m_sessionSet = false;
}

// Looked up afresh for each call and not to be stored, since the state and the current call can
// change between two commands.
HardwareHandler* FECCManager::ActiveHandler() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_endpoint == nullptr || !m_sessionSet) {
        return nullptr;
    }
    HardwareHandler* handler = m_endpoint->GetHardwareHandler();
    const std::shared_ptr<endpoint::Session> session = m_currentSession.lock();
    if (handler == nullptr || !session) {
        return nullptr;
    }
    if (handler->GetState() != HardwareHandler::State::MediaActive) {
        return nullptr;
    }
    // The handler's channels belong to its current call: another call's
    // manager must not steer them.
    endpoint::IEndpointCall* call = handler->GetCurrentCall();
    if (call == nullptr || call->getMediaSession() != session) {
        return nullptr;
    }
    return handler;
}

bool FECCManager::SendCommandPTZF(std::uint8_t direction, long timeout) {
    auto* h = ActiveHandler();
    // Clamped before the narrowing: -5 becomes 0, while 70000 cast straight to 16 bits would turn
    // into 4464.
    return h != nullptr && h->SendFECCCommandPTZF(direction, static_cast<std::int16_t>(std::clamp(
                                                                 timeout, 0L, kMaxTimeout)));
}

bool FECCManager::SendCommandPTZFStart(std::uint8_t direction) {
    auto* h = ActiveHandler();
    return h != nullptr && h->SendFECCCommandStart(direction);
}

bool FECCManager::SendCommandPTZFStop(std::uint8_t direction) {
    auto* h = ActiveHandler();
    return h != nullptr && h->SendFECCCommandStop(direction);
}

bool FECCManager::SendCommandSelectVideoSource(std::uint8_t source, std::uint8_t quality) {
    // Checked before the handler lookup: 15 passes, 16 is refused even with an active call.
    if (source > kMaxFourBitNumber) {
        return false;
    }
    auto* h = ActiveHandler();
    return h != nullptr && h->SendFECCCommandSelectVideoSource(source, quality);
}

bool FECCManager::SendCommandStorePreset(std::uint8_t preset) {
    if (preset > kMaxFourBitNumber) {
        return false;
    }
    auto* h = ActiveHandler();
    return h != nullptr && h->SendFECCCommandStorePreset(preset);
}

bool FECCManager::SendCommandActivatePreset(std::uint8_t preset) {
    if (preset > kMaxFourBitNumber) {
        return false;
    }
    auto* h = ActiveHandler();
    return h != nullptr && h->SendFECCCommandActivatePreset(preset);
}

// The answer is also 0 when no handler is active, so do not cache it as a property of the camera.
std::uint8_t FECCManager::GetPresetsNum() {
    auto* h = ActiveHandler();
    return h != nullptr ? h->GetPresetsNum() : 0;
}

std::uint8_t FECCManager::GetDefaultVideoSourceID() {
    auto* h = ActiveHandler();
    return h != nullptr ? h->GetDefaultVideoSourceID() : 0;
}

// In this group of queries, false can mean either not supported or no active handler at the
// moment, so it may change once media is active.
bool FECCManager::IsPanSupported(std::uint8_t source) {
    auto* h = ActiveHandler();
    return h != nullptr && h->IsPanSupported(source);
}

bool FECCManager::IsTiltSupported(std::uint8_t source) {
    auto* h = ActiveHandler();
    return h != nullptr && h->IsTiltSupported(source);
}

bool FECCManager::IsZoomSupported(std::uint8_t source) {
    auto* h = ActiveHandler();
    return h != nullptr && h->IsZoomSupported(source);
}

bool FECCManager::IsFocusSupported(std::uint8_t source) {
    auto* h = ActiveHandler();
    return h != nullptr && h->IsFocusSupported(source);
}

bool FECCManager::IsMotionVideoSupported(std::uint8_t source) {
    auto* h = ActiveHandler();
    return h != nullptr && h->IsMotionVideoSupported(source);
}

bool FECCManager::IsNormalResolutionSISupported(std::uint8_t source) {
    auto* h = ActiveHandler();
    return h != nullptr && h->IsNormalResolutionSISupported(source);
}

bool FECCManager::IsDoubleResolutionSISupported(std::uint8_t source) {
    auto* h = ActiveHandler();
    return h != nullptr && h->IsDoubleResolutionSISupported(source);
}

std::vector<std::uint8_t> FECCManager::GetVideoSourceIDs() {
    auto* h = ActiveHandler();
    return h != nullptr ? h->GetVideoSourceIDs() : std::vector<std::uint8_t>{};
}

std::string FECCManager::VideoSourceName(std::uint8_t source) {
    auto* h = ActiveHandler();
    return h != nullptr ? h->VideoSourceName(source) : std::string{};
}
