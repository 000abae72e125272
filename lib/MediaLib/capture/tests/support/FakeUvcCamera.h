#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/medialib/UVCPlatformOps.h"

namespace zor::medialib::test {

using UvcBytes = std::vector<std::uint8_t>;

// Descriptor fixtures of a UVC camera, built piece by piece.
struct UvcDescriptorBuilder {
    static UvcBytes DeviceDescriptor(std::uint8_t configurations = 1);
    static UvcBytes Interface(std::uint8_t number, std::uint8_t subclass);
    static UvcBytes ControlHeader();
    // The extension unit with this 16-byte GUID (as USB stores it).
    static UvcBytes ExtensionUnit(std::uint8_t unitId, const UvcBytes& guid);
    static UvcBytes H264Guid();
    static UvcBytes InputHeader(std::uint8_t formats);
    static UvcBytes MjpegFormat(std::uint8_t index, std::uint8_t frames);
    static UvcBytes UncompressedFormat(std::uint8_t index, std::uint8_t frames);
    // subtype 7 (MJPEG) or 5 (uncompressed); discrete intervals.
    static UvcBytes DiscreteFrame(std::uint8_t subtype, std::uint16_t w, std::uint16_t h,
                                  const std::vector<std::uint32_t>& intervals);
    static UvcBytes ContinuousFrame(std::uint8_t subtype, std::uint16_t w, std::uint16_t h,
                                    std::uint32_t minInterval, std::uint32_t maxInterval,
                                    std::uint32_t step);
    // A configuration descriptor (wTotalLength filled in) around `body`.
    static UvcBytes Configuration(const UvcBytes& body);
    // A typical camera: VC interface with header and (optionally) the H.264
    // unit 3, then a VS interface with an MJPEG format (640x480 discrete
    // 30..10, 1280x720 continuous 30..5) and an uncompressed one repeating
    // 640x480.
    static UvcBytes Camera(bool withH264Unit = true);
};

// The platform operations over fixture descriptors; requests are recorded
// and answered from `answers` (keyed by request and selector).
class FakeUvcOps final : public UVCPlatformOps {
public:
    struct Request {
        std::uint8_t request, unit, selector;
        UvcBytes data;  // what was sent (SET_CUR) or returned (GET_*)
    };
    struct State {
        UvcBytes descriptors;
        bool found = true, control = true;
        std::map<std::pair<std::uint8_t, std::uint8_t>, UvcBytes> answers;
        std::map<std::pair<std::uint8_t, std::uint8_t>, int> failures;
        int openResult = 0, closeResult = 0;
        int opens = 0, closes = 0;
        std::vector<Request> requests;
        // The SET_CUR data of a selector, the n-th (0 first).
        UvcBytes Sent(std::uint8_t selector, int n = 0) const;
    };

    explicit FakeUvcOps(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    bool FindDevice(std::uint16_t, std::uint16_t) override { return m_state->found; }
    UvcBytes RawDescriptors() override { return m_state->descriptors; }
    bool HasControlInterface() override { return m_state->control; }
    int OpenControlInterface() override;
    int CloseControlInterface() override;
    int ControlRequest(std::uint8_t request, std::uint8_t unit, std::uint8_t selector,
                       std::uint8_t* data, std::uint16_t length, std::uint32_t& done) override;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace zor::medialib::test
