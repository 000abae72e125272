#pragma once

// The desktop media session controller: the device end of every channel of a
// call (one audio graph, the main-video and presentation video graphs, one
// camera-control graph), the selected devices, audio processing settings and
// their hand-off to the platform voice processing, mute, volumes, levels, the
// camera-capture user count, the call's recorder and six signals through
// which the desktop endpoint learns of mute, volume and device changes.
//
// Abstract: DesktopSWEPHandler is the concrete class. Every operation runs on
// the engine thread except MixerControlChanged, which only posts.

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/logic/tribool_fwd.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>

#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/ISWEPHandler.h"
#include "MediaEngineLib/KDDeviceType.h"
#include "MediaEngineLib/WindowHandles.h"
#include "recording/IRecordable.h"
#include "zor/base/NtpTime.h"
#include "zor/base/Semaphore.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/medialib/AudioSettings.h"
#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/VideoDecoder.h"
#include "zor/medialib/VideoEncoder.h"
#include "zor/medialib/VideoTarget.h"
#include "zor/medialib/media_stream_item_container.h"

class DesktopAudioIOGraph;
class DesktopFECCIOGraph;
class DesktopVideoIOGraph;
class ZvDevice;
namespace recording {
class MultimediaRecorder;
}
namespace zor::medialib {
class ChannelStat;
class UiExecutor;
struct CaptureResolution;
}
namespace FilterGraphs {
class RTPGraph;
}
namespace endpoint {
class IMediaControls;
class desktop_text_service;
class DesktopTextManager;
}  // namespace endpoint

// The microphone loudness judgement of the endpoint interface; this handler
// always reports 0.
enum KDInputLoudnessState : std::int32_t {
    KDInputLoudnessState_Normal = 0,
};

class SWEPHandler : public HardwareHandler, public recording::IRecordable, public ISWEPHandler {
public:
    using long_signal = boost::signals2::signal_type<
        void(long), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;
    using void_signal = boost::signals2::signal_type<
        void(), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;
    // Orders the pending media errors by code.
    struct KDTErrorLess {
        bool operator()(KDTError a, KDTError b) const { return a.GetCode() < b.GetCode(); }
    };
    using video_graph_container = zor::medialib::media_stream_item_container<
        zor::medialib::media_stream_by_ptr<DesktopVideoIOGraph>>;

    // Who holds the main-video camera capture; the capture runs while at
    // least one user holds it. Users are a set: a user that acquires twice
    // counts once and one that releases without holding changes nothing, so
    // repeated or missing stops cannot drift the count.
    struct CaptureCounter {
        enum class UserKind : int {
            SendingVideo = 0,
            PresentationOverVideo = 1,
            Preview = 2,
        };
        // A kind and, for previews, the identity of the preview (its view).
        using User = std::pair<UserKind, std::uintptr_t>;

        static User SendingVideo() { return {UserKind::SendingVideo, 0}; }
        static User PresentationOverVideo() { return {UserKind::PresentationOverVideo, 0}; }
        static User Preview(const void* view) {
            return {UserKind::Preview, reinterpret_cast<std::uintptr_t>(view)};
        }

        // Logs through "endpoint.capturecount".
        CaptureCounter();
        CaptureCounter(const CaptureCounter&) = delete;
        CaptureCounter& operator=(const CaptureCounter&) = delete;

        // Adds the user; true when it did not hold the capture already. A
        // change logs "increment: refcount is N" at debug level.
        bool Acquire(const User& user);
        // Removes the user; true when it held the capture. A change logs
        // "decrement: refcount is N".
        bool Release(const User& user);
        bool Holds(const User& user) const;

        zor::log::Category& category;
        std::atomic<std::int32_t> count{0};

    private:
        mutable std::mutex lock;
        std::set<User> users;
    };

    // The preview windows the application manages (kept in insertion order).
    // Raises WindowHandleAddedEvent and WindowHandleRemovedEvent when the
    // handler accepted an added or removed window.
    class SWEPPreview : public WindowHandles {
    public:
        explicit SWEPPreview(SWEPHandler* handler);
        SWEPPreview(const SWEPPreview&) = delete;
        SWEPPreview& operator=(const SWEPPreview&) = delete;
        ~SWEPPreview() override;

        bool Add(const VideoTarget& window) override;
        bool Remove(const VideoTarget& window) override;
        bool RemoveAll() override;
        void GetAll(std::vector<VideoTarget>& windows) const override;
        std::size_t Count() const override;
        VideoTarget At(std::size_t index) const override;

        // Cleared by the handler's destructor.
        void ResetHandler() { handler = nullptr; }
        SWEPHandler* Handler() const { return handler; }

    private:
        friend class SWEPHandler;
        SWEPHandler* handler;
        std::vector<VideoTarget> windows;
        mutable zor::base::BinarySemaphore lock{false};
    };

    // The local H.264 limits the video streams announce, from the handler's
    // cached codec capabilities.
    class performance_info_t : public endpoint::PerformanceInfo {
    public:
        explicit performance_info_t(SWEPHandler* handler) : handler(handler) {}
        endpoint::PerformanceLimits GetEncoderLimits(bool presentation) const override;
        endpoint::PerformanceLimits GetDecoderLimits() const override;

        SWEPHandler* handler;
    };

    ~SWEPHandler() override;

    // --- simple queries ---
    std::int32_t get_capture_count() const { return capture_counter->count.load(); }
    // The endpoint's media controls; none without an endpoint or controls.
    std::shared_ptr<endpoint::IMediaControls> GetMediaControls() const;
    const zor::medialib::AudioSettings& GetAudioSettings() const { return audio_settings; }
    bool GetAudioInputMute() const;
    bool SetEnableAudioInputLevel(bool enable);
    bool GetEnableAudioInputLevel() const;
    // -100 without an audio graph.
    long GetAudioInputLevel() const;
    void GetAverageSpeechLevel(long& level) const { level = -100; }
    void GetAverageBackgroundLevel(long& level) const { level = -100; }
    void GetLoudnessState(KDInputLoudnessState& state) const {
        state = KDInputLoudnessState_Normal;
    }
    std::shared_ptr<ZvDevice> get_media_device(KDDeviceType type) const;
    // Empty when the ringing device is a simulated one.
    std::shared_ptr<ZvDevice> get_ringing_device() const;

    // --- devices and audio settings ---
    void UpdateAECState();
    void UpdateMicGainControlState();
    // Echo cancellation and gain control go to the platform voice processing;
    // the audio graph's own processing always gets every option off.
    void SetAudioSettings(const zor::medialib::AudioSettings& settings);
    void SetVideoCropTo16X9(bool crop);
    void SetAvailableFECCDevices();
    bool set_media_device(KDDeviceType type, const std::shared_ptr<ZvDevice>& device);
    bool set_ringing_device(const std::shared_ptr<ZvDevice>& device);
    // Honours the microphone gain control: while it is on the level is only
    // re-announced.
    bool set_audio_input_volume(long volume);
    // Any thread: posts on_mixer_control_changed to the low-priority queue.
    void MixerControlChanged(unsigned long control_id);
    void on_mixer_control_changed(unsigned long control_id);

    // --- HardwareHandler hooks ---
    endpoint::IEndpointBase* GetEndpoint() const override;
    KDTError OnHardwareInit(bool reinit) override;
    void on_call_state(endpoint::IEndpointCall* call, zor::sip::KDCallState old_state,
                       zor::sip::KDCallState new_state) override;

    // --- added virtual operations, in slot order ---
    void SetAudioInputMute(bool mute) override;
    virtual bool SetAudioOutputVolume(long volume);
    virtual bool GetAudioOutputVolume(long& volume) const;
    virtual bool SetAudioOutputMute(bool mute) = 0;
    virtual bool GetAudioOutputMute(bool& mute) const = 0;
    virtual bool GetAudioInputVolume(long& volume) const;
    virtual bool SetRingingVolume(long volume);
    virtual bool GetRingingVolume(long& volume) const;
    virtual bool OptimizeDataSharing();
    virtual void OptimizeDataSharing(bool optimize);
    virtual void set_layout_orientation(int rotation);
    virtual bool ReleaseDevices();
    virtual bool PlaybackAudioFile(const std::string& path);
    virtual void SetRingtoneFile(const std::string& path);
    virtual const std::string& GetRingtoneFile() const;
    virtual bool StartRinging();
    virtual bool StopRinging();
    virtual bool is_monochromatic_frozen_frames_enabled() const;
    virtual bool set_monochromatic_frozen_frames_enabled(bool enabled);
    virtual bool is_personify_allowed() const;
    virtual void set_personify_allowed(bool allowed);
    virtual bool is_personify_supported() const;
    virtual bool is_personify_enabled() const;
    virtual bool disable_personify();
    virtual bool enable_personify_blur(std::uint8_t strength);
    virtual bool enable_personify_background(const std::wstring& image_path);
    virtual bool set_personify_frameworks_path(const std::string& path);
    virtual bool is_video_hardware_acceleration_enabled() const;
    virtual void set_video_hardware_acceleration_enabled(bool enabled);
    virtual void synchronize_video_hardware_acceleration_state();
    virtual void set_camera_mirror(bool mirror);
    virtual bool is_camera_mirror() const;
    virtual bool IsCurrentDeviceAECCapable();
    virtual bool IsCurrentDeviceNSCapable();
    virtual void SetAudioInputVolume();
    virtual bool SetAudioInputVolume(long volume);
    virtual bool HasAcceleratedH264Support() const;
    virtual void GetVideoCaptureResolutions(zor::medialib::AvailableCaptureResolutions& modes);
    virtual void set_capture_resolution(const std::shared_ptr<DesktopVideoIOGraph>& graph,
                                        const zor::medialib::CaptureResolution& resolution);
    virtual void OnOptimizeDataSharing(bool optimize);
    virtual void OnVideoCaptureStartFailed() = 0;
    virtual void OnVideoCaptureFailed() = 0;
    virtual zor::medialib::Error SetVideoCapDevice(std::shared_ptr<ZvDevice> device);
    virtual zor::medialib::Error SetAudioCapDevice(std::shared_ptr<ZvDevice> device);
    virtual zor::medialib::Error SetAudioRenderer(std::shared_ptr<ZvDevice> device);
    virtual zor::medialib::Error SetRingingDevice(std::shared_ptr<ZvDevice> device);
    virtual std::unique_ptr<recording::MultimediaRecorder> create_recorder() const;
    // recording::IRecordable (the recording manager records through these).
    bool can_record() const override;
    bool start(const std::string& file_path) override;
    void pause() override;
    void resume() override;
    void stop() override;

    // --- resolution policy ---
    // Logs the estimate only.
    void on_video_codec_performance_estimated(bool encoder, bool screen,
                                              unsigned performance) override;
    // 16:9 cropping is in force: the user's wish, and no legacy peer.
    bool check_crop_video_16x9(const zor::medialib::Codec& codec) const;
    // Indeterminate for a portrait (or square) size, else whether cropping is
    // in force.
    boost::logic::tribool check_crop_video_16x9(
        const zor::mediadescription::VideoResolution& size) const;
    boost::logic::tribool check_crop_video_16x9(
        const zor::medialib::Codec& codec,
        const zor::mediadescription::VideoResolution& size) const;
    // Applies the decision to the main-video channel and the camera graph.
    // Throws std::out_of_range "stream item not found" without the session's
    // main-video data, or without the camera graph where it is needed.
    void ChooseCaptureResolution(const MediaSession& session, DualVideoMode mode);
    void ChooseCaptureResolution(const SessionPtr& session, DualVideoMode mode);
    // The decision over camera modes sorted largest first.
    struct MaximumTransmitResolution max_tx_resolution(
        const zor::medialib::Codec& codec, const zor::medialib::AvailableCaptureResolutions& modes,
        double cpu_share, const std::shared_ptr<const VSRVideoState>& request);
    // Gathers and prunes the camera modes, then decides.
    struct MaximumTransmitResolution GetMaximumTransmitResolution(
        const MediaSession& session, DualVideoMode mode,
        const std::shared_ptr<const VSRVideoState>& request);
    double GetVideoCPUPercentage() const;
    double GetPresentationCPUPercentage() const;
    // The base's forwarding, then a new decision on the request in force.
    void forwardOnVideoBitrate(std::uint32_t bitrate) override;
    bool process_video_source_request(const std::shared_ptr<const VSRVideoState>& request) override;

protected:
    bool crop_16x9_in_force() const;
    // Physical cores; one when they cannot be counted.
    virtual unsigned cpu_core_count() const;

public:
    // --- presentation capacity and codec capabilities ---
    bool IsEnoughResourcesForDualVideo() const override;
    // Measures each capability record again when it is not valid or was
    // measured with another acceleration setting.
    std::shared_ptr<endpoint::PerformanceInfo> getPerformanceInfo() override;
    // Frame period (90 kHz ticks) of the presentation capture.
    void SetPresentationTicksPerFrame(const MediaSession& session, DualVideoMode mode);
    void SetPresentationTicksPerFrame(const SessionPtr& session, DualVideoMode mode);
    // Largest presentation picture of the encoder.
    void SetMaximumPresentationPictureMBs(const MediaSession& session, DualVideoMode mode);
    void SetMaximumPresentationPictureMBs(const SessionPtr& session, DualVideoMode mode);
    std::uint32_t get_maximum_picture_macroblocks(
        const std::shared_ptr<zor::medialib::CodecOption>& option, std::uint32_t bitrate,
        DualVideoMode mode) const;

protected:
    // The stream a presentation is sized on: the main video in mode 2, else
    // the presentation when its codec is known.
    static zor::medialib::MediaStreamType presentation_stream_kind(const MediaSession& session,
                                                                   DualVideoMode mode);
    // The codec measurements (virtual for tests); false on failure.
    virtual bool query_encoder_capabilities(bool accelerated,
                                            zor::medialib::VideoEncoder::quality_preset_t preset,
                                            zor::medialib::VideoEncoder::capabilities_t& caps);
    virtual bool query_decoder_capabilities(bool accelerated,
                                            zor::medialib::VideoDecoder::capabilities_t& caps);
    void refresh_encoder_caps(const std::string& key, bool& valid, bool& accelerated,
                              zor::medialib::VideoEncoder::quality_preset_t preset,
                              zor::medialib::VideoEncoder::capabilities_t& caps,
                              const char* failure);

public:
    // --- video mute, previews and targets ---
    void set_video_target(const VideoTarget& target) override;
    // The application's UI executor, on which the views of the video graphs
    // made from now on are drawn; empty: on the thread that renders.
    void SetUiExecutor(std::shared_ptr<zor::medialib::UiExecutor> executor);
    void set_presentation_video_target(const VideoTarget& target) override;
    // Mutes the outgoing main video; accelerated H.264 encoding that the mute
    // switched off comes back at un-mute. Throws std::out_of_range "stream
    // item not found" without the camera graph, before muting anything.
    void SetVideoMute(bool mute);
    // The video channel's codec graph mute; false without a video channel.
    bool GetVideoMute() const;
    void SetStartCallsWithVideoMuteOn(bool on) { start_calls_with_video_mute = on; }
    bool GetStartCallsWithVideoMuteOn() const { return start_calls_with_video_mute; }
    // Restarts an accelerated H.264 capture at a newly chosen resolution.
    void ReconfigureAcceleratedH264Camera();
    void SetCenterRemoteVideo(bool center);
    bool GetCenterRemoteVideo() const;
    // The preview window collection handed to the application.
    std::shared_ptr<SWEPPreview> GetPreviewControls() const { return preview; }
    // A local preview of the camera, held as one camera user per view.
    zor::medialib::Error OnAddVideoPreview(const VideoTarget& target);
    zor::medialib::Error OnRemoveVideoPreview(const VideoTarget& target);
    // The content-sharing source: the main graph's alternate source while
    // the presentation travels over the main video, else the presentation
    // graph's source. 0 or the graph's error.
    zor::medialib::Error SetPresentationCapDevice(const std::shared_ptr<ZvDevice>& device);
    // 640x480 (640x360 cropping) at 30, or the camera's largest usable mode.
    zor::medialib::CaptureResolution PreviewCaptureResolution();

    // --- acceleration, mirror, freezer, background ---

    // --- channel hooks, cleanup and recording ---
    KDTError on_pre_mediainit() override;
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& channel) override;
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& channel) override;
    KDTError on_init_channel(
        const std::shared_ptr<FilterGraphs::PresentationChannel>& channel) override;
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& channel) override;
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::TextChannel>& channel) override;
    int on_start_channel(bool receive, const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                         const SessionPtr& session) override;
    int on_start_channel(bool receive, const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                         const SessionPtr& session) override;
    int on_start_presentation_over_video(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                         const SessionPtr& session) override;
    int on_start_channel(bool receive,
                         const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                         const SessionPtr& session) override;
    int on_start_channel(bool receive, const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                         const SessionPtr& session) override;
    int on_channel_started(bool receive, const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                           const SessionPtr& session) override;
    int on_presentation_over_video_started(
        const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
        const SessionPtr& session) override;
    int on_channel_started(bool receive,
                           const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                           const SessionPtr& session) override;
    int on_channel_started(bool receive, const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                           const SessionPtr& session) override;
    void on_channel_stopped(bool receive,
                            const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                            const SessionPtr& session) override;
    void on_channel_stopped(bool receive,
                            const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                            const SessionPtr& session) override;
    void on_channel_stopped(bool receive, const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                            const SessionPtr& session) override;
    void on_presentation_stopped_over_video(
        const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
        const SessionPtr& session) override;
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                           std::uint32_t options) override;
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                           std::uint32_t options) override;
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                           std::uint32_t options) override;
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                           std::uint32_t options) override;
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                           std::uint32_t options) override;
    KDTError on_media_cleanup(bool failure) override;
    // The call is established with a text service: point-to-point text unless
    // the peer is a conference focus.
    void OnTextPeerKnown(endpoint::IEndpointCall& call);
    // Camera users of the main-video graph: the first user starts its
    // capture, the last one to leave stops it; true when the users changed.
    bool acquire_capture(const CaptureCounter::User& user);
    bool release_capture(const CaptureCounter::User& user);
    // The camera and presentation graphs; std::out_of_range "stream item not
    // found" when missing.
    DesktopVideoIOGraph& require_main_video_graph() const;
    DesktopVideoIOGraph& require_presentation_graph() const;
    // The codec graphs report their performance estimates through this (the
    // handler's own listener side is a private base).
    class CodecPerformanceForwarder : public zor::medialib::VideoCodecPerformanceListener {
    public:
        explicit CodecPerformanceForwarder(SWEPHandler& owner) : m_owner(owner) {}
        void on_video_codec_performance_estimated(bool encoder, bool screen,
                                                  unsigned macroblocks_per_second) override {
            m_owner.on_video_codec_performance_estimated(encoder, screen, macroblocks_per_second);
        }

    private:
        SWEPHandler& m_owner;
    };
    CodecPerformanceForwarder codec_performance_forwarder{*this};
    void register_codec_performance(FilterGraphs::VideoChannel& channel, bool encoder, bool on);
    // The decoder's capacity announced to the far end (X-ART).
    void announce_decoder_capacity(FilterGraphs::VideoChannel& channel);
    // The X-ART source description of the sender's initial picture.
    void describe_xart_source(const MediaSession::VideoData& data);
    // The graphs that follow calls; the camera graph stays.
    void drop_call_graphs();
    // The overloads this class leaves to the base stay callable by name.
    using HardwareHandler::on_channel_started;
    using HardwareHandler::on_channel_stopped;
    using HardwareHandler::on_start_channel;

    // --- reception statistics, media errors, watchdog ---
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                             zor::medialib::CombinedStatistics& statistics,
                             EndpointObject::MediaInfo& info) override;
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                             zor::medialib::CombinedStatistics& statistics,
                             EndpointObject::MediaInfo& info) override;
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                             zor::medialib::CombinedStatistics& statistics,
                             EndpointObject::MediaInfo& info) override;
    void OnReceiveWatchdogEvent(const zor::medialib::WatchdogSource* source) override;
    void OnResetWatchdogEventData() override;
    // Any thread: delivers each engine error once while it is pending.
    void OnMediaLibError(const zor::medialib::Error& error) override;
    // The names the endpoint's media controls use for the ringtone path.
    void SetRingtoneFilePath(const std::string& path) { SetRingtoneFile(path); }
    const std::string& GetRingtoneFilePath() const { return GetRingtoneFile(); }
    // On the engine thread, posted by OnMediaLibError.
    void forwardOnMediaError(KDTError error);
    // Engine errors of a microphone or speaker that cannot be used.
    static constexpr std::int32_t kAudioCaptureDeviceError = 40009;
    static constexpr std::int32_t kAudioRenderDeviceError = 40010;
    static KDTError MapMediaLibError(zor::medialib::Error error);
    // lost / (lost + received) above this share is high loss.
    static constexpr double kHighLossShare = 0.15;
    // Never high without received packets.
    static bool IsHighPacketLoss(std::uint64_t lost, std::uint64_t received);
    // The receive statistics' period closed by this collection; false for none.
    static bool IsHighPacketLoss(const zor::medialib::ChannelStat* receive);

protected:
    // Posts to the low-priority queue; dropped once the handler is gone.
    void PostGuarded(std::function<void()> job);
    // A watchdog block of that flag seen within the last ten seconds.
    bool IsBlocked(const zor::base::NtpTime& since, std::int32_t flowing) const;
    std::uint32_t ReceiveConstraint(const FilterGraphs::RTPGraph& rtp,
                                    const endpoint::Session& session) const;
    zor::base::SafetyFlag posted_safety;

public:

    // The six signals (no internal lock; raised on the engine thread). The
    // capture mute signal, audio_input_mute_changed, comes from ISWEPHandler.
    bool_signal audio_output_mute_changed;
    long_signal audio_input_volume_changed;
    long_signal audio_output_volume_changed;
    long_signal ringing_volume_changed;
    void_signal device_selection_changed;

protected:
    // Only derived classes construct; name and settings go to HardwareHandler.
    SWEPHandler(const std::string& name, const zor::base::SettingsIO& settings);

    // The main-video (camera) graph, or none.
    std::shared_ptr<DesktopVideoIOGraph> main_video_graph() const;
    // The endpoint runs in the engine's fallback mode.
    bool IsFallbackEngineMode() const;

    // Members, in declared order.
    std::shared_ptr<DesktopAudioIOGraph> audio_graph;
    // Keeps the sound-server connection between calls while the engine runs.
    std::shared_ptr<void> audio_connection_hold;
    video_graph_container video_graphs;
    std::shared_ptr<DesktopFECCIOGraph> fecc_graph;
    std::shared_ptr<ZvDevice> presentation_capture_device;
    zor::medialib::AudioSettings audio_settings;
    bool audio_input_muted = false;
    // Applied to the renderer at each audio start; SetAudioOutputMute records
    // the user's speaker mute here.
    bool audio_output_muted = false;
    std::int32_t center_remote_video = 1;
    bool crop_video_16x9 = false;
    std::int32_t video_renderer = 2;
    bool start_calls_with_video_mute = false;
    bool accelerated_h264_before_mute = false;
    bool optimize_data_sharing = true;
    boost::signals2::connection rendering_resolution_connection;
    std::shared_ptr<SWEPPreview> preview;
    std::unique_ptr<CaptureCounter> capture_counter;
    std::uint32_t transmit_resolution_constraint = 0;
    zor::base::NtpTime video_blocked_time;
    std::int32_t video_flowing = 1;
    zor::base::NtpTime audio_blocked_time;
    std::int32_t audio_flowing = 1;
    std::set<KDTError, KDTErrorLess> pending_media_errors;
    zor::base::MutexSemaphore pending_media_errors_lock;
    std::int32_t layout_orientation = INT_MAX;
    // Codec capability caches: valid, and the hardware-acceleration setting
    // the record was read with.
    bool main_encoder_caps_valid = false;
    bool main_encoder_caps_accelerated = false;
    bool presentation_encoder_caps_valid = false;
    bool presentation_encoder_caps_accelerated = false;
    bool decoder_caps_valid = false;
    bool decoder_caps_accelerated = false;
    zor::medialib::VideoEncoder::capabilities_t main_encoder_caps{};
    zor::medialib::VideoEncoder::capabilities_t presentation_encoder_caps{};
    zor::medialib::VideoDecoder::capabilities_t decoder_caps{};
    std::shared_ptr<performance_info_t> performance_info;
    std::map<KDDeviceType, std::shared_ptr<ZvDevice>> devices;
    std::shared_ptr<ZvDevice> ringing_device;
    std::unique_ptr<recording::MultimediaRecorder> recorder;
    std::shared_ptr<endpoint::desktop_text_service> text_service;
    std::shared_ptr<endpoint::DesktopTextManager> text_manager;

    // The crop wish as the camera graph takes it, from the largest capture
    // resolution and the peer's legacy flag.
    boost::logic::tribool CropValue(const zor::medialib::AvailableCaptureResolutions& modes) const;
    // Hands echo cancellation and gain control to the platform's voice
    // processing (the process-wide audio unit).
    virtual void set_voice_processing(bool aec, bool agc);
    // Gives the audio graph's own processing every option off (echo
    // cancellation and gain control run in the platform's voice processing);
    // for each new audio graph and each settings change.
    void ApplyGraphAudioSettings();

private:
    // A changed crop wish during a call that sends main video: a new maximum
    // transmit resolution for the video channel.
    void OnCropChanged(const zor::medialib::AvailableCaptureResolutions& modes);

    zor::base::SequenceGuard sequence;
    std::shared_ptr<zor::medialib::UiExecutor> ui_executor;
    // Made on the engine thread, copied by MixerControlChanged on any thread.
    zor::base::SafetyFlag safety;
    zor::base::SafetyFlag::Token safety_token;
};
