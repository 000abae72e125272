/*
 * Streams MJPEG from a V4L2 camera and splits each frame into an H.264 payload and a JPEG picture
 * for two separate sinks. The graph's StartCapture() finds the camera, announces the media to both
 * sinks, opens the device and probes the driver before frames flow. Frames then enter through
 * OnFrame(), which runs outputH264() and after it outputJpeg(), while handleIframe() decides when
 * to ask the camera for an IDR. m_lock guards the frame times and the last update time. Driver
 * calls that run beside streaming take a mutex the graph shares with its capture.
 */
#include "zor/medialib/V4l2DualStreamCameraCapture.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <exception>

#include "zor/base/Clock.h"
#include "zor/medialib/CaptureException.h"
#include "zor/medialib/EmbeddedStreamPayload.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/UVCCameraDriver.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/V4l2Device.h"
#include "zor/platform/V4l2Ops.h"

namespace zor::medialib {

namespace esp = embedded_stream_payload;
using namespace std::chrono_literals;

namespace {
// At 30 frames per second, 60 stamps cover about two seconds.
constexpr std::size_t kRateHistory = 60;
// After a request, this many handleIframe() calls without a new need must pass before a pending
// I-frame request may go out.
constexpr int kIdrCountdown = 10;
}  // namespace

// Gives the length of a frame on the 90 kHz clock, rounded to the nearest tick, or 0 for a rate of
// 0. For 11 frames per second, (180000 + 11) / 22 gives 8182, where plain division of 90000 by 11
// would give 8181. The 64-bit terms keep twice a large rate from overflowing.
std::uint32_t DualStreamTicksPerFrame(std::uint32_t rate) {
    if (rate == 0)
        return 0;
    return static_cast<std::uint32_t>((std::uint64_t{90000} * 2 + rate) /
                                      (std::uint64_t{2} * rate));
}

// ---- capture ----

V4l2DualStreamCameraCapture::V4l2DualStreamCameraCapture(
    std::string uniqueId, MLPushInterface* mjpeg, MLPushInterface* h264,
    std::shared_ptr<zor::platform::V4l2Ops> ops, std::unique_ptr<DualStreamNalInspector> inspector)
    : m_uniqueId(std::move(uniqueId)),
      m_mjpeg(mjpeg),
      m_h264(h264),
      m_ops(std::move(ops)),
      m_inspector(std::move(inspector)) {
    const auto now = zor::base::MonotonicNow();
    m_lastUpdate.set_time(now);
    m_lastISlice = now;
}

// The frame callback captures this, so streaming has to end before the members are destroyed.
V4l2DualStreamCameraCapture::~V4l2DualStreamCameraCapture() {
    if (m_device)
        m_device->StopStreaming();
}

void V4l2DualStreamCameraCapture::setUvcCameraDriver(std::shared_ptr<UVCCameraDriver> driver,
                                                     std::shared_ptr<std::mutex> lock) {
    m_driver = std::move(driver);
    // A caller without a mutex gets a private one, because requestIDR() and setBitRate()
    // dereference m_driverLock whenever a driver is set.
    m_driverLock = lock ? std::move(lock) : std::make_shared<std::mutex>();
}

void V4l2DualStreamCameraCapture::setupCaptureSession(const std::string& node, std::uint32_t width,
                                                      std::uint32_t height, std::uint32_t rate) {
    m_log.Trace("%s jpeg WxH: %ux%u", "setupCaptureSession", width, height);
    if (node.empty() || !m_ops)
        throw CaptureException("Could not find any appropriate stream", 4);
    m_device = std::make_unique<zor::platform::V4l2Device>(m_ops);
    if (m_device->Open(node) != 0) {
        throw CaptureException("Could not find any appropriate stream", 4);
    }
    const auto formats = m_device->ListFormats();
    // MJPEG is looked up in the camera's list first, since a V4L2 driver may answer an unsupported
    // format by substituting another one.
    const bool mjpeg = std::any_of(formats.begin(), formats.end(),
                                   [](const auto& f) { return f.fourcc == V4L2_PIX_FMT_MJPEG; });
    if (!mjpeg) {
        throw CaptureException("The capture device does not support dmb1 (MJPG) format", 36);
    }
    m_log.Trace("%s: using format: %s", "setupCaptureSession", "MJPG");
    if (const int r = m_device->SetFormat(V4L2_PIX_FMT_MJPEG, width, height); r != 0) {
        throw CaptureException("Could not set the MJPG format", r);
    }
    // The interval is the rate turned over: 30 frames per second become 1/30 second.
    if (const int r = m_device->SetFrameInterval({1, rate}); r != 0) {
        throw CaptureException("Could not set the MJPG frame rate", r);
    }
}

void V4l2DualStreamCameraCapture::startCapture() {
    m_log.Trace("%s", "startCapture");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_frameTimes.clear();
    }
    // A null sink counts as InvalidInput, so both outputs are required. Both are started before
    // streaming, as a frame can arrive as soon as the device runs.
    if (const auto r = m_mjpeg ? m_mjpeg->DeliverStart() : Error::InvalidInput;
        r != Error::Success) {
        throw CaptureException("jpegFilter->DeliverStart() failed", static_cast<int>(r));
    }
    if (const auto r = m_h264 ? m_h264->DeliverStart() : Error::InvalidInput; r != Error::Success) {
        throw CaptureException("h264Out->DeliverStart() failed", static_cast<int>(r));
    }
    // Time spent between construction and start must not count towards the 500 ms that
    // handleIframe() measures.
    m_lastISlice = zor::base::MonotonicNow();
    if (!m_device)
        throw CaptureException("Couldn't start capture session", 4);
    // Loss of the camera is only logged here. The sinks get DeliverStop() when stopCapture() runs.
    const int r = m_device->StartStreaming(
        4,
        [this](const zor::platform::V4l2Frame& f) { OnFrame(f.data, f.bytesUsed, f.timestampNs); },
        [this](zor::platform::V4l2StreamEvent e, int error) {
            if (e == zor::platform::V4l2StreamEvent::Lost) {
                m_log.Error("%s: the camera is gone (error %d)", "startCapture", error);
            }
        });
    if (r != 0)
        throw CaptureException("Couldn't start capture session", r);
}

void V4l2DualStreamCameraCapture::stopCapture() {
    m_log.Trace("%s", "stopCapture");
    // Streaming ends before the sinks are stopped, so that frames do not follow DeliverStop(). The
    // clearing of m_lastJpeg below depends on this order too, because outputJpeg() writes that
    // buffer without a lock.
    if (m_device) {
        m_device->StopStreaming();
        m_device->Close();
    }
    if (m_h264)
        m_h264->DeliverStop();
    if (m_mjpeg)
        m_mjpeg->DeliverStop();
    m_lastJpeg.clear();
    std::lock_guard<std::mutex> lock(m_lock);
    m_frameTimes.clear();
}

void V4l2DualStreamCameraCapture::requestIDR() {
    m_log.Trace("%s: ", "requestIDR");
    // Without a driver the request is dropped silently. Exceptions from the driver pass through to
    // handleIframe(), which catches them.
    if (!m_driver)
        return;
    std::lock_guard<std::mutex> lock(*m_driverLock);
    m_driver->setPictureTypeControl();
}

void V4l2DualStreamCameraCapture::setBitRate(std::uint32_t bitsPerSecond) {
    m_log.Trace("%s: setting bitrate to %d", "setBitRate", bitsPerSecond);
    if (!m_driver)
        return;
    // The same mutex as in requestIDR(), so a bitrate change cannot run in the middle of an IDR
    // request made while a frame is handled.
    std::lock_guard<std::mutex> lock(*m_driverLock);
    m_driver->setBitRate(bitsPerSecond);
}

zor::base::NtpTime V4l2DualStreamCameraCapture::getTimeOfLastUpdate() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastUpdate;
}

// The current rate comes from the last two stamps, the average from the whole history. Stamps at
// 0, 33 and 100 ms give 1e9 / 67e6, about 14.9, as current rate and 2e9 / 100e6 = 20 as average.
// With fewer than two stamps, or with equal ones, the rates stay 0.
void V4l2DualStreamCameraCapture::fillFrameRates(VideoSourceInfo& info) {
    std::lock_guard<std::mutex> lock(m_lock);
    info.current_frame_rate = 0;
    info.average_frame_rate = 0;
    if (m_frameTimes.size() < 2)
        return;
    const auto last = m_frameTimes.back() - m_frameTimes[m_frameTimes.size() - 2];
    const auto span = m_frameTimes.back() - m_frameTimes.front();
    if (last.count() > 0)
        info.current_frame_rate = 1e9 / static_cast<double>(last.count());
    if (span.count() > 0) {
        info.average_frame_rate =
            static_cast<double>(m_frameTimes.size() - 1) * 1e9 / static_cast<double>(span.count());
    }
}

// Stamps the time of handling, not the camera's timestamp. It runs before delivery, so a frame the
// sink refuses still counts, while frames dropped for lack of parameter sets do not.
void V4l2DualStreamCameraCapture::recordFrame() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_frameTimes.push_back(zor::base::MonotonicNow());
    if (m_frameTimes.size() > kRateHistory)
        m_frameTimes.pop_front();
}

void V4l2DualStreamCameraCapture::OnFrame(const std::uint8_t* data, std::size_t length,
                                          std::int64_t timeNs) {
    // Nothing thrown here may reach the delivery thread.
    try {
        outputH264(data, length, timeNs);
    } catch (const CaptureException& e) {
        m_log.Error("%s: %s", "outputH264", e.GetDescription());
    } catch (const std::exception& e) {
        m_log.Error("%s: %s", "outputH264", e.what());
    } catch (...) {
        m_log.Error("%s: unknown failure", "outputH264");
    }
    // A separate try block lets the JPEG go out even when the H.264 half has thrown.
    try {
        outputJpeg(data, length, timeNs);
    } catch (const std::exception& e) {
        m_log.Error("%s: %s", "outputJpeg", e.what());
    } catch (...) {
        m_log.Error("%s: unknown failure", "outputJpeg");
    }
}

// Finds the embedded payload, joins it if it is split, reads its NAL units and passes the result
// on as one block. m_errorCount makes a run of trouble log only once: the first bad frame is
// reported, later ones are counted, and a successful delivery sets it back to 0.
void V4l2DualStreamCameraCapture::outputH264(const std::uint8_t* data, std::size_t length,
                                             std::int64_t timeNs) {
    const auto now = zor::base::MonotonicNow();
    // A copy is handed to the search, so length still covers the whole frame for the size and join
    // calls below.
    std::size_t left = length;
    const std::uint8_t* first = esp::FindNextH264Payload(data, left);
    if (first == nullptr) {
        if (m_errorCount == 0) {
            m_log.Warn("%s: Receiving frames without an H.264 payload...", "outputH264");
        }
        // This return comes before handleIframe(), so a frame without a payload neither asks for
        // an IDR nor moves the last update time.
        m_lastResult = DualStreamCaptureBase::STREAM_STATUS_MJPG_WITHOUT_H264;
        ++m_errorCount;
        return;
    }
    const std::uint64_t total = esp::FindTotalSizeOfH264Payload(data, length);
    if (total == 0 || !m_inspector) {
        m_log.Warn("%s: Receiving frame with invalid H.264 payload total size...", "outputH264");
        m_lastResult = DualStreamCaptureBase::STREAM_STATUS_MJPG_WITHOUT_H264;
        return;
    }
    const esp::PayloadPiece piece = esp::PieceOf(first);
    const std::uint8_t* unit = piece.data;
    std::size_t unitLength = piece.size;
    // A payload in one piece is used in place inside the camera's buffer. A split one is gathered
    // in m_intermediate, and its length is then what the join returned.
    if (piece.size != total) {
        unitLength = esp::JoinH264Payload(data, length, first, total, m_intermediate);
        unit = m_intermediate.data();
    }
    m_nals.clear();
    m_inspector->Inspect(unit, unitLength, m_nals);
    bool skipped = false;
    for (const auto& nal : m_nals) {
        // These types are the sequence, picture and subset sequence parameter sets. One of them is
        // enough to open delivery, and the flag then stays set for the following frames.
        if (nal.type == 7 || nal.type == 8 || nal.type == 15) {
            m_parameterSetsSeen = true;
        } else if (nal.type == 1 || nal.type == 5 || nal.type == 20) {
            if (nal.slice_type >= 0 && nal.slice_type % 5 == 2) {
                m_lastISlice = now;
            } else if (nal.frame_num != 0 &&
                       static_cast<std::uint32_t>(nal.frame_num - m_lastFrameNumber) >= 2) {
                // From frame_num 4, another 4 or a 5 is in sequence, while 6 is 2 ahead and counts
                // as a skip. The unsigned cast turns a step backwards into a huge number, which
                // counts as well. A frame_num of 0 is exempt because the counter restarts there.
                m_log.Trace(
                    "the camera has skipped a frame.  We'll need an IDR as soon as possible");
                skipped = true;
            }
            m_lastFrameNumber = nal.frame_num;
        }
    }
    if (m_parameterSetsSeen) {
        // Runs before delivery, so the update time depends on the errors of earlier frames. After
        // an error run it moves again from the second good frame on.
        handleIframe(skipped);
        recordFrame();
        mem_block block;
        // The block only borrows its bytes, which last until the next frame at most. When the
        // payload is used in place, outputJpeg() still has to scan the same buffer, so the sink
        // must not write to it.
        block.data = const_cast<std::uint8_t*>(unit);
        block.length = static_cast<std::uint32_t>(unitLength);
        block.time = timeNs;
        const Error r = m_h264 ? m_h264->DeliverFrame(&block) : Error::Success;
        if (r != Error::Success) {
            if (m_errorCount == 0) {
                m_log.Info("%s: Received error code %u from H264Out.DeliverFrame()", "outputH264",
                           static_cast<unsigned>(r));
            }
            ++m_errorCount;
        } else if (m_errorCount != 0) {
            m_log.Info(
                "%s: We were receiving errors from a downstream filter, but that has stopped",
                "outputH264");
            m_errorCount = 0;
        }
        // m_lastResult holds either a stream status from the early returns above or the sink's
        // Error value.
        m_lastResult = static_cast<int>(r);
    } else {
        // Without parameter sets a decoder cannot begin, so an IDR is requested for each such
        // frame and the frame is dropped.
        handleIframe(true);
        if (m_errorCount == 0) {
            m_log.Trace(
                "%s: We have not received an IDR from the camera yet.  Dropping frames until we "
                "get "
                "one",
                "outputH264");
        }
        ++m_errorCount;
    }
}

void V4l2DualStreamCameraCapture::handleIframe(bool requestNeeded) {
    const auto now = zor::base::MonotonicNow();
    bool send = false;
    if (m_pendingIFrame.load() && now - m_lastISlice > 500ms && m_countdown == 0) {
        m_pendingIFrame.store(false);
        send = true;
    } else if (requestNeeded) {
        send = true;
    } else if (m_countdown > 0) {
        --m_countdown;
    }
    if (send) {
        // Each request restarts the countdown, so ten quiet calls bring it from 10 to 0 and the
        // eleventh may serve a pending wish.
        m_countdown = kIdrCountdown;
        m_log.Debug("%s: Requesting IDR from camera", "handleIframe");
        // A driver failure is kept here because outputH264() calls this before DeliverFrame(), and
        // an escaping exception would lose the frame.
        try {
            requestIDR();
        } catch (const std::exception& e) {
            // Logged once; every failure is counted.
            if (m_failedIdr.fetch_add(1) == 0) {
                m_log.Error("%s: the IDR request failed: %s", "handleIframe", e.what());
            }
        } catch (const CaptureException& e) {
            if (m_failedIdr.fetch_add(1) == 0) {
                m_log.Error("%s: the IDR request failed: %s (%lld)", "handleIframe",
                            e.GetDescription(), static_cast<long long>(e.GetCode()));
            }
        } catch (...) {
            if (m_failedIdr.fetch_add(1) == 0) {
                m_log.Error("%s: the IDR request failed", "handleIframe");
            }
        }
    }
    // During a run of errors the time stands still, which shows callers of getTimeOfLastUpdate()
    // that the stream has stalled.
    if (m_errorCount == 0) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lastUpdate.set_time(now);
    }
}

// Passes on the picture up to the end that FindEndOfImage() reports. A frame without a usable end
// marker is logged and dropped.
void V4l2DualStreamCameraCapture::outputJpeg(const std::uint8_t* data, std::size_t length,
                                             std::int64_t timeNs) {
    const esp::JpegEnd end = esp::FindEndOfImage(data, length);
    if (end.status == esp::JpegEndStatus::NotFound) {
        m_log.Error("%s: error: Not found JPEG EOI marker", "outputJpeg");
        return;
    }
    if (end.status == esp::JpegEndStatus::Corrupted) {
        m_log.Error("%s: error: JPEG EOI marker is corrupted", "outputJpeg");
        return;
    }
    // A camera frame without DHT relies on the standard tables.
    if (esp::HasHuffmanTable(data, end.length) ||
        !esp::InsertStandardHuffmanTable(data, end.length, m_lastJpeg)) {
        // Reached when the frame has its own tables or when inserting them failed. In both cases
        // the camera's bytes go out unchanged.
        m_lastJpeg.assign(data, data + end.length);
    }
    mem_block block;
    // The block points into m_lastJpeg, which the next frame overwrites, so the sink must copy
    // what it keeps.
    block.data = m_lastJpeg.data();
    block.length = static_cast<std::uint32_t>(m_lastJpeg.size());
    block.time = timeNs;
    if (m_mjpeg)
        m_mjpeg->DeliverFrame(&block);
}

// ---- graph ----

V4l2DualStreamCaptureGraph::V4l2DualStreamCaptureGraph(
    std::shared_ptr<DualStreamCameraLookup> lookup, std::shared_ptr<zor::platform::V4l2Ops> ops,
    InspectorFactory inspectors, DriverFactory drivers)
    : m_lookup(std::move(lookup)),
      m_ops(std::move(ops)),
      m_inspectors(std::move(inspectors)),
      m_drivers(std::move(drivers)) {
    // Empty factories are replaced by defaults, so StartCapture() can call m_drivers without a
    // check.
    if (!m_inspectors) m_inspectors = [] { return MakeKitNalInspector(); };
    if (!m_drivers) {
        m_drivers = [](const std::string& vid, const std::string& pid) {
            return std::make_shared<UVCCameraDriver>(vid, pid);
        };
    }
}

V4l2DualStreamCaptureGraph::~V4l2DualStreamCaptureGraph() {
    Stop();
}

// Each failing step throws CaptureException. A throw after the driver or the capture was made
// leaves it in place until Stop(), the destructor or another start. The last parameter is ignored.
void V4l2DualStreamCaptureGraph::StartCapture(const std::shared_ptr<ZvVideoDevice>& camera,
                                              const MJPGGraphConfig& mjpg,
                                              const H264GraphConfig& h264, bool) {
    m_log.Debug("StartCapture");
    if (!camera)
        throw CaptureException("Not a ZvAVFVideoDevice device", 35);
    if (mjpg.frame_rate == 0)
        throw CaptureException("MJPEG frame rate of 0", 22);
    m_uniqueId = camera->GetId();
    m_log.Trace("%s: Camera unique id: %s", "StartCapture", m_uniqueId.c_str());
    m_mjpegWidth = mjpg.resolution.width;
    m_mjpegHeight = mjpg.resolution.height;
    m_mjpegRate = mjpg.frame_rate;
    m_h264Width = h264.resolution.width;
    m_h264Height = h264.resolution.height;
    m_h264Rate = h264.frame_rate;
    m_bitrate = h264.codec ? h264.codec->bitrate : 0;
    // A missing lookup is treated like a camera that was not found.
    const auto found = m_lookup ? m_lookup->Find(m_uniqueId) : std::nullopt;
    if (!found)
        throw CaptureException("Could not find any appropriate stream", 4);
    m_log.Trace("%s: Camera vid/pid: %s x %s", "StartCapture", found->vendorId.c_str(),
                found->productId.c_str());
    m_driver = m_drivers(found->vendorId, found->productId);
    m_driver->SetCaptureFormat(m_h264Width, m_h264Height, static_cast<std::int32_t>(m_h264Rate));

    // Both streams take their ticks from the MJPEG rate, because the H.264 data travels inside the
    // MJPEG frames. At 30 frames per second that is 3000 ticks.
    const std::uint32_t ticks = DualStreamTicksPerFrame(m_mjpegRate);
    CompressedMedia mjpgMedia(false, PayloadClass::MJPG, 0, 90000, 0);
    mjpgMedia.SetTicksPerFrame(ticks);
    CompressedMedia h264Media(false, PayloadClass::H264, 0, 90000, 0);
    h264Media.SetTicksPerFrame(ticks);
    // The sinks learn their media before startCapture() calls DeliverStart(). MJPEG goes first,
    // and a null sink ends the start with InvalidInput.
    for (auto [sink, media] :
         {std::pair{mjpg.output, &mjpgMedia}, std::pair{h264.output, &h264Media}}) {
        const Error r = sink ? sink->DeliverMediaChange(*media) : Error::InvalidInput;
        if (r != Error::Success) {
            m_log.Error("%s: Failed to DeliverMediaChange, error %d", "StartCapture",
                        static_cast<int>(r));
            throw CaptureException("Failed to DeliverMediaChange", static_cast<int>(r));
        }
    }
    m_capture = std::make_unique<V4l2DualStreamCameraCapture>(
        m_uniqueId, mjpg.output, h264.output, m_ops, m_inspectors ? m_inspectors() : nullptr);
    m_capture->setUvcCameraDriver(m_driver, m_driverLock);
    m_capture->setupCaptureSession(found->node, m_mjpegWidth, m_mjpegHeight, m_mjpegRate);
    // Placed between opening the device and streaming, so the H.264 settings are requested before
    // the first frame is.
    probe(h264);
    m_capture->startCapture();
}

void V4l2DualStreamCaptureGraph::probe(const H264GraphConfig& h264) {
    if (!m_driver)
        return;
    std::lock_guard<std::mutex> lock(*m_driverLock);
    m_driver->cameraProbe(h264);
}

void V4l2DualStreamCaptureGraph::Stop() {
    m_log.Trace("%s", "Stop");
    // The capture goes before the driver is released, since its frame handling may still request
    // an IDR. The null check makes a repeated Stop(), or one without a start, harmless.
    if (m_capture)
        m_capture->stopCapture();
    m_capture.reset();
    m_driver.reset();
}

void V4l2DualStreamCaptureGraph::SetBitRate(unsigned bitrate) {
    m_log.Info("%s: setting bitrate to %d", "SetBitRate", bitrate);
    if (m_capture)
        m_capture->setBitRate(bitrate);
}

void V4l2DualStreamCaptureGraph::TransmitIFrame() {
    m_log.Trace("%s", "TransmitIFrame");
    if (m_capture)
        m_capture->transmitIFrame();
}

zor::base::NtpTime V4l2DualStreamCaptureGraph::GetTimeOfLastUpdate() {
    m_log.Trace("%s", "GetTimeOfLastUpdate");
    return m_capture ? m_capture->getTimeOfLastUpdate() : zor::base::NtpTime();
}

void V4l2DualStreamCaptureGraph::FillFrameRates(VideoSourceInfo& info) {
    if (m_capture)
        m_capture->fillFrameRates(info);
}

int V4l2DualStreamCaptureGraph::GetStreamStatus() {
    return m_capture ? m_capture->lastCaptureResult() : 0;
}

Error V4l2DualStreamCaptureGraph::ReleaseSource() {
    m_log.Trace("%s", "ReleaseSource");
    return Error::Success;
}

Error V4l2DualStreamCaptureGraph::AcquireReleasedSource() {
    m_log.Trace("%s", "AcquireReleasedSource");
    return Error::Success;
}

}  // namespace zor::medialib
