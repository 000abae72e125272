#pragma once

// The endpoint's media controller: the state machine through which a call
// gets its media, the call's channels and the virtual hooks the desktop
// handlers override. Bound to the engine's default dispatcher, the thread
// that constructs it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "MediaEngineLib/HardwareHandlerTypes.h"
#include "MediaEngineLib/IHardwareHandler.h"
#include "zor/base/Clock.h"
#include "zor/base/KDTError.h"
#include "zor/base/NamedObject.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/medialib/AudioBitrateEventListener.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/FECCStateListener.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/VideoBitrateChangeListener.h"
#include "zor/medialib/VideoCodecPerformanceReporter.h"
#include "zor/medialib/WatchdogManager.h"
#include "zor/medialib/iframe_request_handler.h"
#include "zor/medialib/video_constraints_listener.h"

namespace FilterGraphs {
class AudioChannel;
class FECCChannel;
class MediaChannel;
class MediaChannelHolder;
class PresentationChannel;
class TextChannel;
class VideoChannel;
}  // namespace FilterGraphs
namespace zor::base {
class Timer;
class low_priority_queue;
}  // namespace zor::base
namespace zor::log {
class Category;
}
namespace zor::medialib {
class CombinedStatistics;
class audio_level_filter;
class bandwidth_estimator_holder;
}  // namespace zor::medialib
namespace zor::net {
class inet_address;
}
namespace EndpointObject {
struct MediaInfo;
}
namespace zor::sip {
enum KDCallState : std::int32_t;
}
namespace endpoint {
class IEndpointBase;
class IEndpointCall;
class PerformanceInfo;
}  // namespace endpoint

// --- I-frames, bitrates, statistics ---
struct VSRVideoState;  // MediaEngineLib/VSRVideoState.h
// --- end I-frames, bitrates, statistics ---
// --- DTMF and camera control ---
class FECCMemBlock;
namespace zor::medialib {
enum class FECCVideoQuality : std::int32_t;
}
// --- end DTMF and camera control ---

class HardwareHandler : public zor::base::NamedObject,
                        public virtual IHardwareHandler,
                        public HardwareHandlerTypes,
                        private zor::medialib::iframe_request_handler,
                        private zor::medialib::ErrorListener,
                        private zor::medialib::AudioBitrateEventListener,
                        private zor::medialib::VideoBitrateChangeListener,
                        private zor::medialib::video_constraints_listener,
                        private zor::medialib::VideoCodecPerformanceListener,
                        private zor::medialib::MediaChangeListener,
                        private zor::medialib::WatchdogHandler {
public:
    enum class State : std::int32_t {
        Invalid = 0,
        Inactive = 1,
        HardwareInitializing = 2,
        HardwareReady = 3,
        MediaInitializing = 4,
        MediaReady = 5,
        MediaActive = 6,
        MediaCleanup = 7,
    };
    static constexpr int kStateCount = 8;

    // The transmit gate (MediaEngineLib/TxChannelsHandler.h).
    class TxChannelsHandler;

    // Forwards the far end's camera-control state changes to the handler;
    // lives while the camera-control channel receives.
    class FECCStateSubscriber : public zor::medialib::FECCStateListener {
    public:
        explicit FECCStateSubscriber(HardwareHandler* handler) : m_handler(handler) {}
        void OnUpdatedState() override;

    private:
        HardwareHandler* m_handler;
    };

    using SessionPtr = std::shared_ptr<MediaSession>;
    using started_signal = boost::signals2::signal<void(bool)>;

    static const char* const udp_audio_channel_name;
    static const char* const udp_video_channel_name;
    static const char* const udp_presentation_channel_name;
    static const char* const udp_application_channel_name;
    static const char* const udp_text_channel_name;

    // Must run on the engine's default dispatcher thread.
    HardwareHandler(const std::string& name, const zor::base::SettingsIO& settings);
    // With media bound, runs MediaCleanup first so the channels never outlive
    // the handler's listeners.
    ~HardwareHandler() override;

    static const char* GetStateName(State state);
    static bool IsTransitionAllowed(State from, State to);

    State GetState() const { return m_state; }
    KDTError GetLastError() const { return m_lastError; }
    void SetState(State state);
    // HardwareInitializing, HardwareReady or MediaCleanup.
    bool IsReadyOrBecomingReady() const;

    void SetEndpoint(endpoint::IEndpointBase* endpoint);
    void SetCurrentCall(endpoint::IEndpointCall* call);

    void HardwareInit(bool reinit);
    void HardwareInit(KDTError error, bool reinit);
    void DoHardwareInit(bool reinit);
    void HardwareReset(bool reinit);
    void HardwareReset(KDTError error, bool reinit);

    // Only from HardwareReady; elsewhere a warning and nothing.
    void MediaInit();
    void DoMediaInit();
    KDTError MediaActive();
    void MediaCleanup(std::uint32_t options);
    void MediaCleanup(KDTError error, std::uint32_t options);
    void DoMediaCleanup(std::uint32_t options);

    void OnHardwareFailure(KDTError error);
    void OnNetworkFailure(KDTError error);
    void OnMediaError(const KDTError& error);
    void OnInvalidPresentationDevice(KDTError error);

    // The peer acknowledged media: every transmission held by the gate
    // starts now.
    void OnMediaAcknowledged();

    // Applies the call's current negotiated session with least disturbance;
    // 0 or the medialib error of the channel operation that failed.
    int OnUpdatedMediaSession();
    int DoApplyMediaSession();
    // dual_video_mode from the session being applied (state.current).
    void UpdateVideoMode(const MediaSessionState& state);
    // Makes statistics_timer when missing; `now` makes it expire at once,
    // else it is started with statistics_period unless it runs.
    void UpdateStatistics(bool now);
    // OnRemoteAddressesKnown when the channel's media path became confirmed.
    void FinalApplying(const SessionPtr& old, const SessionPtr& next,
                       FilterGraphs::MediaChannel& channel);
    static bool HasRemoteAddressChanged(const MediaSession::TransportData& a,
                                        const MediaSession::TransportData& b);
    // Same length, and payload class, type and RTCP feedback pairwise.
    static bool AreCodecSequencesEqual(const std::vector<zor::medialib::Codec>& a,
                                       const std::vector<zor::medialib::Codec>& b);
    // Whether a transmit start waits in the gate for the peer's keys.
    static bool ShouldWaitForTransmit(const MediaSession::TransportData* old,
                                      const MediaSession::TransportData* next);
    // The KDTError a failed channel start escalates with.
    static KDTError MapStartFailure(int error);
    // The transport line logged per medium; never a key.
    static std::string DescribeTransport(const MediaSession::TransportData& transport);

    // --- channel start and stop (each through the per-channel hooks) ---
    int StartReceiving(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                       const SessionPtr& session);
    int StartReceiving(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                       const SessionPtr& session);
    int StartReceiving(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                       const SessionPtr& session);
    int StartReceiving(const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                       const SessionPtr& session);
    int StartReceiving(const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                       const SessionPtr& session);
    int StopReceiving(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                      const SessionPtr& session);
    int StopReceiving(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                      const SessionPtr& session);
    int StopReceiving(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                      const SessionPtr& session);
    int StopReceiving(const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                      const SessionPtr& session);
    int StopReceiving(const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                      const SessionPtr& session);
    // Also withdraws the channel from the gate, so a later release cannot
    // start what this stop ended.
    int StopSending(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                    const SessionPtr& session);
    int StopSending(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                    const SessionPtr& session);
    int StopSending(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                    const SessionPtr& session);
    int StopSending(const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                    const SessionPtr& session);
    int StopSending(const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                    const SessionPtr& session);
    int stopSendingPresentationOverVideo(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                         const SessionPtr& session);

    // --- RTCP layer and transport ---
    // Throw std::out_of_range "stream item not found" when a session lacks
    // the medium's transport data (or, for video, its video data).
    void StartRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                        FilterGraphs::MediaChannel& channel);
    void StartRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                        FilterGraphs::AudioChannel& channel);
    void StartRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                        FilterGraphs::VideoChannel& channel);
    void StopRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                       FilterGraphs::MediaChannel& channel);
    void StopRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                       FilterGraphs::VideoChannel& channel);
    void apply_rtp_transport(const SessionPtr& old, const SessionPtr& next,
                             FilterGraphs::MediaChannel& channel);
    void apply_rtp_transport(const SessionPtr& old, const SessionPtr& next,
                             FilterGraphs::VideoChannel& channel);
    void apply_rtp_transport(const SessionPtr& old, const SessionPtr& next,
                             FilterGraphs::PresentationChannel& channel);
    static bool ApplyRemoteAddress(const MediaSession::TransportData& transport,
                                   FilterGraphs::MediaChannel& channel,
                                   const zor::net::inet_address& local);
    void set_rtp_header_extensions(
        const SessionPtr& session,
        const std::shared_ptr<FilterGraphs::MediaChannel>& channel) const;

    std::uint32_t GetRtpPayloadMaxSize() const { return m_rtpPayloadMaxSize; }
    void SetRtpPayloadMaxSize(std::uint32_t size) { m_rtpPayloadMaxSize = size; }
    const std::shared_ptr<FilterGraphs::MediaChannelHolder>& GetChannelHolder() const {
        return m_channelHolder;
    }
    const std::shared_ptr<zor::medialib::WatchdogManager>& GetWatchdogManager() const {
        return m_watchdogManager;
    }
    const std::shared_ptr<zor::medialib::bandwidth_estimator_holder>& GetBandwidthEstimatorHolder()
        const {
        return m_bandwidthEstimatorHolder;
    }
    TxChannelsHandler& GetTxChannelsHandler() const { return *m_txChannelsHandler; }
    zor::base::low_priority_queue& GetLowPriorityQueue() const { return *m_lowPriorityQueue; }
    // Set by a transmit start to a peer signalling H.264 below level 2 with
    // at most QCIF frames; cleared at every media initialisation.
    bool IsPeerLegacy() const { return m_peerLegacy; }
    const std::shared_ptr<zor::medialib::audio_level_filter>& GetAudioLevelFilter() const {
        return m_audioLevelFilter;
    }
    FECCStateSubscriber* GetFECCStateSubscriber() const { return m_feccStateSubscriber.get(); }
    zor::base::Timer* GetStatisticsTimer() const { return m_statisticsTimer.get(); }
    const zor::base::NtpTime& GetStatisticsPeriod() const { return m_statisticsPeriod; }

    // The current call's channel of that kind and index, or none.
    std::shared_ptr<FilterGraphs::MediaChannel> GetMediaChannel(zor::medialib::MediaStreamType kind,
                                                                int index) const;
    // The session last applied; none between calls.
    const std::shared_ptr<MediaSession>& GetMediaSession() const { return m_session; }
    DualVideoMode GetDualVideoMode() const { return m_dualVideoMode; }

    // The channel-independent part of de-initialising a channel.
    static void common_deinit(const std::shared_ptr<FilterGraphs::MediaChannel>& channel,
                              std::uint32_t options);

    // Raised by the base start and stop hooks; true for the receive side.
    started_signal audio_started;
    started_signal audio_stopped;
    started_signal video_started;
    started_signal video_stopped;
    started_signal presentation_started;
    started_signal presentation_stopped;
    started_signal application_started;
    started_signal application_stopped;
    started_signal text_started;
    started_signal text_stopped;
    // After each statistics collection, with the current call.
    boost::signals2::signal<void(endpoint::IEndpointCall*)> statistics_collected;

    // --- virtual operations, in slot order ---

    virtual std::shared_ptr<FilterGraphs::MediaChannelHolder> CreateCallMediaHolder(
        endpoint::IEndpointCall* call);
    virtual endpoint::IEndpointBase* GetEndpoint() const { return m_endpoint; }
    virtual endpoint::IEndpointCall* GetCurrentCall() const { return m_currentCall; }
    virtual bool IsMediaInitDeferred() const { return false; }
    virtual bool IsEnoughResourcesForDualVideo() const { return true; }

    // --- DTMF and camera control ---
    // Restarts audio transmission at once when it runs, so the encoder takes
    // the mode. Without an audio channel the mode is kept and applied when
    // the audio channel starts; a new audio channel otherwise starts
    // automatic.
    virtual void SetDTMFTransmitMode(zor::medialib::DTMFTransmissionMode mode);
    virtual zor::medialib::DTMFTransmissionMode GetDTMFTransmitMode() const;
    // Nothing without call media.
    void SendDTMFTone(zor::medialib::DTMFTone tone, bool flag) override;
    // Camera commands to the far end: true when handed to the camera-control
    // channel, false without one. A negative time-out becomes 0; presets
    // and video sources above 15 (four bits on the wire) are refused.
    virtual bool SendFECCCommandPTZF(std::uint8_t direction, std::int16_t timeout);
    virtual bool SendFECCCommandStart(std::uint8_t direction);
    virtual bool SendFECCCommandStop(std::uint8_t direction);
    // The far end's camera state; 0, false or empty without a channel.
    virtual std::uint8_t GetPresetsNum();
    virtual std::uint8_t GetDefaultVideoSourceID();
    virtual bool IsPanSupported(std::uint8_t source);
    virtual bool IsTiltSupported(std::uint8_t source);
    virtual bool IsZoomSupported(std::uint8_t source);
    virtual bool IsFocusSupported(std::uint8_t source);
    virtual bool IsMotionVideoSupported(std::uint8_t source);
    virtual bool IsNormalResolutionSISupported(std::uint8_t source);
    virtual bool IsDoubleResolutionSISupported(std::uint8_t source);
    virtual bool SendFECCCommandSelectVideoSource(std::uint8_t source, std::uint8_t quality);
    virtual bool SendFECCCommandStorePreset(std::uint8_t preset);
    virtual bool SendFECCCommandActivatePreset(std::uint8_t preset);
    virtual std::vector<std::uint8_t> GetVideoSourceIDs();
    virtual std::string VideoSourceName(std::uint8_t source);
    // Any thread (the subscriber's media thread): tells the current call on
    // the handler's thread.
    void OnUpdatedFECCState();
    // --- end DTMF and camera control ---

    virtual void OnIncomingCall() {}
    virtual void OnIncomingCallAnswered() {}
    virtual void OnIncomingCallAnsweredByHold() {}
    virtual void OnIncomingCallRefused() {}
    virtual void OnActiveCallHeld() {}
    virtual void OnActiveCallResumed() {}
    virtual void OnActiveCallHangup() {}
    virtual void OnActiveCallChangedByReInvite() {}

    // --- I-frames, bitrates, statistics ---
    // Spaces the I-frame requests to the far end: a need while a request is
    // pending joins it; one within 1.5 s of the last request sent (or of the
    // handler's construction) waits for the rest of the interval.
    class IFrameRequester : public zor::base::Timer {
    public:
        IFrameRequester(boost::asio::io_context& loop, HardwareHandler* owner);
        ~IFrameRequester() override;

        // On the handler's thread.
        void RequestIFrame();
        // The handler's construction, then the last request actually sent.
        zor::base::Clock::duration GetLastRequestTime() const { return m_lastRequestTime; }

    protected:
        void OnExpired() override;

    private:
        HardwareHandler* m_owner;
        zor::base::Clock::duration m_lastRequestTime;
    };

    // Any thread (a decoder's): asks the far end for an I-frame, at most one
    // request per 1.5 s.
    virtual void on_iframe_needed(std::uint32_t, std::uint32_t);
    // Limits frame size and macroblock rate to 3840x2160 at 30 frames/s.
    virtual std::shared_ptr<endpoint::PerformanceInfo> getPerformanceInfo();

    // The far end asked for a picture refresh: an I-frame on the main video
    // and the presentation, at most one per stream per 1.5 s (a request
    // inside the window gives one at its end). Posted.
    void send_video_iframe();
    // An I-frame on that stream now, when can_we_send_iframe holds.
    void send_video_iframe(zor::medialib::MediaStreamType type);
    // The stream transmits and neither side holds the call.
    bool can_we_send_iframe(zor::medialib::MediaStreamType type) const;
    // The local address the media stack uses (the endpoint's); empty
    // without an endpoint.
    std::string get_media_stack_local_address() const;
    // The main video's source requests; replaced at each video channel
    // initialisation.
    const std::shared_ptr<VSRVideoState>& GetVsrState() const { return m_vsrState; }
    const IFrameRequester& GetIFrameRequester() const { return *m_iframeRequester; }
    // --- end I-frames, bitrates, statistics ---

    virtual KDTError OnHardwareInit(bool reinit);
    virtual KDTError on_pre_mediainit();
    virtual KDTError on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& channel);
    virtual KDTError on_init_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& channel);
    virtual KDTError on_init_channel(
        const std::shared_ptr<FilterGraphs::PresentationChannel>& channel);
    virtual KDTError on_init_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& channel);
    virtual KDTError on_init_channel(const std::shared_ptr<FilterGraphs::TextChannel>& channel);
    virtual void on_post_mediainit();

    // Start hooks: 0 or a medialib error; `receive` true for the receive side.
    virtual int on_start_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                                 const SessionPtr& session);
    virtual int on_start_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                 const SessionPtr& session);
    virtual int on_start_presentation_over_video(
        const std::shared_ptr<FilterGraphs::VideoChannel>& channel, const SessionPtr& session);
    virtual int on_start_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                                 const SessionPtr& session);
    virtual int on_start_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                                 const SessionPtr& session);
    virtual int on_start_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                                 const SessionPtr& session);

    virtual int on_channel_started(bool receive,
                                   const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                                   const SessionPtr& session);
    virtual int on_channel_started(bool receive,
                                   const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                   const SessionPtr& session);
    virtual int on_presentation_over_video_started(
        const std::shared_ptr<FilterGraphs::VideoChannel>& channel, const SessionPtr& session);
    virtual int on_channel_started(
        bool receive, const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
        const SessionPtr& session);
    virtual int on_channel_started(bool receive,
                                   const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                                   const SessionPtr& session);
    virtual int on_channel_started(bool receive,
                                   const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                                   const SessionPtr& session);

    virtual void on_stop_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                                 const SessionPtr& session);
    virtual void on_stop_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                 const SessionPtr& session);
    virtual void on_stop_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                                 const SessionPtr& session);
    virtual void on_stop_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                                 const SessionPtr& session);
    virtual void on_stop_channel(bool receive,
                                 const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                                 const SessionPtr& session);

    virtual void on_channel_stopped(bool receive,
                                    const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                                    const SessionPtr& session);
    virtual void on_channel_stopped(bool receive,
                                    const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                    const SessionPtr& session);
    virtual void on_channel_stopped(
        bool receive, const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
        const SessionPtr& session);
    virtual void on_channel_stopped(bool receive,
                                    const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                                    const SessionPtr& session);
    virtual void on_channel_stopped(bool receive,
                                    const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                                    const SessionPtr& session);
    virtual void on_presentation_stopped_over_video(
        const std::shared_ptr<FilterGraphs::VideoChannel>& channel, const SessionPtr& session);

    // Fill the statistics (and, for video kinds, the picture sizes) while
    // the medium is active; `channel` may be empty.
    virtual void OnCollectStatistics(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                                     zor::medialib::CombinedStatistics& statistics,
                                     EndpointObject::MediaInfo& info);
    virtual void OnCollectStatistics(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                     zor::medialib::CombinedStatistics& statistics,
                                     EndpointObject::MediaInfo& info);
    virtual void OnCollectStatistics(
        const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
        zor::medialib::CombinedStatistics& statistics, EndpointObject::MediaInfo& info);

    virtual void on_deinit_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                                   std::uint32_t options);
    virtual void on_deinit_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                   std::uint32_t options);
    virtual void on_deinit_channel(
        const std::shared_ptr<FilterGraphs::PresentationChannel>& channel, std::uint32_t options);
    virtual void on_deinit_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                                   std::uint32_t options);
    virtual void on_deinit_channel(const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                                   std::uint32_t options);
    virtual KDTError on_media_cleanup(bool failure);

    // --- I-frames, bitrates, statistics (channel reports) ---
    // Media flow stopped: the call's media end with 40003, or the hardware
    // is initialised again.
    void OnCriticalReceiveWatchdogEvent() override;
    void OnReceiveWatchdogEvent(const zor::medialib::WatchdogSource*) override;
    void OnResetWatchdogEventData() override;
    // Any thread: 79 -> 40015, 13 -> 40008, else 40002, to OnMediaError.
    void OnMediaLibError(const zor::medialib::Error& error) override;
    // Re-chooses the audio codec among the payloads that fit `maximum`
    // (bit/s) when the one in use does not.
    virtual void forwardOnNewMaximumAudioTransmitBitrate(std::uint32_t maximum);
    // With X-ART feedback, the estimate becomes the minimum bitrate of every
    // entry of the source request in force.
    virtual void forwardOnVideoBitrate(std::uint32_t bitrate);
    void on_video_codec_performance_estimated(bool, bool, unsigned) override {}
    // Collects the statistics at once.
    virtual void forwardOnMediaChanged(const zor::medialib::VideoMedia& media);
    // Applies a request with a source; false keeps the previous one in force.
    // The base applies none.
    virtual bool process_video_source_request(const std::shared_ptr<const VSRVideoState>& state);
    virtual void on_call_state(endpoint::IEndpointCall*, zor::sip::KDCallState,
                               zor::sip::KDCallState) {}
    // Listener entries, any thread: each posts its forward operation.
    void OnNewMaximumAudioTransmitBitrate(std::uint32_t bitrate) override;
    void OnEstimatedVideoBitrate(std::uint32_t bitrate) override;
    // Runs at once on the handler's thread, else is posted there.
    void on_video_source_request(const zor::medialib::MSVideoSourceRequest& request) override;
    void OnMediaChanged(const zor::medialib::Media& media) override;
    // Runs when statistics_timer expires; restarts it while a call is
    // current.
    virtual void CollectStatistics();
    // The decoder's request, as the handler's I-frame request interface.
    void on_iframe_requested(std::uint32_t ssrc) override { on_iframe_needed(ssrc, 0); }
    // A new video source request state, at each main-video channel
    // initialisation.
    void ResetVsrState();
    // --- end I-frames, bitrates, statistics (channel reports) ---

protected:
    // The session to apply: the call's negotiated session as a record; none
    // when the call has none.
    virtual SessionPtr BuildMediaSession(endpoint::IEndpointCall& call,
                                         endpoint::IEndpointBase& endpoint);

    zor::log::Category& Log() const { return m_category; }
    zor::base::SettingsIO& Settings() { return m_settings; }
    void SetMediaSession(std::shared_ptr<MediaSession> session) { m_session = std::move(session); }
    void SetDualVideoMode(DualVideoMode mode) { m_dualVideoMode = mode; }
    // The handler as its channels' listener interfaces.
    zor::medialib::ErrorListener* AsErrorListener() { return this; }
    zor::medialib::iframe_request_handler* AsIFrameRequestHandler() { return this; }

private:
    friend class TxChannelsHandler;

    void CancelQueuedJobs();
    // Stops what the last applied session sends and receives on the channel.
    template <class C>
    void StopForCleanup(const std::shared_ptr<C>& channel);
    template <class C>
    int DoStartReceiving(const std::shared_ptr<C>& channel, const SessionPtr& session);
    template <class C>
    int DoStopReceiving(const std::shared_ptr<C>& channel, const SessionPtr& session);
    template <class C>
    int DoStopSending(const std::shared_ptr<C>& channel, const SessionPtr& session);
    // The failure path of a channel start during session application.
    int FailStart(int error);

    zor::log::Category& m_category;
    endpoint::IEndpointBase* m_endpoint = nullptr;
    zor::base::SettingsIO m_settings;
    std::shared_ptr<zor::medialib::bandwidth_estimator_holder> m_bandwidthEstimatorHolder;
    State m_state = State::Inactive;
    KDTError m_lastError;
    endpoint::IEndpointCall* m_currentCall = nullptr;
    std::uint32_t m_rtpPayloadMaxSize = 1400;
    std::shared_ptr<MediaSession> m_session;
    std::shared_ptr<FilterGraphs::MediaChannelHolder> m_channelHolder;
    DualVideoMode m_dualVideoMode = MainVideoOnly;
    std::unique_ptr<TxChannelsHandler> m_txChannelsHandler;
    std::unique_ptr<zor::base::Timer> m_statisticsTimer;
    bool m_peerLegacy = false;
    std::unique_ptr<zor::base::low_priority_queue> m_lowPriorityQueue;
    boost::signals2::scoped_connection m_callStateConnection;
    std::shared_ptr<zor::medialib::WatchdogManager> m_watchdogManager;
    std::unique_ptr<FECCStateSubscriber> m_feccStateSubscriber;
    zor::base::NtpTime m_statisticsPeriod;
    std::shared_ptr<zor::medialib::audio_level_filter> m_audioLevelFilter;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;

    // --- I-frames, bitrates, statistics ---
    struct IFrameWindow {
        using timer_type = zor::base::function_timer<std::function<void()>>;
        std::unique_ptr<timer_type> timer;  // the I-frame at the window's end
        std::optional<zor::base::Clock::duration> last_sent;
    };
    static std::unique_ptr<IFrameRequester> MakeIFrameRequester(HardwareHandler* owner);
    // Any thread: the job runs on the handler's thread while it lives.
    void Post(std::function<void()> job);
    void ForceIFrame(zor::medialib::MediaStreamType type);
    void SendIFrameNow(zor::medialib::MediaStreamType type);
    bool TransmitIFrame(zor::medialib::MediaStreamType type);

    std::unique_ptr<IFrameRequester> m_iframeRequester = MakeIFrameRequester(this);
    std::array<IFrameWindow, 2> m_iframeWindows;  // main video, presentation
    std::shared_ptr<VSRVideoState> m_vsrState;
    // --- end I-frames, bitrates, statistics ---

    // --- DTMF and camera control ---
    struct DTMFModeState {
        // Set while no audio channel existed; applied when one starts.
        std::optional<zor::medialib::DTMFTransmissionMode> pending;
        // The channel the mode was last set on.
        std::weak_ptr<FilterGraphs::AudioChannel> channel;
        zor::medialib::DTMFTransmissionMode mode = zor::medialib::DTMF_TRANSMIT_AUTOMATIC;
    };
    std::shared_ptr<FilterGraphs::AudioChannel> GetAudioChannel() const;
    std::shared_ptr<FilterGraphs::FECCChannel> GetFECCChannel() const;
    void ApplyPendingDTMFMode();
    bool SendFECCBlock(FECCMemBlock& block);
    bool IsDirectionSupported(std::uint8_t source, std::uint8_t mask);
    bool IsQualitySupported(std::uint8_t source, zor::medialib::FECCVideoQuality quality);

    DTMFModeState m_dtmf;
    boost::signals2::scoped_connection m_dtmfAudioStarted;
    // --- end DTMF and camera control ---
};
