#pragma once

// The endpoint's SIP call: a point call that belongs to one endpoint and is
// the media session control's view of a call. This class holds what the
// endpoint and the collections rely on; the media hooks of the point call
// are the concrete call's.

#include <cstdint>
#include <memory>
#include <string>

#include "endpoint/EndpointObject.h"
#include "endpoint/IEndpointCall.h"
#include "recording/EndpointView.h"
#include "zor/base/EventSource.h"
#include "zor/base/KDTError.h"
#include "zor/sip/PointCall.h"

class EndpointBase;
class EndpointCallEventHandler;

namespace zor::sip {
class SipLocalEndpoint;
class SipRemoteEndpoint;
class SipInviteService;
}  // namespace zor::sip

class EndpointCall
    : public zor::sip::PointCall,
      public endpoint::IEndpointCall,
      public events::GenericEventsSource::EventsHandlerAdapter<EndpointCallEventHandler*> {
public:
    using CallEvents = events::GenericEventsSource::EventsHandlerAdapter<EndpointCallEventHandler*>;

    // Outgoing call (the call information's outbound flag set).
    EndpointCall(EndpointBase& endpoint, const std::string& callId, zor::sip::SIPSubType subType);
    // Incoming call for the INVITE the service holds.
    EndpointCall(EndpointBase& endpoint, const zor::sip::SipInviteService& service,
                 zor::sip::SIPSubType subType);
    ~EndpointCall() override;

    EndpointBase& getEndpoint() const { return m_endpoint; }
    const std::string& GetCallId() const { return callId; }

    // Every handler of any interface the call serves (its own and the views'
    // handlers); events of one interface reach only its handlers.
    events::GenericEventsSource& GetEventsSource() { return m_events; }

    // ---- the endpoint's view of the call
    zor::sip::KDCallState GetState() const override { return state; }
    zor::sip::KDCallMode GetMode() const override { return mode; }
    zor::sip::KDCallState GetPreviousState() const { return previousState; }
    zor::sip::KDCallMode GetPreviousMode() const override { return previousMode; }
    zor::sip::SIPSubType GetSipSubType() const override { return subType; }
    int GetSipCompatibilityMode() const override { return m_compatibilityMode; }
    bool isCallFullyEstablished() const override;

    // Records the error in the call and its information record and hangs
    // the call up; 20000 and 80009 also drop the retired clients and dialogs.
    virtual void reset(const KDTError& error);
    const KDTError& GetError() const { return m_error; }
    // When the call is finished, takes it out of the endpoint's collection
    // and answers true; false otherwise.
    virtual bool Remove();
    virtual void UpdateCallLog() {}
    virtual void ProbeIceCandidates() {}
    virtual void DoDtlsHandshaking() {}

    virtual void SetMaximumReceiveBitrate(unsigned kbps);
    virtual void SetPreferredReceiveBitrate(unsigned kbps);
    virtual void configureReceiveAndTransmitBandwidth(unsigned kbps);
    std::uint32_t GetConfiguredBandwidth() const { return m_configuredBandwidth; }

    EndpointObject::CallInfo& GetCallInfo() { return m_callInfo; }
    const EndpointObject::CallInfo& GetCallInfo() const { return m_callInfo; }
    EndpointObject::BandwidthInfo& GetBandwidthInfo() { return m_bandwidthInfo; }
    const EndpointObject::BandwidthInfo& GetBandwidthInfo() const { return m_bandwidthInfo; }

    // The local end of the confirmed dialog, else of the early one; null
    // without a dialog.
    const zor::sip::SipLocalEndpoint* getLocalEndpoint() const;
    // The remote end of the confirmed dialog; null without one.
    const zor::sip::SipRemoteEndpoint* get_remote_endpoint() const;

    // ---- endpoint::IEndpointCall
    bool Hangup() override;
    bool Answer() override;
    bool Resume() override;
    bool Hold(zor::sip::KDCallState next_state) override;
    IHardwareHandler* GetHardwareHandler() const override;
    endpoint::VideoWindowHolder* GetVideoWindowHolder() const override { return nullptr; }
    bool HasMediaSession() const override { return m_mediaSession != nullptr; }
    bool HasPresentationMediaControl() const override { return false; }
    bool StartOutgoingPresentation(bool /*over_main_video*/) override { return false; }
    void OnOutgoingPresentationStateChanged(KDPresentationState /*state*/,
                                            KDPresentationReasonCode /*reason*/) override {}
    std::shared_ptr<FilterGraphs::MediaChannelHolder> GetMediaChannelHolder() const override {
        return m_channelHolder;
    }
    void SetMediaChannelHolder(std::shared_ptr<FilterGraphs::MediaChannelHolder> holder) {
        m_channelHolder = std::move(holder);
    }
    void OnNewHardwareState() override {}
    void StopOutgoingPresentation() override {}
    std::shared_ptr<endpoint::Session> getMediaSession() const override { return m_mediaSession; }
    void SetMediaSession(std::shared_ptr<endpoint::Session> session) {
        m_mediaSession = std::move(session);
    }
    std::shared_ptr<zor::net::IOChannelDispatcher> GetNetworkDispatcher() const override {
        return nullptr;
    }
    bool isTollanPresentationPeer() const override { return false; }
    void RequestFullIntraframeRefresh() override;
    void OnUpdatedStatistics(const zor::medialib::CombinedStatistics& statistics,
                             std::shared_ptr<EndpointObject::MediaInfo> info) override;
    void OnUpdatedFECCState() override {}
    bool IsTollanDualVideo() const override { return tollanDualVideo; }
    std::shared_ptr<EndpointObject::MediaInfo> GetMediaInfo() const { return m_mediaInfo; }

    // The recording notices' view of the call; the same object for the
    // call's life. Hand it out aliased to the call's own shared pointer.
    class RecordingView : public recording::CallView {
    public:
        explicit RecordingView(EndpointCall& call) : m_call(call) {}
        int GetState() const override { return m_call.GetState(); }
        std::string GetCallId() const override { return m_call.GetCallId(); }
        int GetConferenceMarker() const override { return m_call.isConferenceServer ? 1 : 0; }
        bool IsPresentationReinvitePending() const override { return false; }
        void AddCallHandler(recording::CallViewEventHandler* handler) override {
            m_call.GetEventsSource().AddHandler(handler);
        }
        void RemoveCallHandler(recording::CallViewEventHandler* handler) override {
            m_call.GetEventsSource().RemoveHandler(handler);
        }
        EndpointCall& GetCall() const { return m_call; }

    private:
        EndpointCall& m_call;
    };
    RecordingView& GetRecordingView() { return m_recordingView; }

    // ---- zor::sip::PointCall
    // Tells the state signal of the media side.
    void onNewState() override;

    // ---- endpoint::IEndpointCall: the presentation manager's seams (least forms)
    bool Reinvite() override { return zor::sip::PointCall::Reinvite(); }
    bool HasIceManager() const override { return false; }
    void SetOfferPresentation(bool /*offer*/) override {}
    void SetAcceptPresentation(bool /*accept*/) override {}
    bool IsMultiMLinesEnabled() const override { return false; }
    void OnIncomingPresentationStateChanged(KDPresentationState /*state*/,
                                            KDPresentationReasonCode /*reason*/) override {}

protected:
    EndpointBase& m_endpoint;

private:
    events::GenericEventsSource m_events;
    RecordingView m_recordingView{*this};
    EndpointObject::CallInfo m_callInfo;
    EndpointObject::BandwidthInfo m_bandwidthInfo;
    KDTError m_error;
    int m_compatibilityMode = 0;
    std::uint32_t m_configuredBandwidth = 0;
    std::shared_ptr<endpoint::Session> m_mediaSession;
    std::shared_ptr<FilterGraphs::MediaChannelHolder> m_channelHolder;
    std::shared_ptr<EndpointObject::MediaInfo> m_mediaInfo;
    zor::sip::KDCallState m_reportedState = zor::sip::IDLE;
};
