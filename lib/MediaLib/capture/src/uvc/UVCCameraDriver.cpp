#include "zor/medialib/UVCCameraDriver.h"

#include <algorithm>
#include <limits>

#include "zor/medialib/CaptureException.h"
#include "zor/medialib/DualStreamCaptureBase.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/UVCDescriptors.h"
#include "zor/medialib/UVCPlatformOps.h"

namespace zor::medialib {

using Bytes = std::vector<std::uint8_t>;

namespace {
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint32_t kMaxBitRate10 = 2000000;

void putSlicing(Bytes& b, const uvcx::ProbeRequest& r) {
    const bool noSlices = r.payload_class == 14 || r.payload_class == 17;
    // Eight bits per payload byte; saturates instead of wrapping at 16 bits.
    const std::uint64_t units =
        std::min<std::uint64_t>(std::uint64_t{r.max_payload_size} * 8, 0xFFFF);
    put16(b, 16, noSlices ? 0 : static_cast<std::uint32_t>(units));
    put16(b, 18, noSlices ? 0 : 1);
}
}  // namespace

namespace uvcx {

std::uint32_t FrameInterval(std::int32_t rate) {
    return rate > 0 ? 10000000u / static_cast<std::uint32_t>(rate) : 0;
}

Bytes FillProbe086(Bytes b, const ProbeRequest& r) {
    b.resize(kProbe086, 0);
    put32(b, 0, FrameInterval(r.frame_rate));
    put32(b, 4, r.bitrate);
    put16(b, 12, r.width);
    put16(b, 14, r.height);
    putSlicing(b, r);
    put16(b, 20, 0x4200);
    put16(b, 22, 1000);
    const std::uint8_t tail[] = {1, 1, 1, 1, 1, 3, 0, 0, 1, 0, 0};  // offsets 28..38
    std::copy(std::begin(tail), std::end(tail), b.begin() + 28);
    b[41] = 0;
    return b;
}

Bytes FillProbe10(Bytes b, const ProbeRequest& r) {
    b.resize(kProbe10, 0);
    put32(b, 0, FrameInterval(r.frame_rate));
    put32(b, 4, std::min(r.bitrate, kMaxBitRate10));
    put16(b, 8, 0);
    put16(b, 12, r.width);
    put16(b, 14, r.height);
    putSlicing(b, r);
    put16(b, 20, 0x4200);
    put16(b, 22, 0);
    const std::uint8_t tail[] = {1, 1, 0, 0, 0, 3, 0, 0, 1, 0, 0};  // offsets 28..38
    std::copy(std::begin(tail), std::end(tail), b.begin() + 28);
    return b;
}

Bytes PictureTypeRecord(std::uint16_t version) {
    if (version == kVersion086)
        return {1, 0};
    return {0, 0, 2, 0};
}

Bytes AdvancedConfigRecord() {
    Bytes b(8, 0);
    put32(b, 2, 108000);
    b[6] = 31;
    return b;
}

void FillBitRate(Bytes& b, std::uint16_t version, std::uint32_t bitrate) {
    if (version == kVersion086) {
        b.resize(12, 0);
        const std::uint64_t peak = std::uint64_t{bitrate} * 4;
        put32(b, 0,
              static_cast<std::uint32_t>(
                  std::min<std::uint64_t>(peak, std::numeric_limits<std::uint32_t>::max())));
        put32(b, 4, bitrate);
        b[9] = 0;
    } else {
        b.resize(10, 0);
        const std::uint32_t rate = std::min(bitrate, kMaxBitRate10);
        put16(b, 0, 0);
        put32(b, 2, rate);
        put32(b, 6, rate);
    }
}

}  // namespace uvcx

// ---- configuration ----

UVCCameraConfiguration::UVCCameraConfiguration() = default;

UVCCameraConfiguration::UVCCameraConfiguration(UVCCameraDriver& driver) {
    const int count = driver.GetConfigurationsCount();
    for (int i = 0; i < count; ++i) {
        std::size_t length = 0;
        const std::uint8_t* data = driver.GetConfigurationData(i, length);
        if (data != nullptr)
            ParseConfiguration(data, length);
    }
}

void UVCCameraConfiguration::ParseConfiguration(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr)
        return;
    std::size_t pos = 0;
    while (length - pos > 2) {
        const std::size_t len = data[pos];
        if (len == 0 || len > length - pos)
            break;
        if (data[pos + 1] == 4 && len >= 7 && data[pos + 5] == 0x0E && data[pos + 6] == 2) {
            pos += std::max(len, ParseVideoStreaming(data + pos, length - pos, m_formats));
        } else {
            pos += len;
        }
    }
}

namespace {
// Rate of an interval in 100 ns units; nothing for 0, which divides nothing.
bool rateOf(std::uint32_t interval, std::int32_t& rate) {
    if (interval == 0)
        return false;
    rate = static_cast<std::int32_t>(10000000.0f / static_cast<float>(interval));
    return true;
}

std::shared_ptr<UVCCameraConfiguration::VideoFrame> parseFrame(const std::uint8_t* d,
                                                               std::size_t len) {
    if (len < 26)
        return nullptr;
    auto f = std::make_shared<UVCCameraConfiguration::VideoFrame>();
    f->subtype = d[2];
    f->width = le16(d + 5);
    f->height = le16(d + 7);
    f->min_bit_rate = le32(d + 9);
    f->max_bit_rate = le32(d + 13);
    f->max_frame_buffer = le32(d + 17);
    f->default_interval = le32(d + 21);
    const std::size_t n = d[25];
    // Intervals are read only inside the descriptor's own length.
    std::size_t shortest = 26, longest = 30;
    if (n > 0)
        longest = 22 + 4 * n;
    if (longest + 4 > len)
        return nullptr;
    if (!rateOf(le32(d + shortest), f->max_frame_rate))
        return nullptr;
    if (!rateOf(le32(d + longest), f->min_frame_rate))
        return nullptr;
    return f;
}
}  // namespace

std::size_t UVCCameraConfiguration::ParseVideoStreaming(const std::uint8_t* d, std::size_t length,
                                                        Formats& formats) {
    if (d == nullptr || length == 0)
        return 0;
    std::size_t pos = std::min<std::size_t>(d[0], length);
    if (pos == 0)
        return length;
    Formats mine;
    while (length - pos > 2) {
        const std::size_t len = d[pos];
        if (len == 0 || len > length - pos)
            break;
        const std::uint8_t type = d[pos + 1];
        if (type == 6) {
            m_log.Trace("%s: VS_EXTENSION_UNIT", "ParseVideoStreaming");
        } else if (type == 4) {
            break;
        } else if (type == 0x24) {
            const unsigned subtype = d[pos + 2];
            m_log.Trace("%s: descriptor subtype: 0x%08X", "ParseVideoStreaming", subtype);
            switch (subtype) {
                case 1:
                    if (len >= 4) {
                        for (int i = 1; i <= d[pos + 3]; ++i) {
                            auto format = std::make_shared<VideoFormat>();
                            format->index = i;
                            mine.push_back(format);
                        }
                    }
                    break;
                case 5:
                case 7:
                    if (!mine.empty()) {
                        if (auto frame = parseFrame(d + pos, len))
                            mine.back()->frames.push_back(frame);
                    }
                    break;
                case 4:
                case 6:
                case 13:
                case 16:
                case 17:
                    break;
                default:
                    m_log.Warn("%s: unknown descriptor subtype: 0x%08X", "ParseVideoStreaming",
                               subtype);
            }
        }
        pos += len;
    }
    formats.insert(formats.end(), mine.begin(), mine.end());
    return pos;
}

// ---- driver ----

UVCCameraDriver::UVCCameraDriver(const std::string& vendorId, const std::string& productId,
                                 std::unique_ptr<UVCPlatformOps> ops)
    : m_ops(std::move(ops)) {
    const int vendor = std::stoi(vendorId, nullptr, 16);
    const int product = std::stoi(productId, nullptr, 16);
    if (!m_ops)
        m_ops = MakeSysfsUvcOps();
    if (vendor < 0 || vendor > 0xFFFF || product < 0 || product > 0xFFFF ||
        !m_ops->FindDevice(static_cast<std::uint16_t>(vendor),
                           static_cast<std::uint16_t>(product))) {
        m_log.Error("%s: Could not find matching usb device (vendor: %s, product: %s)",
                    "UVCCameraDriver", vendorId.c_str(), productId.c_str());
        throw UVCCameraDriverException(0, "Could not find matching usb device");
    }
    m_raw = m_ops->RawDescriptors();
    if (!m_ops->HasControlInterface()) {
        m_log.Error("%s: Failed to create a control interface for the interface.",
                    "getControlInferaceWithDeviceInterface");
        m_log.Error("%s: Failed to get InterfaceInterface (vendor: %s, product: %s)",
                    "UVCCameraDriver", vendorId.c_str(), productId.c_str());
        throw UVCCameraDriverException(0xE00002BC, "Failed to get InterfaceInterface");
    }
}

UVCCameraDriver::~UVCCameraDriver() {
    if (m_ops)
        m_ops->CloseControlInterface();
}

void UVCCameraDriver::SetCaptureFormat(std::uint32_t width, std::uint32_t height,
                                       std::int32_t frameRate) {
    m_width = width;
    m_height = height;
    m_frameRate = frameRate;
}

int UVCCameraDriver::GetConfigurationsCount() {
    return uvc_descriptors::ConfigurationCount(m_raw);
}

const std::uint8_t* UVCCameraDriver::GetConfigurationData(int index, std::size_t& length) {
    m_block = uvc_descriptors::ConfigurationBlock(m_raw, index);
    if (m_block.size() < 4)
        return nullptr;
    // The block's own total, cut to the bytes the device gave.
    length = std::min<std::size_t>(le16(&m_block[2]), m_block.size());
    return m_block.data();
}

AvailableCaptureResolutions UVCCameraDriver::getResolutions() {
    AvailableCaptureResolutions result;
    UVCCameraConfiguration configuration(*this);
    for (const auto& format : configuration.formats()) {
        for (const auto& frame : format->frames) {
            AvailableCaptureResolution r{frame->width, frame->height,
                                         static_cast<std::uint32_t>(frame->min_frame_rate),
                                         static_cast<std::uint32_t>(frame->max_frame_rate)};
            m_log.Trace("%s: USB camera available resolution: width x height: %u x %u",
                        "getResolutions", r.width, r.height);
            if (std::find(result.begin(), result.end(), r) == result.end())
                result.push_back(r);
        }
    }
    return result;
}

bool UVCCameraDriver::findH264GUID() {
    return getXuControlUnitID() != 0;
}

bool UVCCameraDriver::findH264GUID(const std::vector<Bytes>& interfaceDescriptors) {
    return getXuControlUnitID(interfaceDescriptors) != 0;
}

std::uint8_t UVCCameraDriver::getXuControlUnitID(const std::vector<Bytes>& interfaceDescriptors) {
    return uvc_descriptors::FindExtensionUnit(interfaceDescriptors, kUvcH264Guid).value_or(0);
}

std::uint8_t UVCCameraDriver::getXuControlUnitID() {
    const auto unit = uvc_descriptors::FindExtensionUnit(
        uvc_descriptors::ControlInterfaceDescriptors(m_raw), kUvcH264Guid);
    if (!unit)
        return 0;
    m_log.Trace("%s: Found h264 GUID: %s", "getXuControlUnitID", kUvcH264Guid);
    return *unit;
}

int UVCCameraDriver::request(std::uint8_t req, std::uint8_t unit, std::uint8_t selector,
                             Bytes& data, std::uint32_t& done) {
    done = 0;
    return m_ops->ControlRequest(req, unit, selector, data.data(),
                                 static_cast<std::uint16_t>(data.size()), done);
}

void UVCCameraDriver::closeInterfaceOnError(std::int64_t code, const char* text) {
    if (code == 0)
        return;
    m_ops->CloseControlInterface();
    throw CaptureException(text, code);
}

void UVCCameraDriver::open() {
    const int r = m_ops->OpenControlInterface();
    closeInterfaceOnError(r, "Failed to open device interface");
}

void UVCCameraDriver::close() {
    const int r = m_ops->CloseControlInterface();
    if (r != 0)
        throw CaptureException("Failed to close device interface", r);
}

// The unit id, or the interface closed and "Failed to find bUnitID" (code 0).
std::uint8_t UVCCameraDriver::requireUnit() {
    const std::uint8_t unit = getXuControlUnitID();
    if (unit == 0) {
        m_ops->CloseControlInterface();
        throw CaptureException("Failed to find bUnitID", 0);
    }
    return unit;
}

std::uint16_t UVCCameraDriver::getConfigProbeVersion() {
    m_log.Trace("%s: H264 Device version probe started.", "getConfigProbeVersion");
    const std::uint8_t unit = getXuControlUnitID();
    if (unit == 0)
        throw CaptureException("Failed to find bUnitID", 0);
    Bytes len(2, 0);
    std::uint32_t done = 0;
    int r = request(uvcx::GET_LEN, unit, uvcx::VERSION, len, done);
    m_log.Trace("%s: Returned size of UVCX_Version: %d, unitID: %d", "getConfigProbeVersion",
                le16(len.data()), unit);
    if (r != 0 || le16(len.data()) != 2) {
        throw CaptureException("Failed to get appropriate length of UVCX_Version", r);
    }
    Bytes value(2, 0);
    r = request(uvcx::GET_CUR, unit, uvcx::VERSION, value, done);
    if (r != 0)
        throw CaptureException("Failed to read the value of UVCX_Version", r);
    m_log.Trace("%s: UVCX_Version version is: 0x%04x", "getConfigProbeVersion", le16(value.data()));
    return le16(value.data());
}

void UVCCameraDriver::cameraProbe(const H264GraphConfig& config) {
    m_version = getConfigProbeVersion();
    uvcx::ProbeRequest r;
    r.bitrate = config.codec ? config.codec->bitrate : 0;
    r.payload_class = config.codec ? static_cast<std::uint8_t>(config.codec->payload_class) : 0;
    r.max_payload_size = config.max_payload_size;
    if (m_version == uvcx::kVersion086) {
        r.width = config.resolution.width;
        r.height = config.resolution.height;
        r.frame_rate = static_cast<std::int32_t>(config.frame_rate);
        probe086(r);
    } else {
        r.width = m_width;
        r.height = m_height;
        r.frame_rate = m_frameRate;
        probe10(r);
    }
}

std::uint8_t UVCCameraDriver::openForProbe(std::size_t layoutLength) {
    open();
    const std::uint8_t unit = requireUnit();
    Bytes len(2, 0);
    std::uint32_t done = 0;
    closeInterfaceOnError(request(uvcx::GET_LEN, unit, uvcx::PROBE, len, done),
                          "Failed to get appropriate length of UVCX_VIDEO_CONFIG");
    if (le16(len.data()) != layoutLength) {
        m_ops->CloseControlInterface();
        throw CaptureException("Got wrong UVCX_VIDEO_CONFIG length", le16(len.data()));
    }
    return unit;
}

void UVCCameraDriver::probe086(const uvcx::ProbeRequest& r) {
    const std::uint8_t unit = openForProbe(uvcx::kProbe086);
    std::uint32_t done = 0;
    Bytes probe(uvcx::kProbe086, 0);
    closeInterfaceOnError(request(uvcx::GET_CUR, unit, uvcx::PROBE, probe, done),
                          "Failed to Get max device capabilities of UVCX_VIDEO_CONFIG");
    m_log.Trace("%s: Retrieved PROBE: config index: %u, %ux%u, bitrate: %u kbps", "cameraProbe",
                le16(&probe[10]), le16(&probe[12]), le16(&probe[14]), le32(&probe[4]) / 1000);
    probe = uvcx::FillProbe086(std::move(probe), r);
    closeInterfaceOnError(request(uvcx::SET_CUR, unit, uvcx::PROBE, probe, done),
                          "Probing support for the H.264 configuration failed");
    m_log.Trace("%s: Support PROBE %ux%u", "cameraProbe", r.width, r.height);
    Bytes answer(uvcx::kProbe086, 0);
    closeInterfaceOnError(request(uvcx::GET_CUR, unit, uvcx::PROBE, answer, done),
                          "Retrieving the H.264 configuration failed");
    closeInterfaceOnError(request(uvcx::SET_CUR, unit, uvcx::COMMIT, answer, done),
                          "Could not set the \"dual stream\" capabilities on the camera");
    m_log.Trace("%s: Committed PROBE configuration %ux%u", "cameraProbe", le16(&answer[12]),
                le16(&answer[14]));
    close();
}

void UVCCameraDriver::probe10(const uvcx::ProbeRequest& r) {
    const std::uint8_t unit = openForProbe(uvcx::kProbe10);
    std::uint32_t done = 0;
    Bytes probe(uvcx::kProbe10, 0);
    closeInterfaceOnError(request(uvcx::GET_MAX, unit, uvcx::PROBE, probe, done),
                          "Failed to Get max device capabilities of UVCX_VIDEO_CONFIG");
    probe = uvcx::FillProbe10(std::move(probe), r);
    m_log.Trace("%s: Setting PROBE: %ux%u, bitrate: %u kbps, profile id: %u, dwFrameInterval: %u",
                "cameraProbe", r.width, r.height, le32(&probe[4]) / 1000, le16(&probe[20]),
                le32(&probe[0]));
    closeInterfaceOnError(request(uvcx::SET_CUR, unit, uvcx::PROBE, probe, done),
                          "Probing support for the H.264 configuration failed");
    Bytes answer(uvcx::kProbe10, 0);
    closeInterfaceOnError(request(uvcx::GET_CUR, unit, uvcx::PROBE, answer, done),
                          "Retrieving the H.264 configuration failed");
    closeInterfaceOnError(request(uvcx::SET_CUR, unit, uvcx::COMMIT, answer, done),
                          "Could not set the \"dual stream\" capabilities on the camera");
    Bytes commit(uvcx::kProbe10, 0);
    closeInterfaceOnError(request(uvcx::GET_CUR, unit, uvcx::COMMIT, commit, done),
                          "Retrieving the H.264 configuration failed");
    Bytes advanced = uvcx::AdvancedConfigRecord();
    closeInterfaceOnError(request(uvcx::SET_CUR, unit, uvcx::ADVANCE_CONFIG, advanced, done),
                          "Retrieving the H.264 configuration failed");
    Bytes got(8, 0);
    closeInterfaceOnError(request(uvcx::GET_CUR, unit, uvcx::ADVANCE_CONFIG, got, done),
                          "Retrieving the H.264 configuration failed");
    m_log.Trace("%s: Advanced config is successful: level=%hhu, MB max=%u, layer=%hu",
                "cameraProbe", got[6], le32(&got[2]), le16(&got[0]));
    close();
}

void UVCCameraDriver::setPictureTypeControl() {
    m_log.Trace("%s", "setPictureTypeControl");
    open();
    const std::uint8_t unit = requireUnit();
    Bytes record = uvcx::PictureTypeRecord(m_version);
    std::uint32_t done = 0;
    const int r = request(uvcx::SET_CUR, unit, uvcx::PICTURE_TYPE, record, done);
    close();
    if (r != 0)
        throw CaptureException("Failed to set picture type control", r);
    m_log.Trace("%s: Picture type control set successfully, unitID: %d", "setPictureTypeControl",
                unit);
}

void UVCCameraDriver::setBitRate(std::uint32_t bitsPerSecond) {
    open();
    const std::uint8_t unit = requireUnit();
    Bytes record(m_version == uvcx::kVersion086 ? 12 : 10, 0);
    std::uint32_t done = 0;
    closeInterfaceOnError(request(uvcx::GET_CUR, unit, uvcx::BITRATE_LAYERS, record, done),
                          "Could not get bitrate");
    uvcx::FillBitRate(record, m_version, bitsPerSecond);
    closeInterfaceOnError(request(uvcx::SET_CUR, unit, uvcx::BITRATE_LAYERS, record, done),
                          "Could not set bitrate");
    m_log.Trace("%s: Bitrate has been set", "setBitRate");
    closeInterfaceOnError(request(uvcx::GET_CUR, unit, uvcx::BITRATE_LAYERS, record, done),
                          "Could not get bitrate");
    close();
}

}  // namespace zor::medialib
