#include "MediaEngineLib/DesktopVideoIOGraph.h"

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "MediaEngineLib/FrameShutterFilter.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/AutoCrop.h"
#include "zor/medialib/CameraCapture.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/DualStreamH264MJPGCapture.h"
#include "zor/medialib/FileSourceFilter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/H264AvcToUcConverter.h"
#include "zor/medialib/H264Mute.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/JPEGToYV12Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/NullPushFilter.h"
#include "zor/medialib/PassThruSourceFilter.h"
#include "zor/medialib/PsySegFilter.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/RGB2I420Filter.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/UiExecutor.h"
#include "zor/medialib/V4l2DualStreamCameraCapture.h"
#include "zor/medialib/VideoPatternGenerator.h"
#include "zor/medialib/VideoPlaybackInfo.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/X11ScreenCaptureFilter.h"
#include "zor/medialib/XULPFECEncoderFilter.h"
#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/medialib/dispatched_yuv_source_filter.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/medialib/pin_overrider.h"
#include "zor/medialib/put_buffer_y_connector.h"
#include "zor/platform/V4l2Ops.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <list>

using zor::medialib::Error;
namespace ml = zor::medialib;
namespace sc = zor::screencapturelib;

namespace {

constexpr const char* kRecorderPin = "multimedia_recorder";
constexpr std::chrono::nanoseconds kReceiveInterval{33'333'333};

const char* SourceTypeName(std::int32_t type) {
    switch (type) {
        case ZvMediaDevice::SOURCE_DEVICE:
            return "physical device";
        case ZvMediaDevice::SOURCE_SIMULATED:
            return "simulated device";
        case ZvMediaDevice::SOURCE_FILE:
            return "file source";
        case ZvMediaDevice::SOURCE_MONITOR_CAPTURE:
            return "monitor capture";
        case ZvMediaDevice::SOURCE_WINDOW_CAPTURE:
            return "window capture";
        case ZvMediaDevice::SOURCE_AREA_CAPTURE:
            return "area capture";
        case ZvMediaDevice::SOURCE_IMAGE_CAPTURE:
            return "image capture";
        case ZvMediaDevice::SOURCE_FILE_PENDING:
            return "async file source";
        default:
            return "???";
    }
}

// Work for views when the owner names no UI thread: run where it is posted.
class InlineUiExecutor : public ml::UiExecutor {
public:
    void Post(std::function<void()> work) override { work(); }
};

std::shared_ptr<ml::MediaClock> MakeReceiveClock(bool presentation) {
    return std::make_shared<ml::LazyDispatcherClock>(
        zor::base::Thread::Normal, presentation ? "presentation_clock" : "video_clock");
}

}  // namespace

// The capture sources the graph switches between; each has its own control.
enum class CaptureSource : int { None, Camera, DualStream, Pattern, File, Monitor, Window, Area };

struct DesktopVideoIOGraph::Preview {
    Preview(const VideoTarget& t, const std::string& pin, std::shared_ptr<ml::UiExecutor> ui)
        : target(t),
          log("medialib.pre.renderer.preview." + pin, false),
          renderer(std::make_unique<ml::VideoRenderer>(std::move(ui))) {}

    VideoTarget target;
    std::string pinName;
    ml::logging_source_filter log;
    std::unique_ptr<ml::VideoRenderer> renderer;
};

struct DesktopVideoIOGraph::Private {
    Private(bool presentation, bool mainVideo, std::shared_ptr<ml::audio_level_filter> levelFilter,
            Platform& platform)
        : clock(MakeReceiveClock(presentation)),
          renderer(platform.ui),
          monitor(sc::CreateCaptureFilter(sc::ScreenCaptureFilter::Monitor)),
          window(sc::CreateCaptureFilter(sc::ScreenCaptureFilter::Window)),
          area(sc::CreateCaptureFilter(sc::ScreenCaptureFilter::Area)),
          monitorConverter(std::make_unique<ml::RGB2I420Filter>()),
          windowConverter(std::make_unique<ml::RGB2I420Filter>()),
          areaConverter(std::make_unique<ml::RGB2I420Filter>()),
          camera(platform.cameras, platform.v4l2),
          dispatched(mainVideo ? std::make_unique<ml::dispatched_yuv_source_filter>(
                                     "main_video", zor::base::Thread::Highest)
                               : nullptr),
          psySeg(mainVideo ? std::make_unique<ml::PsySegFilter>() : nullptr),
          level(std::move(levelFilter)),
          ui(platform.ui) {}

    ~Private() {
        // Its thread delivers into the members behind it: gone first.
        dispatched.reset();
    }

    std::shared_ptr<ml::MediaClock> clock;
    ml::PutBufferPinSplitter incoming{"medialib.DesktopVideoIOGraph.IncomingVideoSplitter"};
    ml::PutBufferPinSplitter outgoing{"medialib.DesktopVideoIOGraph.OutgoingVideoSplitter"};
    ml::logging_source_filter preRendererLog{"medialib.pre.renderer", false};
    ml::VideoRenderer renderer;
    std::unique_ptr<sc::ScreenCaptureFilter> monitor;
    std::unique_ptr<sc::ScreenCaptureFilter> window;
    std::unique_ptr<sc::ScreenCaptureFilter> area;
    ml::FileSourceFilter file;
    std::unique_ptr<ml::RGB2I420Filter> monitorConverter;
    std::unique_ptr<ml::RGB2I420Filter> windowConverter;
    std::unique_ptr<ml::RGB2I420Filter> areaConverter;
    ml::H264AvcToUcConverter m_H264AvcToUcConverter;
    ml::JPEGToYV12Filter m_JPEGToYV12;
    ml::DualStreamH264MJPGCapture m_DualStreamCapture;
    ml::H264Mute h264Mute;
    ml::H264PacketizationFilter m_h264AvcPm1Packetizer{ml::H264PacketizationFilter::packetize};
    std::unique_ptr<ml::XULPFECEncoderFilter> _fec_encoder;
    ml::CameraCapture camera;
    ml::AutoCrop crop;
    ml::PassThruSourceFilter cameraPass;
    ml::VideoPatternGenerator pattern;
    ml::logging_source_filter preSegmentationLog{"medialib.pre.psy_seg", true};
    std::unique_ptr<ml::dispatched_yuv_source_filter> dispatched;
    std::unique_ptr<ml::PsySegFilter> psySeg;
    ml::put_buffer_y_connector captureConnector;
    ml::PutBufferPinSplitter captureSplitter{"medialib.DesktopVideoIOGraph.CaptureSplitter"};
    ml::NullPushFilter previewSink;
    ml::put_buffer_y_connector m_PreviewConnector;
    ml::PutBufferPinSplitter previewSplitter{"medialib.DesktopVideoIOGraph.PreviewSplitter"};
    FrameShutterFilter _capture_frame_shutter;
    std::shared_ptr<ml::audio_level_filter> level;
    std::unique_ptr<ml::pin_overrider> levelPins;
    ml::PassThruSourceFilter preEncoder;
    ml::NullPushFilter cameraSink;
    CaptureSource control = CaptureSource::None;
    CaptureSource altControl = CaptureSource::None;
    std::list<std::unique_ptr<Preview>> previews;  // newest first
    std::shared_ptr<ml::UiExecutor> ui;

    ml::IPin* Pin(ml::Filter& f, const std::string& name) { return f.get_pin(name); }

    // Switching the capture splitter's encoder output starts or stops the
    // encoder side, which sends black pictures at its stop; that side only
    // takes calls on the thread frames come on: the dispatched source's in the
    // main graph. Waits, so nothing reaches the encoder after a stop returns.
    void OnEncoderSide(const std::function<void()>& work) {
        if (dispatched) {
            dispatched->RunOnThreadAndWait(work);
        } else {
            work();
        }
    }

    ml::RGB2I420Filter* ConverterOf(CaptureSource source) {
        switch (source) {
            case CaptureSource::Monitor:
                return monitorConverter.get();
            case CaptureSource::Window:
                return windowConverter.get();
            case CaptureSource::Area:
                return areaConverter.get();
            default:
                return nullptr;
        }
    }
    sc::ScreenCaptureFilter* ScreenOf(CaptureSource source) {
        switch (source) {
            case CaptureSource::Monitor:
                return monitor.get();
            case CaptureSource::Window:
                return window.get();
            case CaptureSource::Area:
                return area.get();
            default:
                return nullptr;
        }
    }

    Error Start(CaptureSource source) {
        switch (source) {
            case CaptureSource::Camera:
                camera.AsyncStart();
                return Error::Success;
            case CaptureSource::DualStream:
                m_DualStreamCapture.AsyncStart();
                return Error::Success;
            case CaptureSource::Pattern:
                return pattern.Start();
            case CaptureSource::File:
                return file.Start();
            case CaptureSource::Monitor:
            case CaptureSource::Window:
            case CaptureSource::Area:
                return ScreenOf(source)->Start();
            case CaptureSource::None:
                break;
        }
        return Error::NotCarriedOut;
    }

    void Stop(CaptureSource source) {
        switch (source) {
            case CaptureSource::Camera:
                camera.Stop();
                break;
            case CaptureSource::DualStream:
                m_DualStreamCapture.Stop();
                break;
            case CaptureSource::Pattern:
                pattern.Stop();
                break;
            case CaptureSource::File:
                file.Stop();
                break;
            case CaptureSource::Monitor:
            case CaptureSource::Window:
            case CaptureSource::Area:
                ScreenOf(source)->Stop();
                break;
            case CaptureSource::None:
                break;
        }
    }

    std::string Name(CaptureSource source) {
        switch (source) {
            case CaptureSource::Camera:
                return camera.GetFilterName();
            case CaptureSource::DualStream:
                return m_DualStreamCapture.GetFilterName();
            case CaptureSource::Pattern:
                return pattern.GetFilterName();
            case CaptureSource::File:
                return file.GetFilterName();
            case CaptureSource::Monitor:
            case CaptureSource::Window:
            case CaptureSource::Area:
                return ScreenOf(source)->GetFilterName();
            case CaptureSource::None:
                break;
        }
        return {};
    }
};

namespace {

CaptureSource ScreenSourceOf(std::int32_t type) {
    switch (type) {
        case ZvMediaDevice::SOURCE_MONITOR_CAPTURE:
            return CaptureSource::Monitor;
        case ZvMediaDevice::SOURCE_WINDOW_CAPTURE:
            return CaptureSource::Window;
        case ZvMediaDevice::SOURCE_AREA_CAPTURE:
            return CaptureSource::Area;
        default:
            return CaptureSource::None;
    }
}

}  // namespace

DesktopVideoIOGraph::DesktopVideoIOGraph(zor::medialib::MediaStreamType type, int index,
                                         std::shared_ptr<zor::medialib::audio_level_filter> level,
                                         Platform platform)
    : VideoIOGraph(type == ml::MEDIA_STREAM_SECONDARY_VIDEO ? "desktop.presentation.io_graph"
                                                            : "desktop.video.io_graph",
                   type, index) {
    if (!platform.v4l2) {
        platform.v4l2 = zor::platform::SystemV4l2Ops();
    }
    if (!platform.ui) {
        platform.ui = std::make_shared<InlineUiExecutor>();
    }
    const bool presentation = IsPresentation();
    const bool mainVideo = type == ml::MEDIA_STREAM_VIDEO;
    _priv = std::make_unique<Private>(presentation, mainVideo, std::move(level), platform);
    Private& p = *_priv;

    if (platform.dualStreamControl) {
        p.m_DualStreamCapture.SetCaptureControl(platform.dualStreamControl);
    } else if (platform.dualStreamCameras) {
        p.m_DualStreamCapture.SetCaptureControl(std::make_shared<ml::V4l2DualStreamCaptureGraph>(
            platform.dualStreamCameras, platform.v4l2, [] { return ml::MakeKitNalInspector(); }));
    }
    p.clock->set_interval(kReceiveInterval);

    // 1. incoming video to the renderer
    ShouldAlwaysSucceed(p.incoming.add_pin_to_front(kRecorderPin, false));
    ShouldAlwaysSucceed(p.incoming.add_pin_to_back("renderer", true));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(p.incoming, "renderer", IN_PIN_NAME, p.preRendererLog));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(p.preRendererLog, OUT_PIN_NAME, IN_PIN_NAME, p.renderer));

    // 2. connector and splitter pins
    for (const char* name : {"cam", "file", "sim", "win", "mon", "area", "image"}) {
        ShouldAlwaysSucceed(p.captureConnector.AddPin(name));
    }
    ShouldAlwaysSucceed(p.captureSplitter.add_pin_to_front("preview", true));
    ShouldAlwaysSucceed(p.captureSplitter.add_pin_to_back(OUT_PIN_NAME, false));
    ShouldAlwaysSucceed(p.m_PreviewConnector.AddPin("cam"));
    ShouldAlwaysSucceed(p.m_PreviewConnector.AddPin("logitechh264"));
    p.pattern.set_pattern(ml::VideoPatternGenerator::BLACK);
    p.crop.set_mode(ml::AutoCrop::CROP_4_3);

    // 3. sources into the capture connector
    ShouldAlwaysSucceed(ml::connect_out_to_in_sequentially(p.camera, p.crop, p.cameraPass));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(p.cameraPass, OUT_PIN_NAME, "cam", p.captureConnector));
    ShouldAlwaysSucceed(ml::connect_out_to_in(p.pattern, OUT_PIN_NAME, "sim", p.captureConnector));
    ShouldAlwaysSucceed(ml::connect_out_to_in(p.file, ml::FileSourceFilter::kVideoPinName, "file",
                                              p.captureConnector));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(*p.window, OUT_PIN_NAME, IN_PIN_NAME, *p.windowConverter));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(*p.windowConverter, OUT_PIN_NAME, "win", p.captureConnector));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(*p.monitor, OUT_PIN_NAME, IN_PIN_NAME, *p.monitorConverter));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(*p.monitorConverter, OUT_PIN_NAME, "mon", p.captureConnector));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(*p.area, OUT_PIN_NAME, IN_PIN_NAME, *p.areaConverter));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(*p.areaConverter, OUT_PIN_NAME, "area", p.captureConnector));

    // 4. merged sources to the capture splitter
    if (mainVideo) {
        ShouldAlwaysSucceed(ml::connect_out_to_in_sequentially(
            p.captureConnector, p.preSegmentationLog, *p.dispatched, *p.psySeg, p.captureSplitter));
    } else {
        ShouldAlwaysSucceed(ml::connect_out_to_in(p.captureConnector, OUT_PIN_NAME, IN_PIN_NAME,
                                                  p.captureSplitter));
    }

    // 5. the camera preview
    if (presentation) {
        ShouldAlwaysSucceed(
            ml::connect_out_to_in(p.captureSplitter, "preview", IN_PIN_NAME, p.previewSink));
    } else {
        ShouldAlwaysSucceed(
            ml::connect_out_to_in(p.captureSplitter, "preview", "cam", p.m_PreviewConnector));
    }

    // 6. the dual-stream camera: MJPEG preview, and its own H.264 past the encoder
    ShouldAlwaysSucceed(ml::connect_out_to_in(p.m_DualStreamCapture,
                                              ml::DualStreamH264MJPGCapture::PREVIEW_PIN_NAME,
                                              IN_PIN_NAME, p.m_JPEGToYV12));
    p.m_JPEGToYV12.source_type = static_cast<ml::VideoMedia::SourceType>(1);
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(p.m_JPEGToYV12, OUT_PIN_NAME, "logitechh264", p.m_PreviewConnector));
    ShouldAlwaysSucceed(ml::connect_out_to_in_sequentially(
        p.m_DualStreamCapture, p._capture_frame_shutter, p.h264Mute, p.m_H264AvcToUcConverter,
        p.m_h264AvcPm1Packetizer));

    // 7. previews
    if (!presentation) {
        ShouldAlwaysSucceed(ml::connect_out_to_in(p.m_PreviewConnector, OUT_PIN_NAME, IN_PIN_NAME,
                                                  p.previewSplitter));
    }

    // 8. the capture splitter to the encoder side
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(p.captureSplitter, OUT_PIN_NAME, IN_PIN_NAME, p.preEncoder));

    // 9. outgoing splitter
    ShouldAlwaysSucceed(p.outgoing.add_pin_to_front(kRecorderPin, false));
    ShouldAlwaysSucceed(p.outgoing.add_pin_to_back(OUT_PIN_NAME, true));

    // 10. through the level filter, when there is one
    if (p.level) {
        p.levelPins = std::make_unique<ml::pin_overrider>(p.level.get(), "video_in", "video_out");
        ShouldAlwaysSucceed(
            ml::connect_out_to_in_sequentially(p.preEncoder, *p.levelPins, p.outgoing));
    } else {
        ShouldAlwaysSucceed(
            ml::connect_out_to_in(p.preEncoder, OUT_PIN_NAME, IN_PIN_NAME, p.outgoing));
    }
}

DesktopVideoIOGraph::~DesktopVideoIOGraph() {
    StopAltCapture();
    StopCapture();
    _priv.reset();
}

const char* DesktopVideoIOGraph::Name() const {
    return Log().GetFullName().c_str();
}

bool DesktopVideoIOGraph::IsPresentation() const {
    return GetStreamType() == ml::MEDIA_STREAM_SECONDARY_VIDEO;
}

// --- IOGraph ---

void DesktopVideoIOGraph::UseSettingsIO(zor::base::SettingsIO* io) {
    IOGraph::UseSettingsIO(io);
    zor::base::SettingsIO* settings = Settings();
    if (settings == nullptr) {
        return;
    }
    Private& p = *_priv;
    p.camera.LoadKnowledge(*settings);
    p.m_DualStreamCapture.LoadKnowledge(*settings);
    if (p.psySeg) {
        p.psySeg->load_knowledge(*settings);
    }
    p.renderer.load_knowledge(settings->CreateSubkeySettingsIO("Renderer"));
    p.window->load_knowledge(*settings);
}

void DesktopVideoIOGraph::SetErrorListener(zor::medialib::ErrorListener* listener) {
    IOGraph::SetErrorListener(listener);
    Private& p = *_priv;
    p.m_DualStreamCapture.error_listener = listener;
    p.monitor->SetErrorListener(listener);
    p.window->SetErrorListener(listener);
    p.area->SetErrorListener(listener);
    p.camera.SetErrorListener(listener);
}

void DesktopVideoIOGraph::ConnectWith(FilterGraphs::RTPGraph&) {}

void DesktopVideoIOGraph::DisconnectFrom(FilterGraphs::RTPGraph&) {}

void DesktopVideoIOGraph::ConfigureReceiving(FilterGraphs::RTPGraph& graph) {
    _priv->clock->set_interval(kReceiveInterval);
    graph.set_input_media_clock(_priv->clock);
}

void DesktopVideoIOGraph::UnconfigureReceiving(FilterGraphs::RTPGraph& graph) {
    graph.set_input_media_clock(nullptr);
}

Error DesktopVideoIOGraph::StartReceiving() {
    if (!m_receiving) {
        Log().Trace("enable RTP clock");
        _priv->clock->Enable();
        m_receiving = true;
    }
    return Error::Success;
}

void DesktopVideoIOGraph::StopReceiving() {
    _priv->clock->Disable();
    _priv->clock = MakeReceiveClock(IsPresentation());
    _priv->clock->set_interval(kReceiveInterval);
    m_receiving = false;
}

Error DesktopVideoIOGraph::StartTransmitting() {
    if (m_transmitting) {
        return Error::Success;
    }
    Log().Trace("enable capture splitter");
    _priv->_capture_frame_shutter.set_open(true);
    Error e = Error::Success;
    _priv->OnEncoderSide([&] { e = _priv->captureSplitter.enable(OUT_PIN_NAME); });
    if (e != Error::Success) {
        return e;
    }
    m_transmitting = true;
    return Error::Success;
}

void DesktopVideoIOGraph::StopTransmitting() {
    _priv->_capture_frame_shutter.set_open(false);
    _priv->OnEncoderSide([&] { _priv->captureSplitter.disable(OUT_PIN_NAME); });
    m_transmitting = false;
}

// --- VideoIOGraph ---

void DesktopVideoIOGraph::ConnectWith(FilterGraphs::VideoCodecGraph& graph) {
    Private& p = *_priv;
    p.renderer.SetProfiler(graph.GetDecoderProfiler());
    graph.ConnectDecoderTo(p.incoming);
    graph.ConnectToEncoder(p.outgoing);
    if (p._fec_encoder) {
        ShouldAlwaysSucceed(ml::connect_out_to_in(p.m_h264AvcPm1Packetizer, OUT_PIN_NAME,
                                                  IN_PIN_NAME, *p._fec_encoder));
        graph.ConnectPreencodedPin(p._fec_encoder->get_pin(OUT_PIN_NAME));
    } else {
        graph.ConnectPreencodedPin(p.m_h264AvcPm1Packetizer.get_pin(OUT_PIN_NAME));
    }
    m_codecGraph = &graph;
}

void DesktopVideoIOGraph::DisconnectFrom(FilterGraphs::VideoCodecGraph& graph) {
    m_codecGraph = nullptr;
    _priv->renderer.SetProfiler(nullptr);
    graph.DisconnectDecoder();
    graph.DisconnectEncoder();
    graph.set_video_resolution_control(nullptr);
    graph.ConnectPreencodedPin(nullptr);
}

void DesktopVideoIOGraph::ConfigureReceiving(FilterGraphs::VideoCodecGraph&) {}

void DesktopVideoIOGraph::SetBitRate(std::uint32_t bps) {
    _priv->m_DualStreamCapture.SetBitRate(bps);
    _priv->m_H264AvcToUcConverter.SetBitrate(bps);
}

void DesktopVideoIOGraph::SetEncoderCodec(const zor::medialib::Codec& codec) {
    Private& p = *_priv;
    switch (codec.payload_class) {
        case ml::PayloadClass::H264:
            p.m_h264AvcPm1Packetizer.packetizing = false;
            p.m_DualStreamCapture.SetCodecParameters(codec);
            // The camera's AVC stream goes out as it is.
            p.m_H264AvcToUcConverter.Enable(false);
            break;
        case ml::PayloadClass::H264_SVC:
            p.m_h264AvcPm1Packetizer.packetizing = true;
            p.m_DualStreamCapture.SetCodecParameters(codec);
            p.m_H264AvcToUcConverter.Enable(false);
            break;
        case ml::PayloadClass::H264UC:
            p.m_h264AvcPm1Packetizer.packetizing = false;
            p.m_DualStreamCapture.SetCodecParameters(codec);
            p.m_H264AvcToUcConverter.Enable(true);
            break;
        default:
            break;
    }
}

void DesktopVideoIOGraph::SetMaximumPayloadSize(std::uint32_t size) {
    Private& p = *_priv;
    const unsigned header = p._fec_encoder ? p._fec_encoder->get_fec_header_size() : 0;
    const std::uint32_t payload = size > header ? size - header : 0;
    p.m_DualStreamCapture.SetMaximumPayloadSize(payload);
    p.m_h264AvcPm1Packetizer.max_payload_size = payload;
    p.m_H264AvcToUcConverter.max_payload_size = payload;
}

void DesktopVideoIOGraph::set_maximum_transmit_resolution(
    const zor::mediadescription::VideoResolution&) {}

void DesktopVideoIOGraph::SetMaximumFrameRate(std::uint32_t) {}

void DesktopVideoIOGraph::transmit_iframe(std::uint32_t) {
    _priv->m_DualStreamCapture.TransmitIFrame();
}

void DesktopVideoIOGraph::get_statistics(zor::medialib::CombinedStatistics&) {}

void DesktopVideoIOGraph::set_fec_type(zor::medialib::FecType type) {
    Private& p = *_priv;
    if (type == ml::FecType::x_ulpfecuc) {
        p._fec_encoder = std::make_unique<ml::XULPFECEncoderFilter>();
    } else if (type == ml::FecType::none) {
        p._fec_encoder.reset();
    }
}

void DesktopVideoIOGraph::set_fec_ptype(std::uint8_t ptype) const {
    if (_priv->_fec_encoder) {
        _priv->_fec_encoder->set_ptype(ptype);
    }
}

void DesktopVideoIOGraph::set_fec_level(std::uint32_t level) {
    if (_priv->_fec_encoder) {
        _priv->_fec_encoder->set_fec_level(level);
    }
}

void DesktopVideoIOGraph::OptimizeDataSharing(bool enabled) {
    _priv->monitor->OptimizeDataSharing(enabled);
    _priv->window->OptimizeDataSharing(enabled);
    _priv->area->OptimizeDataSharing(enabled);
}

// --- capture sources ---

Error DesktopVideoIOGraph::CheckScreenSource(ZvMediaDevice& device) const {
    switch (device.GetSourceType()) {
        case ZvMediaDevice::SOURCE_MONITOR_CAPTURE: {
            auto* monitor = dynamic_cast<ZvMonitorCaptureDevice*>(&device);
            if (monitor == nullptr || !sc::IsValidMonitorNumber(monitor->GetMonitorNumber())) {
                Log().Error("%s: monitor number is invalid", Name());
                return Error::InvalidCaptureSource;
            }
            return Error::Success;
        }
        case ZvMediaDevice::SOURCE_WINDOW_CAPTURE: {
            auto* window = dynamic_cast<ZvWindowCaptureDevice*>(&device);
            if (window == nullptr || window->GetWindowNumber() <= 0 ||
                !sc::IsValidWindow(static_cast<unsigned long>(window->GetWindowNumber()))) {
                Log().Error("%s: window handle is invalid", Name());
                return Error::InvalidCaptureSource;
            }
            return Error::Success;
        }
        case ZvMediaDevice::SOURCE_AREA_CAPTURE: {
            auto* area = dynamic_cast<ZvAreaCaptureDevice*>(&device);
            if (area == nullptr ||
                !sc::IsValidArea(area->GetAreaData().width, area->GetAreaData().height)) {
                Log().Error("%s: area data is invalid", Name());
                return Error::InvalidCaptureSource;
            }
            return Error::Success;
        }
        default:
            Log().Error("%s: Unknown device source type", Name());
            return Error::UnknownSourceType;
    }
}

CaptureSource DesktopVideoIOGraph::SelectScreenSource(ZvMediaDevice& device) {
    Private& p = *_priv;
    switch (device.GetSourceType()) {
        case ZvMediaDevice::SOURCE_MONITOR_CAPTURE:
            p.monitor->SetMonitorNumber(
                static_cast<ZvMonitorCaptureDevice&>(device).GetMonitorNumber());
            return CaptureSource::Monitor;
        case ZvMediaDevice::SOURCE_WINDOW_CAPTURE:
            p.window->SetWindowHandle(
                static_cast<long>(static_cast<ZvWindowCaptureDevice&>(device).GetWindowNumber()));
            return CaptureSource::Window;
        case ZvMediaDevice::SOURCE_AREA_CAPTURE:
            p.area->SetAreaData(static_cast<ZvAreaCaptureDevice&>(device).GetAreaData());
            return CaptureSource::Area;
        default:
            return CaptureSource::None;
    }
}

Error DesktopVideoIOGraph::SetVideoCapDevice(const std::shared_ptr<ZvDevice>& device) {
    Log().Trace("%s(): enter", __func__);
    auto media = std::dynamic_pointer_cast<ZvMediaDevice>(device);
    if (!media) {
        Log().Error("%s: no media device", Name());
        return Error::InvalidInput;
    }
    if (media == m_captureDevice) {
        Log().Trace("this media device already set");
        return Error::Success;
    }
    Private& p = *_priv;
    const std::int32_t type = media->GetSourceType();
    // A screen source is checked before anything changes: an invalid one
    // leaves the running source as it was.
    if (ScreenSourceOf(type) != CaptureSource::None) {
        if (const Error e = CheckScreenSource(*media); e != Error::Success) {
            return e;
        }
    } else if (type != ZvMediaDevice::SOURCE_DEVICE && type != ZvMediaDevice::SOURCE_SIMULATED &&
               type != ZvMediaDevice::SOURCE_FILE) {
        Log().Error("%s: Unknown device source type", Name());
        return Error::UnknownSourceType;
    }

    const bool wasStarted = m_captureStarted;
    StopCapture();
    Log().LogText(zor::log::Priority::Info, std::string("Switching to ") + SourceTypeName(type) +
                                                " with name " + media->GetName());
    std::shared_ptr<ZvMediaDevice> previous = m_captureDevice;
    m_captureDevice = media;

    Error result = Error::Success;
    switch (type) {
        case ZvMediaDevice::SOURCE_DEVICE:
            result = p.m_DualStreamCapture.SetCamera(media);
            if (result != Error::Success) {
                Log().Error("%s: failed to set DualStream camera, error %d", Name(), result);
                break;
            }
            result = p.camera.SetCamera(media);
            if (result != Error::Success) {
                Log().Error("%s: failed to set camera, error %d", Name(), result);
                break;
            }
            p.control = CaptureSource::Camera;
            ToggleAcceleratedH264Encoding(m_accelerated);
            break;
        case ZvMediaDevice::SOURCE_SIMULATED:
            p.control = CaptureSource::Pattern;
            break;
        case ZvMediaDevice::SOURCE_FILE:
            p.file.SetFile(media->GetName());
            p.control = CaptureSource::File;
            break;
        default:
            p.control = SelectScreenSource(*media);
            break;
    }
    if (result != Error::Success) {
        // Back to the source that ran before, as it ran.
        m_captureDevice = previous;
        if (previous && previous->GetSourceType() == ZvMediaDevice::SOURCE_DEVICE) {
            p.m_DualStreamCapture.SetCamera(previous);
            p.camera.SetCamera(previous);
        }
    }
    if (wasStarted) {
        StartCapture();
    }
    return result;
}

void DesktopVideoIOGraph::StartCapture() {
    Private& p = *_priv;
    if (!m_captureDevice) {
        Log().Warn("%s: No capture device", Name());
        return;
    }
    if (m_captureStarted) {
        Log().Trace("capture already started");
        return;
    }
    if (p.control == CaptureSource::None) {
        Log().Error("%s: no CaptureControl !", Name());
        return;
    }
    const Error e = p.Start(p.control);
    if (e != Error::Success) {
        Log().Warn("%s: %s failed to start, error %d", Name(), p.Name(p.control).c_str(), e);
    }
    m_captureStarted = true;
    Log().Trace("capture started");
}

void DesktopVideoIOGraph::StopCapture() {
    if (!m_captureStarted) {
        Log().Trace("capture already stopped");
        return;
    }
    _priv->Stop(_priv->control);
    m_captureStarted = false;
    Log().Trace("capture stopped");
}

void DesktopVideoIOGraph::disconnect_from_encoder() {
    _priv->preEncoder.get_pin(IN_PIN_NAME)->connect(nullptr);
}

bool DesktopVideoIOGraph::IsAcceleratedH264EncodingSupported() const {
    auto camera = std::dynamic_pointer_cast<ZvVideoDevice>(m_captureDevice);
    return camera && camera->HasAcceleratedH264Support();
}

void DesktopVideoIOGraph::enableH264Mute(bool on) {
    _priv->h264Mute.Enable(on);
    Log().Trace("%s(): %s", __func__, on ? "true" : "false");
}

void DesktopVideoIOGraph::SetCropTo16X9(boost::tribool crop) {
    ml::AutoCrop::Mode mode = ml::AutoCrop::OFF;
    const char* name = "none";
    if (crop == true) {
        mode = ml::AutoCrop::CROP_16_9;
        name = "16:9";
    } else if (crop == false) {
        mode = ml::AutoCrop::CROP_4_3;
        name = "4:3";
    }
    Log().Debug("Auto crop: %s", name);
    _priv->crop.set_mode(mode);
    if (!boost::logic::indeterminate(crop)) {
        _priv->m_DualStreamCapture.preview_16x9 = static_cast<bool>(crop);
    }
}

void DesktopVideoIOGraph::SetCaptureResolution(const zor::medialib::CaptureResolution& resolution) {
    Private& p = *_priv;
    p.m_DualStreamCapture.SetResolution(resolution);
    p.camera.SetResolution(resolution);
    p.pattern.set_resolution(resolution.size());
    p.m_H264AvcToUcConverter.SetResolution(resolution.size());
}

void DesktopVideoIOGraph::SetRotation(int rotation) {
    Log().Trace("SetRotation %d", rotation);
}

void DesktopVideoIOGraph::SetPresentationTicksPerFrame(unsigned ticks) {
    const std::shared_ptr<ZvMediaDevice>& inUse = m_altDevice ? m_altDevice : m_captureDevice;
    const CaptureSource source =
        inUse ? ScreenSourceOf(inUse->GetSourceType()) : CaptureSource::None;
    if (source == CaptureSource::None) {
        Log().Debug("%s: wrong device type", Name());
        return;
    }
    _priv->ScreenOf(source)->SetTicksPerFrame(ticks);
}

void DesktopVideoIOGraph::enable_sending_unchanged_datasharing_frames(bool, unsigned) {}

void DesktopVideoIOGraph::GetSourceInfo(zor::medialib::VideoSourceInfo& info) {
    Private& p = *_priv;
    if (p.control == CaptureSource::DualStream) {
        p.m_DualStreamCapture.GetSourceInfo(info);
    }
    const std::shared_ptr<ZvMediaDevice>& inUse = m_altDevice ? m_altDevice : m_captureDevice;
    if (!inUse) {
        return;
    }
    const CaptureSource screen = ScreenSourceOf(inUse->GetSourceType());
    if (screen != CaptureSource::None) {
        p.ScreenOf(screen)->GetSourceInfo(info);
    }
    if (p.control == CaptureSource::Camera) {
        p.camera.GetSourceInfo(info);
    }
}

void DesktopVideoIOGraph::set_camera_mirror(bool on) {
    _priv->camera.SetMirrored(on);
}

bool DesktopVideoIOGraph::is_camera_mirror() const {
    return _priv->camera.GetMirrored();
}

std::string DesktopVideoIOGraph::CaptureControlName() const {
    return _priv->Name(_priv->control);
}

std::string DesktopVideoIOGraph::AltCaptureControlName() const {
    return _priv->Name(_priv->altControl);
}

zor::medialib::PutBufferPinSplitter& DesktopVideoIOGraph::OutgoingSplitter() {
    return _priv->outgoing;
}

zor::medialib::VideoPatternGenerator& DesktopVideoIOGraph::PatternGenerator() {
    return _priv->pattern;
}

zor::medialib::PutBufferPinSplitter& DesktopVideoIOGraph::IncomingSplitter() {
    return _priv->incoming;
}

zor::medialib::PutBufferPinSplitter& DesktopVideoIOGraph::PreviewSplitter() {
    return _priv->previewSplitter;
}

FrameShutterFilter& DesktopVideoIOGraph::CaptureFrameShutter() {
    return _priv->_capture_frame_shutter;
}

zor::medialib::IPin* DesktopVideoIOGraph::PreencodedOutput() {
    return _priv->m_h264AvcPm1Packetizer.get_pin(OUT_PIN_NAME);
}

// --- alternate capture and camera modes ---

Error DesktopVideoIOGraph::SetAltVideoCapDevice(const std::shared_ptr<ZvDevice>& device) {
    Log().Trace("%s(): enter", __func__);
    auto media = std::dynamic_pointer_cast<ZvMediaDevice>(device);
    if (!media) {
        Log().Error("%s: no media device", Name());
        return Error::InvalidInput;
    }
    if (media == m_altDevice) {
        Log().Trace("this media device already set");
        return Error::Success;
    }
    Private& p = *_priv;
    // The source is checked before the running capture is touched: an
    // invalid one leaves capture, the encoder path and the alternate device
    // as they were.
    if (const Error e = CheckScreenSource(*media); e != Error::Success) {
        return Error::InvalidCaptureSource;
    }
    const std::shared_ptr<ZvMediaDevice> previousAlt = m_altDevice;
    const CaptureSource previousAltControl = p.altControl;

    const bool captureWasStarted = m_captureStarted;
    const bool altWasStarted = m_altStarted;
    StopCapture();
    StopAltCapture();
    if (m_codecGraph != nullptr) {
        m_codecGraph->set_video_resolution_control(nullptr);
    }
    // A failed switch goes back to the path, source and states of before.
    auto restore = [&] {
        m_altDevice = previousAlt;
        p.altControl = previousAltControl;
        p.preEncoder.get_pin(IN_PIN_NAME)->connect(nullptr);
        if (previousAlt) {
            ml::connect_out_to_in(*p.ConverterOf(previousAltControl), OUT_PIN_NAME, IN_PIN_NAME,
                                  p.preEncoder);
        } else {
            ml::connect_out_to_in(p.captureSplitter, OUT_PIN_NAME, IN_PIN_NAME, p.preEncoder);
        }
        if (captureWasStarted) {
            StartCapture();
        }
        if (altWasStarted) {
            StartAltCapture();
        }
    };

    // The encoder gets the content; the camera goes on to the previews and
    // to the camera sink.
    p.preEncoder.get_pin(IN_PIN_NAME)->connect(nullptr);
    Error e = ml::connect_out_to_in(p.captureSplitter, OUT_PIN_NAME, IN_PIN_NAME, p.cameraSink);
    if (e != Error::Success) {
        Log().Error("%s: failed to connect CaptureSplitter, error %d", Name(), e);
        restore();
        return e;
    }
    Log().LogText(zor::log::Priority::Info,
                  std::string("Switching to ") + SourceTypeName(media->GetSourceType()) +
                      " with name " + media->GetName() + " as alternate capture source");
    m_altDevice = media;
    const CaptureSource source = SelectScreenSource(*media);
    e = ml::connect_out_to_in(*p.ConverterOf(source), OUT_PIN_NAME, IN_PIN_NAME, p.preEncoder);
    if (e != Error::Success) {
        const char* format =
            source == CaptureSource::Monitor
                ? "%s: failed to connect MonitorConverter with PreEncoder, error %d"
            : source == CaptureSource::Window
                ? "%s: failed to connect WindowConverter with PreEncoder, error %d"
                : "%s: failed to connect AreaConverter with PreEncoder, error %d";
        Log().Error(zor::log::RuntimeFormat{format}, Name(), e);
        restore();
        return e;
    }
    p.altControl = source;
    if (captureWasStarted) {
        StartCapture();
    }
    if (altWasStarted) {
        StartAltCapture();
    }
    return Error::Success;
}

void DesktopVideoIOGraph::StartAltCapture() {
    if (!m_altDevice) {
        Log().Warn("%s: No alt capture device", Name());
        return;
    }
    if (m_altStarted) {
        Log().Trace("alt capture already started");
        return;
    }
    const Error e = _priv->Start(_priv->altControl);
    if (e != Error::Success) {
        Log().Warn("%s: alt capture failed to start, error %d", Name(), e);
    }
    m_altStarted = true;
    Log().Trace("alt capture started");
}

void DesktopVideoIOGraph::StopAltCapture() {
    if (!m_altStarted) {
        Log().Trace("alt capture already stopped");
        return;
    }
    _priv->Stop(_priv->altControl);
    m_altStarted = false;
    Log().Trace("alt capture stopped");
}

Error DesktopVideoIOGraph::ResetAltVideoCapDevice() {
    if (!m_altDevice) {
        return Error::Success;
    }
    Private& p = *_priv;
    Log().Info("Switching back to primary video capture device");
    const bool captureWasStarted = m_captureStarted;
    StopCapture();
    StopAltCapture();
    m_altDevice.reset();
    p.altControl = CaptureSource::None;
    p.preEncoder.get_pin(IN_PIN_NAME)->connect(nullptr);
    ml::connect_out_to_in(p.captureSplitter, OUT_PIN_NAME, IN_PIN_NAME, p.preEncoder);
    ml::connect_out_to_in(*p.windowConverter, OUT_PIN_NAME, "win", p.captureConnector);
    ml::connect_out_to_in(*p.monitorConverter, OUT_PIN_NAME, "mon", p.captureConnector);
    ml::connect_out_to_in(*p.areaConverter, OUT_PIN_NAME, "area", p.captureConnector);
    if (captureWasStarted) {
        StartCapture();
    }
    return Error::Success;
}

void DesktopVideoIOGraph::EnableAcceleratedH264Encoding(bool on) {
    Log().Trace("%s(): enter %s", __func__, on ? "true" : "false");
    if (on != m_accelerated) {
        if (on) {
            Log().Debug("Enabling accelerated H.264 encoding");
        } else {
            Log().Debug("Disabling accelerated H.264 encoding");
        }
    }
    m_accelerated = on;
    ToggleAcceleratedH264Encoding(on);
}

void DesktopVideoIOGraph::ToggleAcceleratedH264Encoding(bool on) {
    Private& p = *_priv;
    Log().Trace("Use camera accelerated h264 encoding %d", on ? 1 : 0);
    if (on) {
        auto camera = std::dynamic_pointer_cast<ZvVideoDevice>(m_captureDevice);
        if (p.control != CaptureSource::Camera || !camera || !camera->HasAcceleratedH264Support()) {
            return;
        }
        if (m_captureStarted) {
            p.Stop(p.control);
        }
        if (camera->HasDualStreamSupport() && p.m_DualStreamCapture.IsCaptureSupported()) {
            p.control = CaptureSource::DualStream;
        }
        if (m_captureStarted) {
            p.Start(p.control);
        }
        return;
    }
    if (p.control != CaptureSource::DualStream) {
        return;
    }
    if (m_captureStarted) {
        p.Stop(p.control);
        p.control = CaptureSource::Camera;
        p.Start(p.control);
    } else {
        p.control = CaptureSource::Camera;
    }
}

void DesktopVideoIOGraph::ReleaseCaptureSource() {
    Log().Trace("ReleaseCaptureSource");
    if (!m_captureStarted) {
        return;
    }
    if (m_released) {
        Log().Error("%s() : the camera is released already", __func__);
        return;
    }
    if (!m_captureDevice) {
        Log().Error("%s() : there is no camera", __func__);
        return;
    }
    if (m_captureDevice->GetSourceType() != ZvMediaDevice::SOURCE_DEVICE) {
        Log().Notice("%s() : the camera is not physical device", __func__);
        return;
    }
    Private& p = *_priv;
    p.m_DualStreamCapture.ReleaseHardware();
    p.camera.ReleaseHardware();
    m_released = true;
    p.pattern.Start();
}

void DesktopVideoIOGraph::AcquireReleasedCaptureSource() {
    Log().Trace("AcquireReleasedCaptureSource");
    if (!m_captureStarted) {
        return;
    }
    if (!m_released) {
        Log().Error("%s() : the camera was not released", __func__);
        return;
    }
    Private& p = *_priv;
    p.pattern.Stop();
    p.m_DualStreamCapture.AcquireReleasedHardware();
    p.camera.AcquireReleasedHardware();
    m_released = false;
}

// --- previews, rendering, recorder taps, background effect ---

namespace {

std::string PreviewPinName(const VideoTarget& target) {
    char name[48];
    std::snprintf(name, sizeof name, "preview%p", static_cast<void*>(target.handle.get()));
    return name;
}

}  // namespace

Error DesktopVideoIOGraph::AddPreview(const VideoTarget& target) {
    Log().Trace("%s(): enter %s", __func__, ToString(target.type));
    if (IsPresentation()) {
        Log().Warn("%s: preview will not be added for presentation video", Name());
        return Error::NotCarriedOut;
    }
    Private& p = *_priv;
    const std::string name = PreviewPinName(target);
    if (p.previewSplitter.find_pin(name) != nullptr) {
        Log().Error("splitterPinName \"%s\" already exists!", name.c_str());
        return Error::NameInUse;
    }
    std::unique_ptr<Preview> preview;
    try {
        preview = std::make_unique<Preview>(target, name, p.ui);
        preview->pinName = name;
        preview->renderer->set_video_target(target, ml::LETTERBOX_PREVIEW);
    } catch (const std::exception& e) {
        Log().Error("%s: preview renderer failed: %s", Name(), e.what());
        return Error::NotCarriedOut;
    }
    ShouldAlwaysSucceed(p.previewSplitter.add_pin_to_front(name, false));
    ShouldAlwaysSucceed(ml::connect_out_to_in(p.previewSplitter, name, IN_PIN_NAME, preview->log));
    ShouldAlwaysSucceed(
        ml::connect_out_to_in(preview->log, OUT_PIN_NAME, IN_PIN_NAME, *preview->renderer));
    const Error e = p.previewSplitter.enable(name);
    if (e != Error::Success) {
        Log().Warn("%s: preview output not enabled, error %d", Name(), e);
    }
    p.previews.push_front(std::move(preview));
    Log().Trace("%s(): exit", __func__);
    return Error::Success;
}

Error DesktopVideoIOGraph::RemovePreview(const VideoTarget& target) {
    Log().Trace("%s(): enter %s", __func__, ToString(target.type));
    if (IsPresentation()) {
        Log().Warn("%s: preview could not be removed for presentation video", Name());
        return Error::NotCarriedOut;
    }
    Private& p = *_priv;
    const std::string name = PreviewPinName(target);
    ml::IPin* pin = p.previewSplitter.find_pin(name);
    if (pin == nullptr) {
        Log().Error("splitterPinName \"%s\" not exists!", name.c_str());
        return Error::NoSuchOutput;
    }
    p.previewSplitter.disable(name);
    pin->connect(nullptr);
    p.previewSplitter.delete_pin(name);
    for (auto it = p.previews.begin(); it != p.previews.end(); ++it) {
        if ((*it)->target == target) {
            p.previews.erase(it);
            break;
        }
    }
    Log().Trace("%s(): exit", __func__);
    return Error::Success;
}

std::size_t DesktopVideoIOGraph::previewsCount() const {
    return _priv ? _priv->previews.size() : 0;
}

void DesktopVideoIOGraph::set_video_target(const VideoTarget& target,
                                           zor::medialib::LetterBoxMode mode) {
    Log().Trace("%s(): enter %s", __func__, ToString(target.type));
    _priv->renderer.set_video_target(target, mode);
}

void DesktopVideoIOGraph::reset_video_target() {
    Log().Trace("%s(): enter", __func__);
    _priv->renderer.reset_video_target();
}

boost::signals2::connection DesktopVideoIOGraph::connect(
    const VideoTarget& target, const zor::medialib::window_size_changed_sig::slot_type& slot) {
    Log().Trace("%s(): enter %s", __func__, ToString(target.type));
    return _priv->renderer.connect(target, slot);
}

void DesktopVideoIOGraph::GetPlaybackInfo(zor::medialib::VideoPlaybackInfo& info) {
    _priv->renderer.fill_playback_info(info);
}

void DesktopVideoIOGraph::SetPreferredVideoRenderer(VidRendererEnum) {}

Error DesktopVideoIOGraph::connect_with(recording::MultimediaRecorder& recorder, bool incoming) {
    Log().Trace("%s(): enter", __func__);
    const auto type = GetStreamType();
    if (type != ml::MEDIA_STREAM_VIDEO && type != ml::MEDIA_STREAM_SECONDARY_VIDEO) {
        return Error::Success;
    }
    Private& p = *_priv;
    ml::PutBufferPinSplitter& splitter = incoming ? p.incoming : p.outgoing;
    auto* pin = static_cast<ml::PutBufferOutputPin*>(splitter.get_pin(kRecorderPin));
    Error e = Error::Success;
    if (type == ml::MEDIA_STREAM_SECONDARY_VIDEO) {
        e = recorder.connect_secondary_video(pin);
    } else if (incoming) {
        e = recorder.connect_primary_video(pin);
    } else {
        e = recorder.connect_outgoing_video(pin);
    }
    if (e != Error::Success) {
        Log().Warn("%s: recorder refused the video, error %d", Name(), e);
    }
    return splitter.enable(kRecorderPin);
}

void DesktopVideoIOGraph::disconnect_from(recording::MultimediaRecorder& recorder, bool incoming) {
    Log().Trace("%s(): enter", __func__);
    const auto type = GetStreamType();
    if (type != ml::MEDIA_STREAM_VIDEO && type != ml::MEDIA_STREAM_SECONDARY_VIDEO) {
        return;
    }
    Private& p = *_priv;
    (incoming ? p.incoming : p.outgoing).disable(kRecorderPin);
    if (type == ml::MEDIA_STREAM_SECONDARY_VIDEO) {
        recorder.disconnect_secondary_video();
    } else if (incoming) {
        recorder.disconnect_primary_video();
    } else {
        recorder.disconnect_outgoing_video();
    }
}

bool DesktopVideoIOGraph::is_personify_allowed() const {
    const zor::base::SettingsIO* settings = Settings();
    return settings != nullptr && settings->ReadBoolean(settingkeys::ENABLE_PERSONIFY, false);
}

void DesktopVideoIOGraph::set_personify_allowed(bool allowed) {
    zor::base::SettingsIO* settings = Settings();
    if (settings == nullptr) {
        return;
    }
    long error = 0;
    const bool written = settings->WriteBoolean(settingkeys::ENABLE_PERSONIFY, allowed, error);
    Log().Debug("%s: personify functionality is %s (error %ld)", Name(),
                allowed ? "ENABLED" : "DISABLED", error);
    if (written && _priv->psySeg) {
        _priv->psySeg->load_knowledge(*settings);
    }
}

bool DesktopVideoIOGraph::is_personify_supported() {
    return _priv->psySeg && _priv->psySeg->is_supported();
}

bool DesktopVideoIOGraph::is_personify_enabled() const {
    return _priv->psySeg && _priv->psySeg->is_enabled();
}

bool DesktopVideoIOGraph::disable_personify() {
    return _priv->psySeg && _priv->psySeg->disable();
}

bool DesktopVideoIOGraph::enable_personify_blur(std::uint8_t strength) {
    Log().Trace("%s(): enter %u", __func__, static_cast<unsigned>(strength));
    return _priv->psySeg && _priv->psySeg->enable_blur(strength);
}

bool DesktopVideoIOGraph::enable_personify_background(const std::wstring& path) {
    Log().Trace("%s(): enter %ls", __func__, path.c_str());
    return _priv->psySeg && _priv->psySeg->enable_background(path);
}

bool DesktopVideoIOGraph::set_personify_frameworks_path(const std::string& path) {
    // The library is loaded from the install folder only.
    Log().Notice("%s: frameworks path \"%s\" ignored", Name(), path.c_str());
    return true;
}
