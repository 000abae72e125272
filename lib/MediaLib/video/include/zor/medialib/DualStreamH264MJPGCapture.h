#pragma once

#include <cstdint>
#include <memory>

#include "zor/base/NtpTime.h"
#include "zor/medialib/CaptureBase.h"
#include "zor/medialib/DualStreamCaptureBase.h"
#include "zor/medialib/Media.h"

namespace zor::base {
class SettingsIO;
}

namespace zor::medialib {

class PutBufferOutputPinProxy;

// Capture from a USB camera that delivers H.264 at the call's format on
// "out" and a small MJPG preview on "preview" at once, through a capture
// control that does the camera-side work.
class DualStreamH264MJPGCapture : public CaptureBase {
public:
    static constexpr const char* PREVIEW_PIN_NAME = "preview";
    static constexpr std::uint32_t DEFAULT_MAX_PAYLOAD_SIZE = 1380;
    // A capture is dead when no H.264 update came for this long.
    static constexpr std::chrono::seconds SILENCE_LIMIT{2};

    DualStreamH264MJPGCapture();
    ~DualStreamH264MJPGCapture() override;

    const char* GetFilterName() const override { return "DualStreamH264MJPGCapture"; }
    Error SetCamera(std::shared_ptr<ZvMediaDevice> camera) override;

    void SetCaptureControl(std::shared_ptr<DualStreamCaptureBase> control);
    bool IsCaptureSupported();
    // H.264 (13, 14) and X-H264UC (17) only, else 35; taken at the next start.
    Error SetCodecParameters(const Codec& codec);
    void SetBitRate(unsigned bitrate);
    // Restarts a running capture synchronously when the size changes.
    void SetMaximumPayloadSize(unsigned size);
    void TransmitIFrame();
    // "DumpMJPG".
    void LoadKnowledge(const zor::base::SettingsIO& settings);

    // Shape of the preview: 16:9 when true, 4:3 when false; taken at the
    // next start.
    std::atomic<bool> preview_16x9{true};

protected:
    Error CreateCaptureObjects() override;
    void DestroyCaptureObjects() override;
    void DoGetSourceInfo(VideoSourceInfo& info) override;
    bool HasCaptureDied() override;
    Error OnReleaseHardware() override;
    Error OnAcquireReleasedHardware() override;

private:
    std::shared_ptr<DualStreamCaptureBase> Control() const;

    PutBufferOutputPin preview_pin;
    std::shared_ptr<PutBufferOutputPinProxy> m_outProxy;
    std::shared_ptr<PutBufferOutputPinProxy> m_previewProxy;
    std::shared_ptr<DualStreamCaptureBase> m_control;           // guarded by m_lock
    Codec m_codec;                                              // guarded by m_lock
    std::uint32_t m_maxPayloadSize = DEFAULT_MAX_PAYLOAD_SIZE;  // guarded by m_lock
    bool m_dump = false;                                        // guarded by m_lock
    zor::base::NtpTime m_startTime;                             // worker
};

}  // namespace zor::medialib
