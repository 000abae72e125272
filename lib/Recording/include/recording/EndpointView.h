#pragma once

// What the recording notices need of the endpoint: its recording manager,
// its calls and their events, the hardware handler's current call, CSTA
// sessions riding on a call's dialog, its conferences and the RecordEvent
// codec. The endpoint implements these views; the notification agents hold
// it only weakly.

#include <cstddef>
#include <memory>
#include <string>

#include "zor/base/EventSource.h"

namespace zor::sip {
class Call;
}

namespace recording {

class Manager;
class ConferencesView;
class RecordEventCodec;
class CallView;
class CstaSessionView;

// Call states and modes (the endpoint's KDCallState and KDCallMode numbers)
// that the agents test.
namespace call_state {
inline constexpr int kInvalid = 0;
inline constexpr int kEstablished = 10;
inline constexpr int kFinished = 17;
}  // namespace call_state
namespace call_mode {
inline constexpr int kActive = 2;
}  // namespace call_mode

// Events of the endpoint; every event does nothing unless overridden.
class EndpointViewEventHandler : public ::events::EventsHandler {
public:
    // An incoming call was created and accepted for ringing.
    virtual void OnIncomingCall(const std::shared_ptr<CallView>& /*call*/) {}
    virtual void OnOutgoingCall(const std::shared_ptr<CallView>& /*call*/) {}
    virtual void OnCallTransferAccepted(const std::shared_ptr<CallView>& /*call*/) {}
};

// Events of one call; every event does nothing unless overridden.
class CallViewEventHandler : public ::events::EventsHandler {
public:
    // At every state or mode change.
    virtual void OnCallState(const std::shared_ptr<CallView>& /*call*/, int /*state*/, int /*mode*/,
                             int /*previous_mode*/, int /*reason*/, long /*extra*/) {}
};

// Events of one CSTA session; every event does nothing unless overridden.
class CstaSessionViewEventHandler : public ::events::EventsHandler {
public:
    // A CSTA request (an INFO with a csta+xml body); answered with
    // CstaSessionView::SendResponse(id, ...).
    virtual void OnIncomingRequest(const std::shared_ptr<CstaSessionView>& /*session*/, long /*id*/,
                                   const std::string& /*xml*/) {}
    // The answer to a request sent in the session; `response` is its body,
    // empty when it had none.
    virtual void OnIncomingResponse(const std::shared_ptr<CstaSessionView>& /*session*/,
                                    long /*id*/, const std::string& /*request*/,
                                    const std::string& /*response*/) {}
};

// A call of the endpoint.
class CallView {
public:
    virtual ~CallView() = default;

    // KDCallState (call_state above).
    virtual int GetState() const = 0;
    // The SIP Call-ID.
    virtual std::string GetCallId() const = 0;
    // 0 for an ordinary point-to-point call, else the far end is a
    // conference engine.
    virtual int GetConferenceMarker() const = 0;
    // True while the call still owes the re-INVITE that adds the
    // presentation stream.
    virtual bool IsPresentationReinvitePending() const = 0;

    virtual void AddCallHandler(CallViewEventHandler* handler) = 0;
    virtual void RemoveCallHandler(CallViewEventHandler* handler) = 0;
};

// A CSTA session that rides on a call's SIP dialog.
class CstaSessionView {
public:
    virtual ~CstaSessionView() = default;

    // The call the session rides on (may be empty).
    virtual std::shared_ptr<CallView> GetEndpointCall() const = 0;
    // The SIP call object that carries the session.
    virtual zor::sip::Call* GetCall() const = 0;
    // Sends a CSTA document in an INFO of the dialog (body type csta+xml);
    // the answer comes later as OnIncomingResponse.
    virtual void SendRequest(const std::string& xml) = 0;
    // Answers request `id` with 200, `xml` as its body (none when empty).
    virtual void SendResponse(long id, const std::string& xml) = 0;
    // The SIP status of the next queued response of the session.
    virtual int GetNextIncomingResponseSIPResultCode() = 0;
    // The reason phrase that goes with a SIP status code.
    virtual std::string GetReasonPhrase(int status_code) const = 0;
    // Takes the session out of the endpoint's collection; false when it was
    // not there, or when another user of the call's session (a conference)
    // still listens to it and it stays.
    virtual bool Remove() = 0;

    virtual void AddSessionHandler(CstaSessionViewEventHandler* handler) = 0;
    virtual void RemoveSessionHandler(CstaSessionViewEventHandler* handler) = 0;
};

// The endpoint.
class EndpointView {
public:
    virtual ~EndpointView() = default;

    // Empty when the endpoint has none.
    virtual std::shared_ptr<Manager> GetRecordingManager() const = 0;

    virtual void AddEndpointHandler(EndpointViewEventHandler* handler) = 0;
    virtual void RemoveEndpointHandler(EndpointViewEventHandler* handler) = 0;

    // The call collection, in collection order.
    virtual std::size_t GetCallCount() const = 0;
    virtual bool GetCallItem(unsigned index, std::shared_ptr<CallView>& out) const = 0;
    // The hardware handler's current call, or empty.
    virtual std::shared_ptr<CallView> GetCurrentCall() const = 0;

    // The CSTA session collection's setting "EnableCSTA".
    virtual bool IsCSTAEnabled() const = 0;
    // A new session on the call's dialog, added to the collection; never
    // empty.
    virtual std::shared_ptr<CstaSessionView> CreateCSTASessionForCall(
        const std::shared_ptr<CallView>& call) = 0;
    // Applies the endpoint's SIP networking to a SIP call object.
    virtual void SetupCallNetworking(zor::sip::Call* call) = 0;

    // The conference collection, or empty when the endpoint has none.
    virtual std::shared_ptr<ConferencesView> GetConferences() const = 0;

    virtual const RecordEventCodec& GetRecordEventCodec() const = 0;
};

}  // namespace recording
