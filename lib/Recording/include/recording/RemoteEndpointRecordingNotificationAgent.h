#pragma once

// Tells the far end of every established ordinary point-to-point call the
// local recording state, in CSTA RecordEvent documents over a CSTA session
// riding on the call's dialog, and reports what the far end says of its own
// recording.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recording/EndpointView.h"
#include "recording/NotificationAgent.h"

namespace recording::details {

class RemoteEndpointRecordingNotificationAgent : public NotificationAgentBase,
                                                 private EndpointViewEventHandler,
                                                 private CallViewEventHandler,
                                                 private CstaSessionViewEventHandler {
public:
    explicit RemoteEndpointRecordingNotificationAgent(const std::weak_ptr<EndpointView>& endpoint);
    ~RemoteEndpointRecordingNotificationAgent() override;

    void activate() override;
    // Sends the state to the far end of the hardware handler's current call
    // when it has a channel.
    void notify(KDRecordingSessionState state, KDRSSReasonCode reason) override;

    // The channel of a call, or empty (for tests and the endpoint's views).
    std::shared_ptr<CstaSessionView> channel_for(const CallView* call) const;

private:
    void OnIncomingCall(const std::shared_ptr<CallView>& call) override;
    void OnOutgoingCall(const std::shared_ptr<CallView>& call) override;
    void OnCallTransferAccepted(const std::shared_ptr<CallView>& call) override;
    void OnCallState(const std::shared_ptr<CallView>& call, int state, int mode, int previous_mode,
                     int reason, long extra) override;
    void OnIncomingRequest(const std::shared_ptr<CstaSessionView>& session, long id,
                           const std::string& xml) override;
    void OnIncomingResponse(const std::shared_ptr<CstaSessionView>& session, long id,
                            const std::string& request, const std::string& response) override;

    static void query_not_finished_calls(const std::shared_ptr<EndpointView>& endpoint,
                                         std::vector<std::shared_ptr<CallView>>& out);
    std::shared_ptr<CstaSessionView> make_notification_channel_for_call(
        const std::shared_ptr<EndpointView>& endpoint, const std::shared_ptr<CallView>& call);
    void release_notification_channel_for_call(CallView* call);
    void send_state(const std::shared_ptr<EndpointView>& endpoint, CstaSessionView& channel,
                    const std::string& call_id, KDRecordingSessionState state);
    // Registers the call handler and remembers the call, so the handler is
    // removed at destruction even from a call the collection has dropped.
    void follow(const std::shared_ptr<CallView>& call);
    void unfollow(CallView& call);

    // The call's address is only a lookup key; the entry keeps the call so a
    // channel is never keyed by a reused address.
    struct Channel {
        std::weak_ptr<CallView> call;
        std::shared_ptr<CstaSessionView> session;
    };
    std::map<const CallView*, Channel> m_channels;
    std::vector<std::weak_ptr<CallView>> m_followed;
};

}  // namespace recording::details
