// UVC descriptors: the streaming-configuration walk, the control-interface
// descriptors and the extension-unit lookup over arbitrary descriptor bytes,
// both directly and through the driver's resolution listing.
#include <cstdint>
#include <memory>
#include <vector>

#include "zor/medialib/UVCCameraDriver.h"
#include "zor/medialib/UVCDescriptors.h"
#include "zor/medialib/UVCPlatformOps.h"

using namespace zor::medialib;

namespace {
// Stands in for the device: it reports success for lookup and opening, and serves the fuzz input
// as its descriptors, so the driver parses the same bytes as the direct calls.
class BytesOps final : public UVCPlatformOps {
public:
    explicit BytesOps(std::vector<std::uint8_t> raw) : m_raw(std::move(raw)) {}
    bool FindDevice(std::uint16_t, std::uint16_t) override { return true; }
    std::vector<std::uint8_t> RawDescriptors() override { return m_raw; }
    bool HasControlInterface() override { return true; }
    int OpenControlInterface() override { return 0; }
    int CloseControlInterface() override { return 0; }
    // Every control transfer fails with zero bytes done, so descriptors are the only input the
    // driver gets from the fuzzer.
    int ControlRequest(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*, std::uint16_t,
                       std::uint32_t& done) override {
        done = 0;
        return -5;
    }

private:
    std::vector<std::uint8_t> m_raw;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UVCCameraConfiguration configuration;
    // Parses the fuzzer's buffer itself, so a read beyond size can be caught by a sanitizer.
    configuration.ParseConfiguration(data, size);
    for (const auto& format : configuration.formats()) {
        for (const auto& frame : format->frames) {
            // Whatever the descriptors claim, a parsed frame rate may be zero but not negative.
            if (frame->max_frame_rate < 0 || frame->min_frame_rate < 0)
                __builtin_trap();
        }
    }
    std::vector<std::uint8_t> raw(data, data + size);
    const auto descriptors = uvc_descriptors::ControlInterfaceDescriptors(raw);
    // The result is dropped; the lookup only has to survive malformed descriptors.
    uvc_descriptors::FindExtensionUnit(descriptors, kUvcH264Guid);
    UVCCameraDriver driver("1", "2", std::make_unique<BytesOps>(raw));
    driver.getResolutions();
    driver.getXuControlUnitID();
    return 0;
}
