#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "zor/log/Category.h"
#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/UVCPlatformOps.h"

namespace zor::medialib {

struct H264GraphConfig;

// Extension-unit GUID of UVC cameras with an H.264 encoder.
inline constexpr const char* kUvcH264Guid = "a29e7641-de04-47e3-8b2b-f4341aff003b";

// Selectors, lengths and request codes of the H.264 extension unit.
namespace uvcx {
inline constexpr std::uint8_t SET_CUR = 0x01, GET_CUR = 0x81, GET_MAX = 0x83, GET_LEN = 0x85;
inline constexpr std::uint8_t PROBE = 0x01, COMMIT = 0x02, PICTURE_TYPE = 0x09, VERSION = 0x0A,
                              ADVANCE_CONFIG = 0x0D, BITRATE_LAYERS = 0x0E;
inline constexpr std::uint16_t kVersion086 = 0x0087;
inline constexpr std::size_t kProbe086 = 42, kProbe10 = 46;

// What a probe asks for.
struct ProbeRequest {
    std::uint32_t width = 0, height = 0;
    std::int32_t frame_rate = 0;
    std::uint32_t bitrate = 0;
    std::uint8_t payload_class = 0;
    std::uint32_t max_payload_size = 0;
};
// The probe record sent: `got` is what the camera returned before the write
// (GET_CUR for 0.86, GET_MAX for 1.0); kept bytes stay as they were.
std::vector<std::uint8_t> FillProbe086(std::vector<std::uint8_t> got, const ProbeRequest& r);
std::vector<std::uint8_t> FillProbe10(std::vector<std::uint8_t> got, const ProbeRequest& r);
// 10,000,000 / rate, truncated; 0 for a rate of 0 or below.
std::uint32_t FrameInterval(std::int32_t rate);
// Picture-type (IDR) record of the version.
std::vector<std::uint8_t> PictureTypeRecord(std::uint16_t version);
std::vector<std::uint8_t> AdvancedConfigRecord();
// Writes the rates into the returned bit-rate record of the version.
void FillBitRate(std::vector<std::uint8_t>& record, std::uint16_t version, std::uint32_t bitrate);
}  // namespace uvcx

class UVCCameraDriver;

// The streaming configuration of one camera, parsed for one listing.
class UVCCameraConfiguration {
public:
    struct VideoFrame {
        std::uint16_t width = 0, height = 0;
        std::uint32_t min_bit_rate = 0, max_bit_rate = 0, max_frame_buffer = 0,
                      default_interval = 0;
        std::int32_t min_frame_rate = 0, max_frame_rate = 0;
        std::uint8_t subtype = 0;
    };
    struct VideoFormat {
        int index = 0;
        std::vector<std::shared_ptr<VideoFrame>> frames;
    };
    using Formats = std::vector<std::shared_ptr<VideoFormat>>;

    UVCCameraConfiguration();
    explicit UVCCameraConfiguration(UVCCameraDriver& driver);

    void ParseConfiguration(const std::uint8_t* data, std::size_t length);
    std::size_t ParseVideoStreaming(const std::uint8_t* descriptor, std::size_t length,
                                    Formats& formats);
    const Formats& formats() const { return m_formats; }

private:
    zor::log::Category m_log{"UVCCameraConfiguration"};
    Formats m_formats;
};

// The driver of a UVC camera's H.264 extension unit: modes, unit detection,
// probe and commit, bit rate and IDR requests. Not thread-safe: the owner
// serialises calls.
class UVCCameraDriver {
public:
    class UVCCameraDriverException : public std::exception {
    public:
        UVCCameraDriverException(std::uint32_t code, std::string message)
            : m_code(code), m_message(std::move(message)) {}
        const char* what() const noexcept override { return m_message.c_str(); }
        std::uint32_t code() const { return m_code; }

    private:
        std::uint32_t m_code;
        std::string m_message;
    };

    // Hex vendor and product texts without prefix. `ops` null: the sysfs and
    // UVCIOC_CTRL_QUERY implementation.
    UVCCameraDriver(const std::string& vendorId, const std::string& productId,
                    std::unique_ptr<UVCPlatformOps> ops = nullptr);
    virtual ~UVCCameraDriver();
    UVCCameraDriver(const UVCCameraDriver&) = delete;
    UVCCameraDriver& operator=(const UVCCameraDriver&) = delete;

    void SetCaptureFormat(std::uint32_t width, std::uint32_t height, std::int32_t frameRate);
    std::uint16_t version() const { return m_version; }

    int GetConfigurationsCount();
    // The block's bytes (owned by the driver until the next call); null when
    // the device has none at that index.
    const std::uint8_t* GetConfigurationData(int index, std::size_t& length);
    AvailableCaptureResolutions getResolutions();
    // Over the driver's video-control interface.
    bool findH264GUID();
    std::uint8_t getXuControlUnitID();
    // Over the class-specific descriptors of any one interface.
    static bool findH264GUID(const std::vector<std::vector<std::uint8_t>>& interfaceDescriptors);
    static std::uint8_t getXuControlUnitID(
        const std::vector<std::vector<std::uint8_t>>& interfaceDescriptors);
    std::uint16_t getConfigProbeVersion();
    void cameraProbe(const H264GraphConfig& config);
    void setPictureTypeControl();
    void setBitRate(std::uint32_t bitsPerSecond);
    void closeInterfaceOnError(std::int64_t code, const char* text);

private:
    std::uint8_t requireUnit();
    void open();
    void close();
    int request(std::uint8_t req, std::uint8_t unit, std::uint8_t selector,
                std::vector<std::uint8_t>& data, std::uint32_t& done);
    // Opens the interface and checks the camera's probe layout length; the unit.
    std::uint8_t openForProbe(std::size_t layoutLength);
    void probe086(const uvcx::ProbeRequest& r);
    void probe10(const uvcx::ProbeRequest& r);

    zor::log::Category m_log{"UVCCameraDriver"};
    std::uint32_t m_width = 0, m_height = 0;
    std::int32_t m_frameRate = 0;
    std::uint16_t m_version = 0;
    std::unique_ptr<UVCPlatformOps> m_ops;
    std::vector<std::uint8_t> m_raw;
    std::vector<std::uint8_t> m_block;
};

// The platform operations over sysfs (root `sysRoot`) and the camera's
// video4linux node under `devRoot`.
std::unique_ptr<UVCPlatformOps> MakeSysfsUvcOps(const std::string& sysRoot = "/sys",
                                                const std::string& devRoot = "/dev");

}  // namespace zor::medialib
