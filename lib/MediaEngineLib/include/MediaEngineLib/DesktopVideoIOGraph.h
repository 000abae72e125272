#pragma once

#include "FilterGraphs/VideoIOGraph.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/LetterBoxMode.h"
#include "zor/medialib/VideoRenderer.h"
#include "zor/medialib/VideoTarget.h"

#include <boost/logic/tribool.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <string>

class ZvDevice;
class ZvMediaDevice;
class FrameShutterFilter;
// The capture sources a desktop video graph switches between.
enum class CaptureSource : int;

namespace recording {
class MultimediaRecorder;
}
namespace zor::platform {
class V4l2Ops;
}
namespace zor::medialib {
class audio_level_filter;
class CameraLookup;
class DualStreamCaptureBase;
class DualStreamCameraLookup;
class IPin;
class PutBufferPinSplitter;
class StartStopControlInterface;
class UiExecutor;
class VideoPatternGenerator;
struct CaptureResolution;
struct VideoPlaybackInfo;
struct VideoSourceInfo;
}  // namespace zor::medialib

// The renderer kinds a caller may prefer; the graph has one kind and ignores
// the wish.
enum class VidRendererEnum : std::int32_t { Default = 0, OpenGL = 1 };

// The device end of a call's video channel on the desktop: the main video
// graph or a presentation graph. It holds every capture source it switches
// between (camera, dual-stream camera, monitor, window, area, file, test
// pattern), feeds the chosen one to the encoder (or the camera's own H.264 to
// the pre-encoded input), keeps the local previews and renders the incoming
// video. Called on one engine thread; frames flow on the sources' threads.
class DesktopVideoIOGraph : public FilterGraphs::VideoIOGraph {
public:
    // What the graph needs of the platform; empty members take the defaults
    // (the system's V4L2 calls, no camera lookup, views drawn on the thread
    // that renders).
    struct Platform {
        std::shared_ptr<const zor::medialib::CameraLookup> cameras;
        std::shared_ptr<zor::medialib::DualStreamCameraLookup> dualStreamCameras;
        // The camera side of the dual-stream capture; empty: V4L2 through
        // dualStreamCameras.
        std::shared_ptr<zor::medialib::DualStreamCaptureBase> dualStreamControl;
        std::shared_ptr<zor::platform::V4l2Ops> v4l2;
        std::shared_ptr<zor::medialib::UiExecutor> ui;
    };

    DesktopVideoIOGraph(zor::medialib::MediaStreamType type, int index,
                        std::shared_ptr<zor::medialib::audio_level_filter> level,
                        Platform platform = {});
    ~DesktopVideoIOGraph() override;

    // --- IOGraph ---
    void UseSettingsIO(zor::base::SettingsIO* io) override;
    void SetErrorListener(zor::medialib::ErrorListener* listener) override;
    void ConnectWith(FilterGraphs::RTPGraph& graph) override;
    void DisconnectFrom(FilterGraphs::RTPGraph& graph) override;
    void ConfigureReceiving(FilterGraphs::RTPGraph& graph) override;
    void UnconfigureReceiving(FilterGraphs::RTPGraph& graph) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;

    // --- VideoIOGraph ---
    void ConnectWith(FilterGraphs::VideoCodecGraph& graph) override;
    void DisconnectFrom(FilterGraphs::VideoCodecGraph& graph) override;
    void ConfigureReceiving(FilterGraphs::VideoCodecGraph& graph) override;
    void SetBitRate(std::uint32_t bps) override;
    void SetEncoderCodec(const zor::medialib::Codec& codec) override;
    void SetMaximumPayloadSize(std::uint32_t size) override;
    void set_maximum_transmit_resolution(
        const zor::mediadescription::VideoResolution& resolution) override;
    void SetMaximumFrameRate(std::uint32_t fps) override;
    void transmit_iframe(std::uint32_t ssrc) override;
    void get_statistics(zor::medialib::CombinedStatistics& statistics) override;
    void set_fec_type(zor::medialib::FecType type) override;
    void set_fec_ptype(std::uint8_t ptype) const override;
    void set_fec_level(std::uint32_t level) override;
    void OptimizeDataSharing(bool enabled) override;

    // --- capture sources ---
    zor::medialib::Error SetVideoCapDevice(const std::shared_ptr<ZvDevice>& device);
    void StartCapture();
    void StopCapture();
    void disconnect_from_encoder();
    bool IsAcceleratedH264EncodingSupported() const;
    void enableH264Mute(bool on);
    void SetCropTo16X9(boost::tribool crop);
    void SetCaptureResolution(const zor::medialib::CaptureResolution& resolution);
    void SetRotation(int rotation);
    void SetPresentationTicksPerFrame(unsigned ticks);
    void enable_sending_unchanged_datasharing_frames(bool enable, unsigned interval);
    void GetSourceInfo(zor::medialib::VideoSourceInfo& info);
    void set_camera_mirror(bool on);
    bool is_camera_mirror() const;

    // --- alternate capture and camera modes ---
    zor::medialib::Error SetAltVideoCapDevice(const std::shared_ptr<ZvDevice>& device);
    void StartAltCapture();
    void StopAltCapture();
    zor::medialib::Error ResetAltVideoCapDevice();
    void EnableAcceleratedH264Encoding(bool on);
    void ToggleAcceleratedH264Encoding(bool on);
    void ReleaseCaptureSource();
    void AcquireReleasedCaptureSource();

    // --- previews, rendering, recorder taps, background effect ---
    zor::medialib::Error AddPreview(const VideoTarget& target);
    zor::medialib::Error RemovePreview(const VideoTarget& target);
    std::size_t previewsCount() const;
    void set_video_target(const VideoTarget& target, zor::medialib::LetterBoxMode mode);
    void reset_video_target();
    boost::signals2::connection connect(
        const VideoTarget& target, const zor::medialib::window_size_changed_sig::slot_type& slot);
    void GetPlaybackInfo(zor::medialib::VideoPlaybackInfo& info);
    void SetPreferredVideoRenderer(VidRendererEnum renderer);
    zor::medialib::Error connect_with(recording::MultimediaRecorder& recorder, bool incoming);
    void disconnect_from(recording::MultimediaRecorder& recorder, bool incoming);
    bool is_personify_allowed() const;
    void set_personify_allowed(bool allowed);
    bool is_personify_supported();
    bool is_personify_enabled() const;
    bool disable_personify();
    bool enable_personify_blur(std::uint8_t strength);
    bool enable_personify_background(const std::wstring& path);
    bool set_personify_frameworks_path(const std::string& path);

    // --- state, for the owner and tests ---
    bool IsCaptureStarted() const { return m_captureStarted; }
    bool IsAltCaptureStarted() const { return m_altStarted; }
    bool IsTransmitting() const { return m_transmitting; }
    bool IsReceiving() const { return m_receiving; }
    bool IsCameraReleased() const { return m_released; }
    // The wish of the last EnableAcceleratedH264Encoding.
    bool IsAcceleratedH264EncodingEnabled() const { return m_accelerated; }
    const std::shared_ptr<ZvMediaDevice>& GetCaptureDevice() const { return m_captureDevice; }
    const std::shared_ptr<ZvMediaDevice>& GetAltCaptureDevice() const { return m_altDevice; }
    // The filter whose control is current: "CameraCapture",
    // "DualStreamH264MJPGCapture", "VideoPatternGenerator", "FileSourceFilter",
    // "X11MonitorCaptureFilter", ...; empty without one.
    std::string CaptureControlName() const;
    std::string AltCaptureControlName() const;
    // Where the video to be encoded and the camera preview fan out; a test
    // adds an output to watch them.
    zor::medialib::PutBufferPinSplitter& OutgoingSplitter();
    zor::medialib::PutBufferPinSplitter& IncomingSplitter();
    zor::medialib::PutBufferPinSplitter& PreviewSplitter();
    FrameShutterFilter& CaptureFrameShutter();
    // The camera's own H.264 as the codec graph's pre-encoded input takes it
    // (the packetiser's output, ahead of any FEC encoder).
    zor::medialib::IPin* PreencodedOutput();
    // The generator behind the simulated camera (black pictures unless a
    // test picks another pattern).
    zor::medialib::VideoPatternGenerator& PatternGenerator();

private:
    struct Private;
    struct Preview;

    const char* Name() const;
    bool IsPresentation() const;
    // 0 for a monitor, window or area that can be captured (logged: 35 for
    // one that cannot, 25 for other types).
    zor::medialib::Error CheckScreenSource(ZvMediaDevice& device) const;
    // Points the matching screen capture filter at a checked source.
    CaptureSource SelectScreenSource(ZvMediaDevice& device);

    std::unique_ptr<Private> _priv;
    std::shared_ptr<ZvMediaDevice> m_captureDevice;
    std::shared_ptr<ZvMediaDevice> m_altDevice;
    bool m_receiving = false;
    bool m_transmitting = false;
    bool m_captureStarted = false;
    bool m_altStarted = false;
    bool m_accelerated = false;
    bool m_released = false;
    FilterGraphs::VideoCodecGraph* m_codecGraph = nullptr;
};
