/*
 * Keeps the core of a call: its state, its media mode, and the rules for leaving a state or
 * deleting the call. Every state change here goes through internalSetState, which remembers the
 * previous state and tells the onNewState hook last. Modes move in two steps: setNextMode records
 * the mode an exchange aims for, and setMode makes it current once the exchange has settled. The
 * name tables serve the log lines, while the transition table answers isTransitionAllowed and is
 * not consulted by internalSetState.
 */
#include "zor/sip/PointCall.h"

#include <iterator>

#include "zor/base/NtpTime.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"

namespace zor::sip {

namespace {

// Indexed by the numeric value of KDCallState, so entries must stay in enumerator order. The two
// "<unknown>" entries hold places 2 and 6; removing one would shift every later name.
constexpr const char* kStateNames[] = {
    "INVALID",
    "IDLE",
    "<unknown>",
    "CALL_PREPARING",
    "CALL_INVITING",
    "CALL_RINGING",
    "<unknown>",
    "RECV_RINGING",
    "RECV_PREPARING",
    "RECV_ACCEPTING",
    "ESTABLISHED",
    "MODE_PREPARING",
    "MODE_OFFERING",
    "MODE_REPLYING",
    "TRANSFER_IN_PROGRESS",
    "TRANSFER_OFFERED",
    "TRANSFER_ACCEPTED",
    "FINISHED",
};
// Sizes both dimensions of kTransitions, 18 by 18 now. A new name therefore needs a new row and a
// new column: a row left out is filled with zeros and compiles silently as a state nothing may
// leave.
constexpr int kStates = static_cast<int>(std::size(kStateNames));

// Indexed by the numeric value of KDCallMode, in enumerator order.
constexpr const char* kModeNames[] = {"Invalid",    "Idle",          "Active",  "LocalHold",
                                      "RemoteHold", "ActiveNoMedia", "Loopback"};

// Row: the state left; column: the state entered.
constexpr bool kTransitions[kStates][kStates] = {
    // 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // INVALID
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // IDLE
    {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // 2
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // CALL_PREPARING
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1},  // CALL_INVITING
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1},  // CALL_RINGING
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // 6
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // RECV_RINGING
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},  // RECV_PREPARING
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1},  // RECV_ACCEPTING
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1},  // ESTABLISHED
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},  // MODE_PREPARING
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1},  // MODE_OFFERING
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1},  // MODE_REPLYING
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1},  // TRANSFER_IN_PROGRESS
    {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1},  // TRANSFER_OFFERED
    {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1},  // TRANSFER_ACCEPTED
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // FINISHED
};

constexpr const char* kPrepareReasons[] = {"PASR_INVITE", "PASR_ANSWER", "PASR_RESUME",
                                           "PASR_REINVITE", "PASR_ICE_REINVITE"};
constexpr const char* kUpdateReasons[] = {"UASR_INVITE_SUCCEEDED",   "UASR_ACK",
                                          "UASR_REINVITE_SUCCEEDED", "UASR_REINVITE_FAILED",
                                          "UASR_INCOMING_REINVITE",  "UASR_REINVITE_ACK"};

// N is deduced from the array, so the bound follows the table when entries are added. With the
// seven mode names, index 6 gives "Loopback", while 7 and -1 both give the fallback text.
template <std::size_t N>
const char* NameAt(const char* const (&names)[N], int index, const char* unknown) {
    if (index < 0 || index >= static_cast<int>(N)) {
        return unknown;
    }
    return names[index];
}

bool IsCstaBody(const SipPayload& payload) {
    const SipMediaType& type = payload.GetMediaType();
    return type.m_nType == SipMediaType::TYPE_APPLICATION &&
           type.m_nSubType == SipMediaType::SUBTYPE_CSTA_XML;
}

}  // namespace

PointCall::PointCall(const std::string& givenCallId, const IEndpointInfo* info, SIPSubType kind)
    : Call(givenCallId, info, kind), state(IDLE) {}

// A call built from a received INVITE starts in RECV_RINGING, so wait() is accepted at once; the
// other constructor starts in IDLE, where wait() fails.
PointCall::PointCall(const SipInviteService& service, const IEndpointInfo* info, SIPSubType kind)
    : Call(service, info, kind), state(RECV_RINGING) {}

// Destruction in any state other than IDLE or FINISHED is only logged; no hangup is sent from
// here.
PointCall::~PointCall() {
    referTimer.reset();
    if (state != IDLE && state != FINISHED) {
        m_log->Notice("Call destructor called when state = %s", getStateName(state));
    }
}

const char* PointCall::getStateName(KDCallState value) {
    return NameAt(kStateNames, static_cast<int>(value), "<unknown>");
}

const char* PointCall::getModeName(KDCallMode value) {
    return NameAt(kModeNames, static_cast<int>(value), "<unknown>");
}

// Values outside the table are refused before indexing. For example, CALL_INVITING (4) to
// ESTABLISHED (10) reads row 4, column 10 and is allowed, while the all-zero FINISHED row lets
// nothing out.
bool PointCall::isTransitionAllowed(KDCallState from, KDCallState to) {
    const int f = static_cast<int>(from);
    const int t = static_cast<int>(to);
    if (f < 0 || f >= kStates || t < 0 || t >= kStates) {
        return false;
    }
    return kTransitions[f][t];
}

// RemoteHold counts as active because only the far end is holding; LocalHold, Idle and Invalid do
// not. InternalReinvite uses this to choose between an active and a held offer.
bool PointCall::isActiveStateMode(KDCallMode value) {
    return value == KDCallMode_Active || value == KDCallMode_RemoteHold ||
           value == KDCallMode_ActiveNoMedia || value == KDCallMode_Loopback;
}

const char* PointCall::ReasonToString(PrepareActiveStateReason reason) {
    return NameAt(kPrepareReasons, static_cast<int>(reason), "<<unknown>>");
}

const char* PointCall::ReasonToString(UpdateActiveStateReason reason) {
    return NameAt(kUpdateReasons, static_cast<int>(reason), "<<unknown>>");
}

// Even with force the base class has the last word; force only skips the state check. Without it,
// a call in any state but IDLE or FINISHED is kept.
bool PointCall::isDeletable(bool force) {
    if (state == FINISHED && !currentClient && retiredClients.empty() && !inactiveDialogs.empty()) {
        // An ended call waits for its clients, not for dialogs kept only
        // until their transactions end: those transactions report to nobody
        // once the dialogs are gone.
        cleanupInactiveDialogs();
    }
    if (state == IDLE || state == FINISHED || force) {
        return Call::isDeletable(force);
    }
    return false;
}

bool PointCall::CanActivateDialog(Dialog* /*dialog*/) {
    return firstAnswerPending && state != FINISHED;
}

void PointCall::onProvisionalStatus(SipReinviteClient* /*client*/,
                                    const SipStatusCode& /*status*/) {}

// The MODE_ and TRANSFER_ states do not count, so a call in the middle of a renegotiation makes
// Hold() fail and makes Reinvite() wait.
bool PointCall::isCallFullyEstablished() const {
    return state == ESTABLISHED;
}

// A CSTA INFO dropped from the queue is reported as failed, as onInfoFailed does for one that was
// sent. The payload is wrapped in a request because the failure callback takes one.
void PointCall::onQueuedInfoDropped(const PayloadPtr& payload) {
    if (!payload || !IsCstaBody(*payload) || !IsCSTAEnabled()) {
        return;
    }
    OnCSTAResponseFailed(DroppedInfoRequest(payload));
}

// onNewState comes last so that the hook sees state and previousState already updated and the ring
// timer gone once the call is established or finished.
void PointCall::internalSetState(KDCallState newState) {
    m_log->Debug("[%s] switch %s -> %s", callId.c_str(), getStateName(state),
                 getStateName(newState));
    previousState = state;
    state = newState;
    if (newState == ESTABLISHED || newState == FINISHED) {
        ringTimer.reset();
    }
    onNewState();
}

void PointCall::setMode(KDCallMode newMode) {
    m_log->Debug("[%s] changing mode from %s to %s", callId.c_str(), getModeName(mode),
                 getModeName(newMode));
    previousMode = mode;
    mode = newMode;
}

// Holds the target of the exchange under way. The re-INVITE result handlers branch on it and set
// it back to Invalid when the exchange is settled.
void PointCall::setNextMode(KDCallMode newMode) {
    m_log->Debug("[%s] changing next mode to %s", callId.c_str(), getModeName(newMode));
    nextMode = newMode;
}

// Stops the ring timer so that an incoming call can go on ringing without it; the state stays
// RECV_RINGING.
bool PointCall::wait() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] wait()", callId.c_str());
    if (state == RECV_RINGING) {
        ringTimer.reset();
        return true;
    }
    m_log->Debug("Wait() fails, invalid state");
    onError(ERROR_WRONG_STATE);
    return false;
}

// Calling this again replaces the running timer, so the latest duration counts.
void PointCall::startRingTimer(const zor::base::NtpTime& duration) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ringTimer = std::make_unique<RingTimer>(this, duration);
}

}  // namespace zor::sip
