#pragma once

// One SIP call at the signalling level: the dialogs the answers to its INVITE
// create (one per fork) or the dialog of a received INVITE, the clients it
// runs in them (one at a time; retired ones kept until they end), the
// addresses every client needs, and the hooks through which every event
// reaches the derived call. It decides nothing about the call's state.
//
// Everything runs on the SIP core's dispatcher thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zor/base/Timer.h"
#include "zor/log/Priority.h"
#include "zor/sip/EventPackage.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipByeClient.h"
#include "zor/sip/SipDialog.h"
#include "zor/sip/SipFullClient.h"
#include "zor/sip/SipInfoClient.h"
#include "zor/sip/SipInviteClient.h"
#include "zor/sip/SipOptionsClient.h"
#include "zor/sip/SipReferClient.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipReinviteClient.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValues.h"

class SipAuthentication;
class SipPayload;
class SipRequest;
class SipResponse;
class SipStatusCode;

namespace zor::base {
class NtpTime;
}
namespace zor::log {
class Category;
}

namespace zor::sip {

class ClientSubscription;
class IEndpointInfo;
class ServerSubscription;
class SipClient;
class SipDialogSetupServer;
class SipInviteService;
class SipInviteRequestAcceptor;
class SipServer;

enum SIPSubType : std::int32_t {
    SIP_STANDARD = 0,
    SIP_H323 = 1,
    SIP_RDP = 2,
    SIP_WEBRTC = 3,
    SIP_WEBRTC_PRESENATION = 4,
};

class Call {
public:
    enum Error : std::int32_t {
        ERROR_NONE = 0,
        ERROR_INCORRECT_FORMAT = 1,
        ERROR_WRONG_STATE = 2,
        ERROR_CANNOT_CONNECT = 3,
        ERROR_NO_RESPONSE = 4,
        ERROR_DECLINED = 5,
        ERROR_NEGATIVE_RESPONSE = 6,
        ERROR_NEGOTIATION_FAILED = 8,
        ERROR_CANCELLED = 9,
        ERROR_ACK_TIMEOUT = 10,
        ERROR_DNS_LOOKUP_FAILED = 11,
        ERROR_DNS_UNREACHABLE = 12,
        ERROR_REFER_TIMEOUT = 13,
        ERROR_REFER_FAILED = 14,
        ERROR_REFER_DECLINED = 15,
        ERROR_TRANSFER_HOLD_FAILED = 18,
        ERROR_TRANSFER_FAILED = 19,
        ERROR_PROXY_NOT_SECURE = 20,
        ERROR_NO_SECURE_CONNECTION = 21,
        ERROR_NO_SIPS_SCHEME = 22,
        ERROR_INSUFFICIENT_BANDWIDTH = 23,
        ERROR_NOT_SUPPORTED = 24,
        ERROR_TARGET_NOT_ALLOWED = 25,
        ERROR_PARTICIPANT_TIMED_OUT = 27,
        ERROR_REMOVED_BY_HOST = 28,
        ERROR_CONFERENCE_TERMINATED = 29,
        ERROR_HOST_NOT_ARRIVED = 30,
        ERROR_HOST_LEFT = 31,
        ERROR_HOST_MESSAGE_TIMEOUT = 32,
        ERROR_UNKNOWN_CONNECTION_ERROR = 33,
    };

    // Defined below.
    class Dialog;
    class InviteClient;
    class ReinviteClient;
    class ByeClient;
    class InfoClient;
    class OptionsClient;
    class ReferClient;
    class ReferService;
    class RingTimer;
    class OnReadyForNewClientTimer;

    using PayloadPtr = std::shared_ptr<SipPayload>;

    // Outgoing call; an empty Call-ID gets a generated one.
    Call(const std::string& callId, const IEndpointInfo* endpointInfo, SIPSubType subType);
    // Incoming call for the INVITE the service is handling.
    Call(const SipInviteService& service, const IEndpointInfo* endpointInfo, SIPSubType subType);
    virtual ~Call();

    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    static std::string to_string(SIPSubType subType);
    static Error client_connection_error_to_error(SipFullClient::ConnectionError error);

    virtual bool IsCSTAEnabled() const;
    virtual bool IsTollanDualVideo() const;
    virtual void SetTollanDualVideo(bool enabled);
    virtual bool AcceptsSdp() const;
    virtual bool AcceptsMediaControl() const;
    virtual bool IsLyncEmergencyCall() const;
    virtual std::string GetLyncLocationInfo() const;
    virtual bool setRemoteAddress(const std::string& uri, const std::string& displayName);
    virtual bool isDeletable(bool force);
    virtual void doHangup(bool local, int errorCode, const std::string& text) = 0;
    virtual void onUpdatedContext() = 0;
    virtual void onError(Error error) = 0;
    virtual bool CanActivateDialog(Dialog* dialog) = 0;
    virtual void sendBye(Dialog* dialog, int errorCode, const std::string& errorText);
    virtual void onReadyForNewClient();
    virtual PayloadPtr OnInvitePayloadRequested(InviteClient* client) = 0;
    virtual void onConnectionError(SipInviteClient* client,
                                   SipFullClient::ConnectionError error) = 0;
    virtual void onGenericFailure(SipInviteClient* client,
                                  const std::shared_ptr<SipResponse>& response) = 0;
    virtual void onSipTransportSelected(SipInviteClient* client, const Hop& hop) = 0;
    virtual void onSipLocalAddressSelected(SipInviteClient* client, const Hop& hop) = 0;
    virtual void OnActivateDialog(Dialog* dialog);
    virtual void onProvisionalStatus(SipReinviteClient* client, const SipStatusCode& status) = 0;
    virtual void onReinviteSucceeded(SipReinviteClient* client, bool remoteOffer) = 0;
    virtual void onReinviteTimeout(SipReinviteClient* client) = 0;
    virtual void onReinviteFailed(SipReinviteClient* client, const SipStatusCode& status) = 0;
    virtual bool retryOnIncompatibleTransportProtocol() = 0;
    virtual void onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) = 0;
    virtual void onCliInviteSucceeded(Dialog* dialog, bool remoteOffer) = 0;
    virtual void onCliInviteFinished(Dialog* dialog) = 0;
    virtual void onCliInviteTimeout(Dialog* dialog) = 0;
    virtual void onCliInviteFailed(Dialog* dialog,
                                   const std::shared_ptr<SipResponse>& response) = 0;
    virtual void onSrvInvite(Dialog* dialog) = 0;
    virtual void onSrvInviteCancelled(Dialog* dialog) = 0;
    virtual void onSrvAck(Dialog* dialog) = 0;
    virtual void onSrvAckTimeout(Dialog* dialog) = 0;
    virtual void onSrvReinvite(Dialog* dialog) = 0;
    virtual void onSrvReinviteCancelled(Dialog* dialog);
    virtual void onSrvReinviteAck(Dialog* dialog) = 0;
    virtual void onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& request) = 0;
    virtual void onInfo(Dialog* dialog) = 0;
    virtual void onOptions(Dialog* dialog) = 0;
    virtual void onRefer(Dialog* dialog) = 0;
    virtual void onNotify(Dialog* dialog) = 0;
    virtual void onInfoResponse(InfoClient* client,
                                const std::shared_ptr<SipResponse>& response) = 0;
    virtual void onInfoFailed(InfoClient* client) = 0;
    virtual void onOptionsResponse(OptionsClient* client,
                                   const std::shared_ptr<SipResponse>& response) = 0;
    virtual void onOptionsFailed(OptionsClient* client) = 0;
    virtual void onReferResponse(ReferClient* client,
                                 const std::shared_ptr<SipResponse>& response) = 0;
    virtual void onReferFailed(ReferClient* client) = 0;
    virtual void onRingTimerExpired(RingTimer* timer) = 0;
    // A queued INFO was dropped unsent (no active dialog when it was due);
    // `payload` is the body it would have carried. Nothing here; the point
    // call reports a CSTA body as a failed CSTA request.
    virtual void onQueuedInfoDropped(const PayloadPtr& payload);

    // ---- addresses and options (nothing is sent)
    bool setLocalAddress(const std::string& text);
    void setLocalAddress(const SipAddress& address);
    bool setRemoteContact(const std::string& uri);
    void setOutboundProxy(const SipURL* proxy);
    void setAuthentication(const std::shared_ptr<SipAuthentication>& authentication);
    void setUseREFER(bool flag) { useRefer = flag; }
    // The active dialog's request acceptor, or null.
    SipInviteRequestAcceptor* getInviteRequestAcceptor() const;
    // The same, shared: what the endpoint's INVITE service hands back as the
    // acceptor of the INVITE that made this call.
    std::shared_ptr<SipInviteRequestAcceptor> getInviteRequestAcceptorPtr() const;

    // ---- hang-up
    bool Hangup();
    void hangupWithErrorCodeHeader(int code, const std::string& text);
    void hangupBecause(const std::shared_ptr<SipResponse>& response);

    // ---- one client at a time
    void retireClient();
    void cancelAndRetireClient();
    // True when `client` was the current client.
    bool deleteClient(const SipClient* client);
    bool isRetiredClient(const SipClient* client) const;
    void SetReadyForNewClient();
    void onFinished(InviteClient* client);
    void onFinished(ReinviteClient* client);
    void onByeResponse(ByeClient* client, const std::shared_ptr<SipResponse>& response);
    void onByeFailed(ByeClient* client);

    // ---- dialogs and forks
    // The acceptor belongs to the new dialog.
    SipInviteResponseAcceptor* createInviteResponseAcceptor(InviteClient* inviteClient);
    std::shared_ptr<SipReferRequestAcceptor> getOrCreateReferAcceptor(ReferService* referService);
    void onContextInitialized(Dialog* dialog);
    void onSrvReinviteAckTimeout(Dialog* dialog);
    void makeInactiveDialogActive(Dialog* dialog);
    void inactivateDialog();
    bool isInactiveDialog(const Dialog* dialog) const;
    void deleteInactiveDialog(Dialog* dialog);
    void cleanupInactiveDialogs();
    void cleanupRetiredClientsAndDialogs();

    // ---- INFO queue, OPTIONS and CSTA messages
    // Told the CSeq number of the INFO made for a queued body, as soon as it
    // is made; a body dropped unsent tells nothing.
    using InfoSent = std::function<void(std::uint32_t cseq)>;
    void send_info_message(PayloadPtr payload, bool shortTimeout, InfoSent sent = {});
    void send_csta_request(std::string xml, InfoSent sent = {});
    void SendCSTAResponse(const std::shared_ptr<SipRequest>& request, const std::string& xml);
    void SendCSTAReject(const std::shared_ptr<SipRequest>& request, int code);
    bool send_options_request();

    zor::log::Category& GetLog() const { return *m_log; }

    // ---- members (the derived calls read and write them directly)
    std::unique_ptr<RingTimer> ringTimer;
    std::shared_ptr<SipClient> currentClient;
    std::shared_ptr<Dialog> activeDialog;
    bool firstAnswerPending = true;
    const IEndpointInfo* endpointInfo;
    std::vector<std::shared_ptr<SipClient>> retiredClients;
    std::vector<std::shared_ptr<Dialog>> inactiveDialogs;
    zor::log::Category* m_log;
    std::string callId;
    std::string conversationId;
    SipAddress focusUri;
    SipAddress remoteAddress;
    SipContact remoteContact;
    std::unique_ptr<SipURL> outboundProxy;
    bool autodiscoverProxy = false;
    SipAddress localAddress;
    SipContact localContact;
    SipAddress preferredIdentity;
    std::shared_ptr<SipAuthentication> authentication;
    bool useRefer = true;
    bool userActionRequired = false;
    bool isConferenceServer = false;
    bool isSfu = false;
    bool acceptsChat = false;
    std::string sttLanguage;
    SIPSubType subType;
    bool tollanDualVideo = false;
    std::unique_ptr<OnReadyForNewClientTimer> readyTimer;
    struct QueuedInfo {
        PayloadPtr payload;
        bool shortTimeout = false;
        InfoSent sent;
    };
    std::vector<QueuedInfo> infoQueue;

protected:
    // Keeps the object until a later turn of the loop, so that a client or
    // dialog whose own hook led to its removal is not destroyed under that
    // hook. Released with the call at the latest.
    void releaseLater(std::shared_ptr<void> object);
    // Lets go of the current dialog on a later turn.
    void releaseActiveDialog();
    // A hang-up of a call that keeps its own state and no media: cancels and
    // retires the current client; then, unless `ended` holds, sends BYE on a
    // confirmed current dialog and lets go of it once finished, else retires
    // it (a line on `log` at `priority`). False when `ended` held.
    bool hangupClientAndDialog(zor::log::Category& log, zor::log::Priority priority,
                               const std::function<bool()>& ended = nullptr);

    // While a 2xx of `dialog` is taken in and not yet acknowledged, a BYE of
    // that dialog waits (EndAckWait sends it, after the ACK), and so do
    // queued INFOs (the retired INVITE's ready turn sends them).
    void BeginAckWait(Dialog* dialog);
    void EndAckWait();

    // The INFO a dropped queued `payload` would have been, as far as a CSTA
    // session reads it: the method, the peer's URI and the body.
    std::shared_ptr<SipRequest> DroppedInfoRequest(const PayloadPtr& payload) const;

private:
    friend class OnReadyForNewClientTimer;

    void Construct();
    void SendFirstQueuedInfo();
    void OnReadyTimerExpired();

    std::vector<std::shared_ptr<void>> m_graveyard;
    std::unique_ptr<zor::base::Timer> m_graveyardTimer;

    struct DeferredBye {
        int errorCode = 0;
        std::string errorText;
    };
    Dialog* m_ackWaitDialog = nullptr;
    std::optional<DeferredBye> m_deferredBye;
    // A retired re-INVITE whose CANCEL waits for a provisional response: the
    // BYE of its dialog waits for its final response (and ACK).
    const SipClient* m_byeAwaitsReinvite = nullptr;
    void OnReinviteEnded(const SipClient* client);
};

// The back pointer of one of the call's clients. The call clears it when it
// goes, so that a client someone else still holds reports to nobody.
class CallLink {
public:
    explicit CallLink(Call* call) : m_call(call) {}
    virtual ~CallLink() = default;
    // Null once the call is gone.
    Call* GetCall() const { return m_call; }
    void DetachCall() { m_call = nullptr; }

protected:
    Call* m_call;
};

// One dialog of the call: passes every dialog event to the call's hook.
class Call::Dialog : public SipDialog {
public:
    Dialog(Call* call, SipInviteClient& client);
    Dialog(Call* call, const SipInviteService& service);
    ~Dialog() override;

    // Answers the dialog's INVITE; nothing without a request acceptor.
    void AcceptInvite(const PayloadPtr& payload);
    void SetAuthentication(const std::shared_ptr<SipAuthentication>& authentication);

    // Removes the first entry holding it; nothing when absent.
    void RemoveSubscription(const ClientSubscription* subscription);
    void RemoveSubscription(const ServerSubscription* subscription);
    // The first subscription made with that Call-ID (exact), else empty.
    std::shared_ptr<ServerSubscription> FindServerSubscription(const SipCallID& callId) const;
    // The first subscription of an equal event package, else empty.
    std::shared_ptr<ClientSubscription> FindClientSubscription(
        const EventPackage& eventPackage) const;

    // Null once the call is gone.
    Call* GetCall() const { return m_call; }
    void DetachCall() { m_call = nullptr; }

    void OnCliContextInitialized() override;
    void OnCliInviteProvisional(const SipStatusCode& status) override;
    void OnCliInviteSucceeded(bool remoteOffer) override;
    void OnCliInviteFinished() override;
    void OnCliInviteTimeout() override;
    void OnCliInviteFailed(const std::shared_ptr<SipResponse>& response) override;
    void OnActivate() override;
    void OnSrvContextInitialized() override;
    void OnSrvInvite() override;
    void OnSrvInviteCancelled() override;
    void OnSrvAck() override;
    void OnSrvAckTimeout() override;
    void OnSrvReinvite() override;
    void OnSrvReinviteCancelled() override;
    void OnSrvReinviteAck() override;
    void OnSrvReinviteAckTimeout() override;
    void OnReferContextInitialized() override;
    void OnRefer() override;
    void OnBye(const std::shared_ptr<SipRequest>& request) override;
    void OnInfo() override;
    void OnOptions() override;
    void OnNotify() override;

    // Appended to by the derived call (transfers).
    std::vector<std::shared_ptr<ClientSubscription>> clientSubscriptions;
    std::vector<std::shared_ptr<ServerSubscription>> serverSubscriptions;

private:
    void SetAcceptOptions();

    Call* m_call;
    zor::log::Category* m_log;
};

class Call::InviteClient : public SipInviteClient,
                           public sipcore::events::SipCoreEventHandler,
                           public CallLink {
public:
    explicit InviteClient(Call* call);
    ~InviteClient() override;

    void OnShutdown() override;
    SipDialogSetupServer* GetSetupServer() const { return m_setupServer; }

protected:
    std::shared_ptr<SipPayload> OnInvitePayloadRequested() override;
    SipInviteResponseAcceptor* CreateInviteResponseAcceptor() override;
    void OnFinished() override;
    void onConnectionError(ConnectionError error) override;
    void OnGenericFailure(const std::shared_ptr<SipResponse>& response) override;
    bool RetryOnIncompatibleTransportProtocol() const override;
    void OnSipTransportSelected(const Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override;
    void OnSipLocalAddressSelected(const Hop& hop) override;

private:
    void DestroyServer();

    zor::log::Category* m_log;
    // Owned, except that the core's shutdown deletes it (OnShutdown forgets it).
    SipDialogSetupServer* m_setupServer = nullptr;
};

class Call::ReinviteClient : public SipReinviteClient, public CallLink {
public:
    // On the active dialog, which must exist.
    explicit ReinviteClient(Call* call);

protected:
    void OnProvisionalStatus(const SipStatusCode& status) override;
    void OnReinviteSucceeded(bool remoteOffer) override;
    void OnReinviteFinished() override;
    void OnReinviteTimeout() override;
    void OnReinviteFailed(const SipStatusCode& status) override;
};

class Call::ByeClient : public SipByeClient, public CallLink {
public:
    ByeClient(Call* call, const Dialog& dialog);

protected:
    void OnByeResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnByeFailed() override;
};

class Call::InfoClient : public SipInfoClient, public CallLink {
public:
    // On `dialog`, or on the active dialog when none is given.
    explicit InfoClient(Call* call, const Dialog* dialog = nullptr);

protected:
    void OnInfoResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnInfoFailed() override;
};

class Call::OptionsClient : public SipOptionsClient, public CallLink {
public:
    explicit OptionsClient(Call* call, const Dialog* dialog = nullptr);

protected:
    void OnOptionsResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnOptionsFailed() override;
};

class Call::ReferClient : public SipReferClient, public CallLink {
public:
    explicit ReferClient(Call* call, const Dialog* dialog = nullptr);

protected:
    void OnReferResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnReferFailed() override;
};

// The REFER service of the INVITE client's dialog-setup server.
class Call::ReferService : public SipReferService {
public:
    // `owner` is the INVITE client whose server this is: the call is reached
    // through it, so that a client outliving its call finds nobody.
    ReferService(CallLink* owner, SipServer& server);
    std::shared_ptr<SipReferRequestAcceptor> GetOrCreateReferAcceptor() override;

private:
    CallLink* m_owner;
};

// Starts at once with its delay, on the SIP core's event loop.
class Call::RingTimer : public zor::base::Timer {
public:
    RingTimer(Call* call, const zor::base::NtpTime& delay);
    ~RingTimer() override;

protected:
    void OnExpired() override;

private:
    Call* m_call;
};

// Installs itself as the call's readyTimer and fires on the next turn.
class Call::OnReadyForNewClientTimer : public zor::base::Timer {
public:
    explicit OnReadyForNewClientTimer(Call* call);
    ~OnReadyForNewClientTimer() override;

protected:
    void OnExpired() override;

private:
    Call* m_call;
};

}  // namespace zor::sip
