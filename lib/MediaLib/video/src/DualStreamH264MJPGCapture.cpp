#include "zor/medialib/DualStreamH264MJPGCapture.h"

#include <algorithm>
#include <exception>

#include "zor/base/Clock.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/CaptureException.h"
#include "zor/medialib/PutBufferOutputPinProxy.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/ZvMediaDevice.h"

namespace zor::medialib {

using zor::mediadescription::QVGA_RESOLUTION;
using zor::mediadescription::VGA_RESOLUTION;
using zor::mediadescription::VideoResolution;

namespace {

zor::base::NtpTime SteadyNow() {
    zor::base::NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    return now;
}

}  // namespace

DualStreamH264MJPGCapture::DualStreamH264MJPGCapture()
    : CaptureBase("medialib.DualStreamCapture"), preview_pin(this) {
    AddPin(PREVIEW_PIN_NAME, &preview_pin);
    m_outProxy = std::make_shared<PutBufferOutputPinProxy>(out_pin);
    m_previewProxy = std::make_shared<PutBufferOutputPinProxy>(preview_pin);
}

DualStreamH264MJPGCapture::~DualStreamH264MJPGCapture() {
    // The capture objects are ours: stop before the base goes.
    Stop();
    preview_pin.connect(nullptr);
}

Error DualStreamH264MJPGCapture::SetCamera(std::shared_ptr<ZvMediaDevice> camera) {
    return CaptureBase::SetCamera(std::move(camera));
}

void DualStreamH264MJPGCapture::SetCaptureControl(std::shared_ptr<DualStreamCaptureBase> control) {
    std::lock_guard lock(m_lock);
    m_control = std::move(control);
}

std::shared_ptr<DualStreamCaptureBase> DualStreamH264MJPGCapture::Control() const {
    std::lock_guard lock(m_lock);
    return m_control;
}

bool DualStreamH264MJPGCapture::IsCaptureSupported() {
    const auto control = Control();
    if (!control) {
        m_log.Error("capture control is not set");
        return false;
    }
    auto camera = std::dynamic_pointer_cast<ZvVideoDevice>(GetCamera());
    return camera && control->IsDeviceSupported(camera);
}

Error DualStreamH264MJPGCapture::SetCodecParameters(const Codec& codec) {
    if (codec.payload_class != PayloadClass::H264 &&
        codec.payload_class != PayloadClass::H264_SVC &&
        codec.payload_class != PayloadClass::H264UC) {
        return Error::InvalidDestination;
    }
    std::lock_guard lock(m_lock);
    m_codec = codec;
    return Error::Success;
}

void DualStreamH264MJPGCapture::SetBitRate(unsigned bitrate) {
    std::lock_guard lock(m_lock);
    if (bitrate == m_codec.bitrate) {
        return;
    }
    m_codec.bitrate = bitrate;
    if (IsStarted() && m_control) {
        m_control->SetBitRate(bitrate);
    }
}

void DualStreamH264MJPGCapture::SetMaximumPayloadSize(unsigned size) {
    bool restart = false;
    {
        std::lock_guard lock(m_lock);
        restart = IsStarted() && size != m_maxPayloadSize;
        m_maxPayloadSize = size;
    }
    if (restart) {
        Stop();
        (void)Start();
    }
}

void DualStreamH264MJPGCapture::TransmitIFrame() {
    std::lock_guard lock(m_lock);
    if (IsStarted() && m_control) {
        m_control->TransmitIFrame();
    }
}

void DualStreamH264MJPGCapture::LoadKnowledge(const zor::base::SettingsIO& settings) {
    const bool dump = settings.ReadBoolean("DumpMJPG", false);
    std::lock_guard lock(m_lock);
    m_dump = dump;
}

Error DualStreamH264MJPGCapture::CreateCaptureObjects() {
    m_startTime = SteadyNow();
    auto camera = std::dynamic_pointer_cast<ZvVideoDevice>(CameraLocked());
    if (!m_control || !camera) {
        m_log.Error("%s", !m_control ? "capture control is not set" : "no video camera set");
        return Error::CaptureObjectsFailed;
    }
    AvailableCaptureResolutions modes;
    camera->GetH264CaptureResolutions(modes);
    PruneResolutionsAboveMacroblockLimit(modes, VGA_RESOLUTION, m_log,
                                         "Pruning resolutions greater than VGA");
    AvailableCaptureResolution preview;
    if (preview_16x9.load()) {
        PruneNon16x9Resolutions(modes, m_log, "Pruning non-16x9 resolutions");
        std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
            return capture_macroblocks(a.width, a.height) < capture_macroblocks(b.width, b.height);
        });
        if (!modes.empty()) {
            preview = modes.front();
        }
    } else {
        PruneNon4x3Resolutions(modes, m_log, "Pruning non-4x3 resolutions");
        if (!modes.empty()) {
            preview = modes.front();
            for (const auto& m : modes) {
                if (m.width == QVGA_RESOLUTION.width && m.height == QVGA_RESOLUTION.height) {
                    preview = m;
                }
            }
        }
    }
    if (modes.empty()) {
        return Error::CaptureObjectsFailed;
    }
    MJPGGraphConfig mjpg;
    mjpg.resolution = {preview.width, preview.height};
    mjpg.frame_rate = std::min({preview.max_frame_rate, 30u, RequestedFrameRateLocked()});
    mjpg.output = m_previewProxy.get();
    H264GraphConfig h264;
    h264.resolution = RequestedSizeLocked();
    h264.frame_rate = RequestedFrameRateLocked();
    h264.output = m_outProxy.get();
    h264.codec = &m_codec;
    h264.max_payload_size = m_maxPayloadSize;
    try {
        m_control->StartCapture(camera, mjpg, h264, m_dump);
    } catch (const CaptureException& e) {
        m_log.Warn("Received exception when attempting to start capture: %s", e.GetDescription());
        return Error::CaptureObjectsFailed;
    } catch (const std::exception& e) {
        m_log.Warn("Received exception when attempting to start capture: %s", e.what());
        return Error::CaptureObjectsFailed;
    } catch (...) {
        m_log.Warn("Received unspecified exception when attempting to start capture");
        return Error::CaptureObjectsFailed;
    }
    return Error::Success;
}

void DualStreamH264MJPGCapture::DestroyCaptureObjects() {
    if (m_control) {
        m_control->Stop();
    }
}

void DualStreamH264MJPGCapture::DoGetSourceInfo(VideoSourceInfo& info) {
    const VideoResolution size = RequestedSizeLocked();
    const AspectRatio shape = GetAspectRatio(size).display();
    info.width = size.width;
    info.height = size.height;
    info.aspect_numerator = shape.horizontal;
    info.aspect_denominator = shape.vertical;
    info.format = "H264MJPG";
    info.nominal_frame_rate = RequestedFrameRateLocked();
    if (m_control) {
        m_control->FillFrameRates(info);
    }
}

bool DualStreamH264MJPGCapture::HasCaptureDied() {
    const auto control = Control();
    if (!control) {
        return false;
    }
    const zor::base::NtpTime last = control->GetTimeOfLastUpdate();
    zor::base::NtpTime limit = SteadyNow();
    limit -= zor::base::NtpTime(static_cast<std::uint32_t>(SILENCE_LIMIT.count()), 0);
    if (!(last < limit)) {
        return false;
    }
    if (control->GetStreamStatus() == DualStreamCaptureBase::STREAM_STATUS_MJPG_WITHOUT_H264) {
        m_log.Info(
            "We have been receiving MJPG frames without a H.264 playload for a while now.  "
            "Attempting to restart capture in the hopes that it will fix this problem");
    }
    m_log.Info("H.264 capture seems to have stopped.");
    return true;
}

Error DualStreamH264MJPGCapture::OnReleaseHardware() {
    const auto control = Control();
    if (!control) {
        m_log.Error("%s() : no CaptureControl", "OnReleaseHardware");
        return Error::InvalidInput;
    }
    return control->ReleaseSource();
}

Error DualStreamH264MJPGCapture::OnAcquireReleasedHardware() {
    const auto control = Control();
    if (!control) {
        m_log.Error("%s() : no CaptureControl", "OnAcquireReleasedHardware");
        return Error::InvalidInput;
    }
    return control->AcquireReleasedSource();
}

}  // namespace zor::medialib
