#pragma once

// The endpoint's media controller: the state machine through which a call
// gets its media, the call's channels and the virtual hooks the desktop
// handlers override. Bound to the engine's default dispatcher, the thread
// that constructs it.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "MediaEngineLib/HardwareHandlerTypes.h"
#include "MediaEngineLib/IHardwareHandler.h"
#include "zor/base/KDTError.h"
#include "zor/base/NamedObject.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AudioBitrateEventListener.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/VideoBitrateChangeListener.h"
#include "zor/medialib/VideoCodecPerformanceReporter.h"
#include "zor/medialib/WatchdogManager.h"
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
class low_priority_queue;
}
namespace zor::log {
class Category;
}
namespace zor::medialib {
class bandwidth_estimator_holder;
}
namespace zor::sip {
enum KDCallState : std::int32_t;
}
namespace endpoint {
class IEndpointBase;
class IEndpointCall;
}  // namespace endpoint

class HardwareHandler : public zor::base::NamedObject,
                        public virtual IHardwareHandler,
                        public HardwareHandlerTypes,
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

    // The current call's channel of that kind and index, or none.
    std::shared_ptr<FilterGraphs::MediaChannel> GetMediaChannel(zor::medialib::MediaStreamType kind,
                                                                int index) const;
    // The session last applied; none between calls.
    const std::shared_ptr<MediaSession>& GetMediaSession() const { return m_session; }
    DualVideoMode GetDualVideoMode() const { return m_dualVideoMode; }

    // The channel-independent part of de-initialising a channel.
    static void common_deinit(const std::shared_ptr<FilterGraphs::MediaChannel>& channel,
                              std::uint32_t options);

    // --- virtual operations, in slot order ---

    virtual std::shared_ptr<FilterGraphs::MediaChannelHolder> CreateCallMediaHolder(
        endpoint::IEndpointCall* call);
    virtual endpoint::IEndpointBase* GetEndpoint() const { return m_endpoint; }
    virtual endpoint::IEndpointCall* GetCurrentCall() const { return m_currentCall; }
    virtual bool IsMediaInitDeferred() const { return false; }
    virtual bool IsEnoughResourcesForDualVideo() const { return true; }
    // Nothing without call media.
    void SendDTMFTone(zor::medialib::DTMFTone tone, bool flag) override;

    virtual void OnIncomingCall() {}
    virtual void OnIncomingCallAnswered() {}
    virtual void OnIncomingCallAnsweredByHold() {}
    virtual void OnIncomingCallRefused() {}
    virtual void OnActiveCallHeld() {}
    virtual void OnActiveCallResumed() {}
    virtual void OnActiveCallHangup() {}
    virtual void OnActiveCallChangedByReInvite() {}

    virtual KDTError OnHardwareInit(bool reinit);
    virtual KDTError on_pre_mediainit();
    virtual KDTError on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& channel);
    virtual KDTError on_init_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& channel);
    virtual KDTError on_init_channel(
        const std::shared_ptr<FilterGraphs::PresentationChannel>& channel);
    virtual KDTError on_init_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& channel);
    virtual KDTError on_init_channel(const std::shared_ptr<FilterGraphs::TextChannel>& channel);
    virtual void on_post_mediainit();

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

    // Channel reports; what each does with them comes with the media control
    // of a running call.
    void OnCriticalReceiveWatchdogEvent() override {}
    void OnReceiveWatchdogEvent(const zor::medialib::WatchdogSource*) override {}
    void OnResetWatchdogEventData() override {}
    void OnMediaLibError(const zor::medialib::Error&) override {}
    void on_video_codec_performance_estimated(bool, bool, unsigned) override {}
    virtual void on_call_state(endpoint::IEndpointCall*, zor::sip::KDCallState,
                               zor::sip::KDCallState) {}
    void OnNewMaximumAudioTransmitBitrate(std::uint32_t) override {}
    void OnEstimatedVideoBitrate(std::uint32_t) override {}
    void on_video_source_request(const zor::medialib::MSVideoSourceRequest&) override {}
    void OnMediaChanged(const zor::medialib::Media&) override {}

protected:
    // Applies the current session; 0 on success. Until session application
    // exists there is nothing to apply.
    virtual KDTError DoApplyMediaSession() { return KDTError::OK; }

    zor::log::Category& Log() const { return m_category; }
    zor::base::SettingsIO& Settings() { return m_settings; }
    void SetMediaSession(std::shared_ptr<MediaSession> session) { m_session = std::move(session); }
    void SetDualVideoMode(DualVideoMode mode) { m_dualVideoMode = mode; }

private:
    void CancelQueuedJobs();
    // Stops what the last applied session sends and receives on the channel.
    void StopForCleanup(const std::shared_ptr<FilterGraphs::MediaChannel>& channel,
                        zor::medialib::MediaStreamType kind);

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
    std::unique_ptr<zor::base::low_priority_queue> m_lowPriorityQueue;
    boost::signals2::scoped_connection m_callStateConnection;
    std::shared_ptr<zor::medialib::WatchdogManager> m_watchdogManager;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};
